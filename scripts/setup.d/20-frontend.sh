# The pages' npm packages: `npm ci` in frontend/ when node_modules is missing or older than the lock
# file (npm writes node_modules/.package-lock.json on every install, so its age is the install's age).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
frontend="$root/frontend"
marker="$frontend/node_modules/.package-lock.json"

if [ -f "$marker" ] && [ ! "$frontend/package-lock.json" -nt "$marker" ] \
    && [ ! "$frontend/package.json" -nt "$marker" ]; then
  exit 0
fi
echo "setup: installing the pages' npm packages (npm ci in frontend/)"
cd "$frontend"
npm ci --no-audit --no-fund --loglevel=error
# npm ci keeps the lock file's own timestamps; mark the install as newer than both files.
touch "$marker"

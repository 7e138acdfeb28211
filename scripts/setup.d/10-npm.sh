# npm: Debian's package where the machine has none (NodeSource's nodejs brings its own).
set -euo pipefail
if ! command -v npm >/dev/null 2>&1; then
  sudo_cmd=(); [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends npm
fi

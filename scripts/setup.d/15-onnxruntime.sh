# ONNX Runtime for the speech engine, in third_party/onnxruntime (include/ + lib/, the layout of the
# official release archives). Debian 12 ships no package of it, so:
#   - the C API headers come from libonnxruntime-dev of the newest Debian suite that has it (sid, then
#     testing, then trixie), fetched with apt-get download through a temporary sources list and apt state
#     and cache folders of its own, so the system's apt state stays untouched;
#   - libonnxruntime.so.1 comes from the npm package onnxruntime-node of the matching release
#     (1.<ORT_API_VERSION>.x), which carries a CPU build for linux x64 needing only glibc >= 2.27.
# Skipped when a system package provides ONNX Runtime, or when the folder is complete already.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dest="$root/third_party/onnxruntime"

if pkg-config --exists libonnxruntime 2>/dev/null; then
  exit 0
fi
if [ -f "$dest/include/onnxruntime_c_api.h" ] && [ -e "$dest/lib/libonnxruntime.so.1" ] \
    && [ -e "$dest/lib/libonnxruntime.so" ]; then
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"  # apt fetches as _apt

# The mirror the system already uses (first deb URI of the Debian archive in its sources).
uri=$(grep -hE '^\s*URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '{print $2}' \
        | grep -v -- '-security' | grep -i debian | head -n1 || true)
if [ -z "$uri" ]; then
  uri=$(grep -hE '^\s*deb\s' /etc/apt/sources.list 2>/dev/null | grep -v -- '-security' \
          | sed -E 's/^\s*deb\s+(\[[^]]*\]\s+)?//' | awk '{print $1}' | head -n1 || true)
fi
uri=${uri:-http://deb.debian.org/debian}
keyring=/usr/share/keyrings/debian-archive-keyring.gpg

mkdir -p "$work/state/lists/partial" "$work/cache/archives/partial" "$work/etc/preferences.d" \
         "$work/etc/sources.list.d" "$work/deb"
apt_opts=(
  -o "Dir::State=$work/state"
  -o "Dir::State::status=/var/lib/dpkg/status"
  -o "Dir::Cache=$work/cache"
  -o "Dir::Etc::SourceList=$work/etc/sources.list"
  -o "Dir::Etc::SourceParts=$work/etc/sources.list.d"
  -o "Dir::Etc::Preferences=$work/etc/preferences"
  -o "Dir::Etc::PreferencesParts=$work/etc/preferences.d"
  -o "APT::Architectures=amd64"
  -o "Acquire::Languages=none"
  -o "Debug::NoLocking=1"
)

found=""
for suite in sid testing trixie; do
  echo "deb [arch=amd64 signed-by=$keyring] $uri $suite main" > "$work/etc/sources.list"
  rm -rf "$work/state/lists"/*_* 2>/dev/null || true
  if ! apt-get "${apt_opts[@]}" -qq update >/dev/null 2>"$work/update.err"; then
    echo "setup: onnxruntime: no index for $suite ($(tail -n1 "$work/update.err"))" >&2
    continue
  fi
  if apt-cache "${apt_opts[@]}" show libonnxruntime-dev >/dev/null 2>&1; then
    found=$suite
    break
  fi
done
if [ -z "$found" ]; then
  echo "setup: onnxruntime: no Debian suite offers libonnxruntime-dev" >&2
  exit 1
fi

(cd "$work/deb" && apt-get "${apt_opts[@]}" -qq download libonnxruntime-dev)
deb=$(ls "$work/deb"/libonnxruntime-dev_*.deb | head -n1)
dpkg-deb -x "$deb" "$work/x"
headers=$(ls "$work/x/usr/include/onnxruntime/"*.h)
api=$(sed -nE 's/^#define ORT_API_VERSION ([0-9]+).*/\1/p' "$work/x/usr/include/onnxruntime/onnxruntime_c_api.h")
if [ -z "$api" ]; then
  echo "setup: onnxruntime: no ORT_API_VERSION in the headers of $deb" >&2
  exit 1
fi
echo "setup: onnxruntime: headers from $(basename "$deb") ($found), API $api"

(cd "$work" && npm pack --silent "onnxruntime-node@1.$api.x" >"$work/npm.out")
tarball="$work/$(tail -n1 "$work/npm.out")"
mkdir -p "$work/npm"
tar -xzf "$tarball" -C "$work/npm" package/bin/napi-v6/linux/x64
libdir="$work/npm/package/bin/napi-v6/linux/x64"
if [ ! -f "$libdir/libonnxruntime.so.1" ]; then
  real=$(ls "$libdir"/libonnxruntime.so.1.* 2>/dev/null | head -n1 || true)
  if [ -z "$real" ]; then
    echo "setup: onnxruntime: $(basename "$tarball") has no libonnxruntime.so.1 for linux x64" >&2
    exit 1
  fi
  cp "$real" "$libdir/libonnxruntime.so.1"
fi

rm -rf "$dest.new"
mkdir -p "$dest.new/include" "$dest.new/lib"
cp $headers "$dest.new/include/"
cp -L "$libdir/libonnxruntime.so.1" "$dest.new/lib/libonnxruntime.so.1"
ln -s libonnxruntime.so.1 "$dest.new/lib/libonnxruntime.so"
echo "$(basename "$deb") $(basename "$tarball")" > "$dest.new/SOURCE"
rm -rf "$dest"
mv "$dest.new" "$dest"
echo "setup: onnxruntime: installed in $dest"

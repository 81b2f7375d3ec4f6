#!/usr/bin/env bash
# Configures and builds the project.
#   scripts/build.sh [--sanitize address|thread] [--release] [-- extra cmake args]
# Build folders: build (default), build-asan, build-tsan, build-release. The build's own output
# goes to stderr; the last line on stdout is the build folder.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sanitize=""
type="RelWithDebInfo"
extra=()
while (($#)); do
  case "$1" in
    --sanitize) sanitize="$2"; shift 2 ;;
    --sanitize=*) sanitize="${1#*=}"; shift ;;
    --release) type="Release"; shift ;;
    --) shift; extra=("$@"); break ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

dir="$root/build"
case "$sanitize" in
  "") ;;
  address) dir="$root/build-asan" ;;
  thread) dir="$root/build-tsan" ;;
  *) echo "--sanitize takes address or thread" >&2; exit 2 ;;
esac
[[ "$type" == "Release" && -z "$sanitize" ]] && dir="$root/build-release"

# ccache keyed on paths relative to the checkout, so a clone in another folder hits the same cache.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"

cmake -S "$root" -B "$dir" -G Ninja \
  -DCMAKE_BUILD_TYPE="$type" \
  -DNORVIK_SANITIZE="$sanitize" \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  "${extra[@]}" >/dev/null
cmake --build "$dir" --parallel "${NORVIK_JOBS:-$(nproc)}" >&2
echo "$dir"

#!/usr/bin/env bash
# Configures and builds the project.
#   scripts/build.sh [--clang] [--sanitize address|thread] [--release] [-- extra cmake args]
#   scripts/build.sh --fuzz [-- extra cmake args]
# g++ builds by default; --clang builds with clang 14 instead (a first configure also honours
# CC and CXX). --fuzz is the libFuzzer build: clang, address and undefined sanitizers, coverage
# instrumentation, the libraries and fuzz targets only.
# Build folders: build, build-asan, build-tsan, build-release; with --clang the same names with
# "-clang" after "build"; build-fuzz. The build's own output goes to stderr; the last line on
# stdout is the build folder.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sanitize=""
type="RelWithDebInfo"
clang=""
fuzz=""
extra=()
while (($#)); do
  case "$1" in
    --sanitize) sanitize="$2"; shift 2 ;;
    --sanitize=*) sanitize="${1#*=}"; shift ;;
    --release) type="Release"; shift ;;
    --clang) clang=1; shift ;;
    --fuzz) fuzz=1; clang=1; shift ;;
    --) shift; extra=("$@"); break ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

name="build"
[[ -n "$clang" && -z "$fuzz" ]] && name="build-clang"
dir="$root/$name"
case "$sanitize" in
  "") ;;
  address) dir="$root/$name-asan" ;;
  thread) dir="$root/$name-tsan" ;;
  *) echo "--sanitize takes address or thread" >&2; exit 2 ;;
esac
[[ "$type" == "Release" && -z "$sanitize" ]] && dir="$root/$name-release"

compilers=()
if [[ -n "$clang" ]]; then
  compilers=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14)
fi
if [[ -n "$fuzz" ]]; then
  [[ -z "$sanitize" && "$type" != "Release" ]] || { echo "--fuzz takes no --sanitize or --release" >&2; exit 2; }
  dir="$root/build-fuzz"
  extra=(-DNORVIK_FUZZ=ON "${extra[@]}")
fi

# ccache keyed on paths relative to the checkout, so a clone in another folder hits the same cache.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"

configure=(-DCMAKE_BUILD_TYPE="$type" -DNORVIK_SANITIZE="$sanitize" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
  "${compilers[@]}" "${extra[@]}")
# Configuring takes seconds; a tree configured with the same options needs none, because ninja
# re-runs CMake itself when a CMake file or a globbed folder changes.
stamp="$dir/norvik-configure-options"
if [[ ! -f "$dir/build.ninja" || ! -f "$stamp" || "$(cat "$stamp")" != "${configure[*]}" ]]; then
  cmake -S "$root" -B "$dir" -G Ninja "${configure[@]}" >/dev/null
  printf '%s' "${configure[*]}" > "$stamp"
fi
cmake --build "$dir" --parallel "${NORVIK_JOBS:-$(nproc)}" >&2
echo "$dir"

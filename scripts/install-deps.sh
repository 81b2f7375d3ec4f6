#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages.txt that are not installed yet.
# Idempotent: does nothing (not even apt-get update) when everything is present.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$here/packages.txt" | grep -v '^$')
# One query for the whole list: a program start runs this check every time.
declare -A installed=()
while read -r pkg state; do
  [[ "$state" == "install ok installed" ]] && installed[$pkg]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null || true)
missing=()
for pkg in "${wanted[@]}"; do
  [[ -n "${installed[$pkg]:-}" ]] || missing+=("$pkg")
done

# V8 comes from Debian's libnode, which depends on Debian's nodejs. A Node.js from elsewhere (for
# example a vendor's repository) blocks it; then libnode108 and libnode-dev are unpacked into
# .deps/libnode of this checkout and CMake links that copy with an rpath.
libnode_prefix="$(cd "$here/.." && pwd)/.deps/libnode"
libnode_wanted=""
for i in "${!missing[@]}"; do
  if [[ "${missing[$i]}" == libnode-dev ]]; then
    unset 'missing[i]'
    [[ -f "$libnode_prefix/.unpacked" ]] || libnode_wanted=1
  fi
done
missing=("${missing[@]}")

sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
if ((${#missing[@]})) || [[ -n "$libnode_wanted" ]]; then
  $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
fi
libnode_unpack=""
if [[ -n "$libnode_wanted" ]]; then
  if apt-get install -s -qq libnode-dev >/dev/null 2>&1; then
    missing+=(libnode-dev)
  else
    libnode_unpack=1
  fi
fi

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq "${missing[@]}"
fi

if [[ -n "$libnode_unpack" ]]; then
  echo "unpacking libnode108 and libnode-dev into $libnode_prefix (another Node.js blocks them)"
  download=$(mktemp -d)
  trap 'rm -rf "$download"' EXIT
  (cd "$download" && apt-get download -qq libnode108 libnode-dev)
  rm -rf "$libnode_prefix"
  mkdir -p "$libnode_prefix"
  for deb in "$download"/*.deb; do dpkg -x "$deb" "$libnode_prefix"; done
  dpkg-deb -f "$download"/libnode-dev_*.deb Version > "$libnode_prefix/.unpacked"
fi

# A decimal-comma locale lets the tests prove that files read and write numbers the same everywhere.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if [[ -w /etc/locale.gen ]]; then
    sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
    locale-gen >/dev/null 2>&1 || true
  fi
fi

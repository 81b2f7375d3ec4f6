#!/usr/bin/env bash
# Installs what is needed, builds, and starts the program.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/install-deps.sh"
dir=$(bash "$root/scripts/build.sh" | tail -n 1)
if [[ -x "$dir/app/norvikdecks" ]]; then
  exec "$dir/app/norvikdecks" "$@"
fi
echo "NorvikDecks: the program was not found in $dir/app after the build." >&2
exit 1

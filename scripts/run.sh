#!/usr/bin/env bash
# Installs what is needed, builds, and starts the program.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/install-deps.sh"
dir=$(bash "$root/scripts/build.sh" | tail -n 1)
if [[ -x "$dir/app/norvikdecks" ]]; then
  exec "$dir/app/norvikdecks" "$@"
fi
echo "NorvikDecks: the libraries are built in $dir; the program itself is not there yet (the application shell has not been built)."

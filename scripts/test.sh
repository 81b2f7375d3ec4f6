#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test.
#   scripts/test.sh                      plain build
#   scripts/test.sh --sanitize address   AddressSanitizer + UndefinedBehaviorSanitizer
#   scripts/test.sh --sanitize thread    ThreadSanitizer
# Extra arguments after -- go to ctest (for example -- -R Ring). The plain run without them also
# runs every test program whole as one process (scripts/whole-tests.sh), every benchmark once
# for a moment (scripts/bench-smoke.sh), and writes a picture of every dialog into
# <build>/dialog-gallery/.
# The plain run then runs every fuzz target for NORVIK_FUZZ_SECONDS (30; 0 skips) in the
# libFuzzer build (scripts/fuzz.sh).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_args=()
ctest_args=()
while (($#)); do
  case "$1" in
    --sanitize) build_args+=(--sanitize "$2"); shift 2 ;;
    --sanitize=*) build_args+=("$1"); shift ;;
    --) shift; ctest_args=("$@"); break ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

bash "$root/scripts/install-deps.sh"
dir=$(bash "$root/scripts/build.sh" "${build_args[@]}" | tail -n 1)
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/scripts/ubsan-suppressions.txt"
# The web module's libraries are loaded with dlopen and keep dynamic thread-local storage, whose
# blocks LeakSanitizer's exit check misreads (and crashes on) when it follows __tls_get_addr.
export ASAN_OPTIONS="detect_leaks=1:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan-suppressions.txt"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan-suppressions.txt"
(cd "$dir" && ctest --output-on-failure --parallel "${NORVIK_JOBS:-$(nproc)}" --timeout 600 "${ctest_args[@]}")

# The plain run also runs each test program whole, in its own order and shuffled
# (scripts/whole-tests.sh): a test that leaves state behind for the next one fails there.
if ((${#build_args[@]} == 0 && ${#ctest_args[@]} == 0)); then
  bash "$root/scripts/whole-tests.sh" "$dir"
  # Every benchmark program runs once, briefly, so that one that crashes or no longer runs fails
  # here; its figures are not judged (scripts/bench-smoke.sh).
  bash "$root/scripts/bench-smoke.sh" "$dir"
fi

# Pictures of the dialogs for the reviewers (kept by CI as artifacts): <build>/dialog-gallery/.
if ((${#build_args[@]} == 0)) && [[ -x "$dir/tools/dialoggallery" ]]; then
  mkdir -p "$dir/dialog-gallery"
  NO_AT_BRIDGE=1 FONTCONFIG_FILE="$root/tests/gui/data/fonts.conf" \
    xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$dir/tools/dialoggallery" "$dir/dialog-gallery"
fi

fuzz_seconds=${NORVIK_FUZZ_SECONDS:-30}
if ((${#build_args[@]} == 0 && ${#ctest_args[@]} == 0 && fuzz_seconds > 0)); then
  bash "$root/scripts/fuzz.sh" all "$fuzz_seconds"
fi

#!/usr/bin/env bash
# Makes the golden screenshots of the tests again with the programs themselves (the skin
# viewer's first frame and the running program's window):
#   scripts/update-golden.sh --write
# Only this script changes them, and only with --write. Look at every picture it names before
# committing it: a golden picture is what the tests will hold the program to.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [[ "${1:-}" != "--write" ]]; then
  echo "usage: $0 --write   (rewrites the golden pictures under tests/; review them by eye)" >&2
  exit 2
fi
build=$(NORVIK_JOBS="${NORVIK_JOBS:-2}" bash "$root/scripts/build.sh" | tail -n 1)
cmake --build "$build" --target skinviewer >&2

# The same private display and pinned fonts as the tests.
export FONTCONFIG_FILE="$root/tests/gui/data/fonts.conf"
export NO_AT_BRIDGE=1
golden="$root/tests/tools/data/NorvikDecks_first_frame.png"
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  "$build/tools/skinviewer" "$root/resources/skins/NorvikDecks.xml" --screenshot "$golden"
echo "written: $golden ($(stat -c %s "$golden") bytes): look at it before committing"

# The running program's window with a tone loaded, from the end-to-end test (it starts its own
# display and sound server).
cmake --build "$build" --target test_app >&2
app_golden="$root/tests/app/data/tone_loaded.png"
NORVIK_WRITE_GOLDEN=1 "$build/test_app" --gtest_filter='JackEndToEnd.*' >&2
echo "written: $app_golden ($(stat -c %s "$app_golden") bytes): look at it before committing"
list_golden="$root/tests/app/data/list_with_covers.png"
echo "written: $list_golden ($(stat -c %s "$list_golden") bytes): look at it before committing"

# The video window of the program playing two coloured clips: half way, with Invert on deck A,
# with the Cut transition.
NORVIK_WRITE_GOLDEN=1 "$build/test_app" --gtest_filter='VideoMixOnScreen.*' >&2
for name in video_mix_half_way video_mix_invert video_mix_cut; do
  video_golden="$root/tests/app/data/$name.png"
  echo "written: $video_golden ($(stat -c %s "$video_golden") bytes): look at it before committing"
done

# The account windows of the service plugins, one picture per layout (the test starts its own
# display).
cmake --build "$build" --target test_integrations >&2
NORVIK_WRITE_GOLDEN=1 "$build/test_integrations" --gtest_filter='AccountLayouts.LookAsTheirGoldenPictures/*' >&2
for picture in "$root"/tests/integrations/data/account_*.png; do
  echo "written: $picture ($(stat -c %s "$picture") bytes): look at it before committing"
done

#!/usr/bin/env bash
# Measures the running program on a private X server (Xvfb + openbox, llvmpipe) with a JACK server
# using the dummy driver as its sound card, in a data folder of its own with the language chosen:
#   - exec to the first frame drawn with the skin        (target <= 1.0 s)
#   - resident memory after 5 s idle                      (target <= 200 MB)
#   - render-thread CPU time per frame while it draws     (target <= 20 ms)
#   - JACK under-runs during 60 s with the window drawing (target: none)
# usage: bench/program_run.sh [build folder] [seconds of the run, 60 by default]
# Build first (bash scripts/build.sh --release). Every server it starts is stopped by its id.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build-release}
run_seconds=${2:-60}
program="$build/app/norvikdecks"
[[ -x "$program" ]] || { echo "no program at $program: build it first" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

now() { date +%s.%N; }

# Display, window manager and sound card.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do [[ -s "$work/display" ]] && break; sleep 0.05; done
export DISPLAY=":$(head -n 1 "$work/display")"
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
export JACK_NO_AUDIO_RESERVATION=1 JACK_DEFAULT_SERVER="norvik-bench-$$"
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 44100 -p 128 >"$work/jack.log" 2>&1 &
pids+=($!)
jack_wait -w -t 15 -s "$JACK_DEFAULT_SERVER" >/dev/null

# A data folder of its own: the language chosen, PortAudio's JACK output as the sound card.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/data"
export FONTCONFIG_FILE="$root/tests/gui/data/fonts.conf" NO_AT_BRIDGE=1
mkdir -p "$HOME/.config" "$XDG_DATA_HOME/KOVA-QUA3/Settings"
cp "$root/resources/languages/english.xml" "$XDG_DATA_HOME/KOVA-QUA3/language.xml"
cat >"$XDG_DATA_HOME/KOVA-QUA3/Settings/preferences.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<preferences version="100">
	<pref name="AudioDevice" value="system" type="3" />
</preferences>
EOF

# The render thread logs the skin's main texture when it draws the first frame with the skin.
mkfifo "$work/log"
# One reader drains the program's output to the end and notes when the first skin frame came.
while IFS= read -r line; do
  if [[ ! -s "$work/first" && "$line" == *"creating main texture"* ]]; then
    now >"$work/first"
  fi
done <"$work/log" &
pids+=($!)
started=$(now)
"$program" >"$work/log" 2>&1 &
app=$!
pids+=($app)
for _ in $(seq 600); do [[ -s "$work/first" ]] && break; sleep 0.05; done
first_frame=$(cat "$work/first" 2>/dev/null || true)
[[ -n "$first_frame" ]] || { echo "the program drew no skin frame" >&2; exit 1; }
awk -v a="$started" -v b="$first_frame" 'BEGIN { printf "exec to first skin frame: %.3f s (target 1.0 s)\n", b - a }'

sleep 5
rss_kb=$(awk '/^VmRSS:/ { print $2 }' "/proc/$app/status")
echo "resident memory after 5 s idle: $((rss_kb / 1024)) MB (target 200 MB)"

render_task=""
for task in /proc/$app/task/*; do
  [[ "$(cat "$task/comm")" == "render" ]] && render_task=$task
done
ticks() { awk '{ print $14 + $15 }' "$render_task/stat"; }
xruns() { grep -ci "xrun" "$work/jack.log" || true; }
hz=$(getconf CLK_TCK)
xruns_before=$(xruns)
cpu_before=$(ticks)
sleep "$run_seconds"
cpu_after=$(ticks)
xruns_after=$(xruns)
# The window draws at about 30 frames a second.
frames=$((run_seconds * 30))
awk -v t="$((cpu_after - cpu_before))" -v hz="$hz" -v f="$frames" -v s="$run_seconds" \
  'BEGIN { printf "render-thread CPU per frame: %.2f ms over %d s (target 20 ms)\n", t * 1000 / hz / f, s }'
echo "JACK under-runs during ${run_seconds} s of drawing: $((xruns_after - xruns_before)) (target 0)"

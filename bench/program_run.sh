#!/usr/bin/env bash
# Measures the running program on a private X server (Xvfb + openbox, llvmpipe) with a JACK server
# using the dummy driver as its sound card, in a data folder of its own with the language chosen:
#   - exec to the first frame drawn with the skin          (target <= 1.0 s)
#   - resident memory after 5 s idle, and where it goes     (target <= 200 MB)
#     both for the first start in the new folder and for a later start, which the rest runs on
#     beside what a trivial JACK client and a trivial OpenGL program (glxgears) hold here
#   - render-thread CPU time per frame presented while it draws, from the program's own
#     "render timing" lines                                  (target <= 5 ms)
#   - with both decks playing (two generated tracks loaded through the skin, the first one analysed
#     for its tempo) and the window drawing, the cycles JACK reports the program's client missed,
#     beside a trivial client (jack_simple_client) on the same server, first on the machine as it
#     is, then with stress-ng loading every processor (target: the program's <= the trivial
#     client's + 1 per minute)
#   - the program's own audio timing lines (callback time and wake-up lateness, once a minute)
# usage: bench/program_run.sh [build folder] [seconds of each played phase, 60 by default]
# NORVIK_BENCH_LOGS=<folder> keeps the program's and the JACK server's logs there.
# Build first (bash scripts/build.sh --release). Every process it starts is stopped by its id.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build-release}
run_seconds=${2:-60}
program="$build/app/norvikdecks"
[[ -x "$program" ]] || { echo "no program at $program: build it first" >&2; exit 1; }
for tool in Xvfb openbox jackd jack_simple_client jack_rec glxgears xdotool sox stress-ng; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (bash scripts/install-deps.sh)" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
# Stops one process by its id: asked first, killed when it is still there after 5 s (the program
# asks before it closes, so a plain wait could last for ever).
stop() {
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop "${pids[i]}"; done
  if [[ -n "${NORVIK_BENCH_LOGS:-}" ]]; then
    mkdir -p "$NORVIK_BENCH_LOGS"
    cp "$work/first-start.log" "$work/program.log" "$work/jack.log" "$NORVIK_BENCH_LOGS/" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

now() { echo "$EPOCHREALTIME"; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

# Two tracks: deck A a 600 Hz tone over a beat at 120 BPM (its load runs the tempo analysis),
# deck B a 1500 Hz tone; five minutes each.
sox -n -r 44100 -c 2 "$work/beat.wav" synth 0.05 sine 100 fade 0 0.05 0.04 pad 0 0.45 repeat 599
sox -n -r 44100 -c 2 "$work/tone.wav" synth 300 sine 600 vol 0.3
sox -m "$work/beat.wav" "$work/tone.wav" "$work/deckA.flac"
sox -n -r 44100 -c 2 "$work/deckB.flac" synth 300 sine 1500 vol 0.3
rm "$work/beat.wav" "$work/tone.wav"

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
# The trivial client: a sine on the system playback ports, nothing else.
jack_simple_client >/dev/null 2>&1 &
simple_client=$!
pids+=($simple_client)

# A data folder of its own: the language chosen, JACK's "system" as the sound card, and the
# library holding the two tracks.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/data"
export FONTCONFIG_FILE="$root/tests/gui/data/fonts.conf" NO_AT_BRIDGE=1
data="$XDG_DATA_HOME/KOVA-QUA3"
mkdir -p "$HOME/.config" "$data/Settings" "$data/Database"
cp "$root/resources/languages/english.xml" "$data/language.xml"
cat >"$data/Settings/preferences.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<preferences version="100">
	<pref name="AudioDevice" value="system" type="3" />
</preferences>
EOF
cat >"$data/Database/database.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<database version="1">
<tracks>
<track id="1" arti="Bench" titl="Deck A" fnam="$work/deckA.flac" />
<track id="2" arti="Bench" titl="Deck B" fnam="$work/deckB.flac" />
</tracks>
<lists>
  <list name="Library" type="200" subtype="0" cursor="0">
    <item id="1"/>
    <item id="2"/>
  </list>
</lists>
</database>
EOF

# One start of the program, measured: exec to the first frame with the skin (the render thread logs
# the skin's main texture when it draws it) and the resident memory after 5 s idle. Sets app and
# started; the program's output goes to the log file given, each line after the seconds since exec.
start_program() {
  local title=$1 log=$2 first=$work/first-$1 fifo=$work/fifo-$1
  mkfifo "$fifo"
  echo "$title: load average at the start: $(load)"
  started=$(now)
  # One reader copies the program's output and notes when the first skin frame came. No command
  # is started per line: a slow reader would fill the pipe and hold up the program.
  local at ms line
  while IFS= read -r line; do
    at=$EPOCHREALTIME
    if [[ ! -s "$first" && "$line" == *"creating main texture"* ]]; then
      echo "$at" >"$first"
    fi
    ms=$(((${at/./} - ${started/./}) / 1000))
    printf '%5d.%03d %s\n' $((ms / 1000)) $((ms % 1000)) "$line"
  done <"$fifo" >"$log" &
  pids+=($!)
  "$program" >"$fifo" 2>&1 &
  app=$!
  pids+=($app)
  for _ in $(seq 600); do [[ -s "$first" ]] && break; sleep 0.05; done
  local first_frame
  first_frame=$(cat "$first" 2>/dev/null || true)
  [[ -n "$first_frame" ]] || { echo "$title: the program drew no skin frame" >&2; exit 1; }
  awk -v a="$started" -v b="$first_frame" -v l="$(load)" -v title="$title" \
    'BEGIN { printf "%s: exec to first skin frame: %.3f s (target 1.0 s; load %s)\n", title, b - a, l }'

  sleep 5
  # Resident memory and its parts: the JACK server's shared segment every client maps, the
  # graphics driver and its compiler (Mesa's llvmpipe), the other shared libraries, and the heap
  # and other anonymous memory (ours, and what the libraries allocate in it).
  awk -v l="$(load)" -v title="$title" '
    /^[0-9a-f]+-[0-9a-f]+ / { name = $6 }
    /^Rss:/ {
      total += $2
      if (name ~ /^\/dev\/shm\/jack/) jack += $2
      else if (name ~ /(swrast_dri|libLLVM|libgallium|libglapi|libGL)/) gl += $2
      else if (name ~ /^\//) libs += $2
      else anon += $2
    }
    END {
      printf "%s: resident memory after 5 s idle: %d MB (target 200 MB; load %s)\n", title, total / 1024, l
      printf "  JACK server shared memory %d MB, graphics driver %d MB, other libraries %d MB, heap and anonymous %d MB\n",
        jack / 1024, gl / 1024, libs / 1024, anon / 1024
      printf "  without the JACK server segment: %d MB\n", (total - jack) / 1024
    }' "/proc/$app/smaps"
}

# The first start in a new data folder makes the caches later starts read (the controller
# scripts' catalogue runs each script once); every later start is what a DJ sees day to day.
start_program "first start" "$work/first-start.log"
stop "$app"
start_program "later start" "$work/program.log"
# What two trivial programs hold on this machine before they do anything of their own: JACK's
# client library locks the server's whole shared segment into every client, and the software
# graphics driver loads its compiler into every program that draws.
trivial_resident() {
  awk -v title="$1" '
    /^[0-9a-f]+-[0-9a-f]+ / { name = $6 }
    /^Rss:/ {
      total += $2
      if (name ~ /^\/dev\/shm\/jack/) jack += $2
      else if (name ~ /(swrast_dri|libLLVM|libgallium|libglapi|libGL)/) gl += $2
    }
    END {
      printf "  %s: %d MB resident, %d MB of them the JACK server segment, %d MB the graphics driver\n",
        title, total / 1024, jack / 1024, gl / 1024
    }' "/proc/$2/smaps"
}
trivial_resident "the trivial client beside it" "$simple_client"
glxgears >/dev/null 2>&1 &
gears=$!
pids+=($gears)
sleep 5
trivial_resident "a trivial OpenGL program on the same display (glxgears, after 5 s)" "$gears"
stop "$gears"

# Load deck A from the first row, deck B from the second, then press both PLAY buttons (skin
# coordinates of the default skin, from the window's top left corner).
window=$(xdotool search --onlyvisible --pid "$app" | head -n 1)
click() {
  xdotool mousemove --window "$window" --sync "$1" "$2" click 1
  sleep 0.3
}
loaded() { grep -c "allowUseSplitAudio" "$work/program.log" || true; }
click 300 370; click 434 294
for _ in $(seq 300); do (($(loaded) >= 1)) && break; sleep 0.1; done
click 300 412; click 1184 294
for _ in $(seq 300); do (($(loaded) >= 2)) && break; sleep 0.1; done
click 206 294; click 956 294
xdotool mousemove 5 5
sleep 2
jack_rec -f "$work/playing.wav" -d 2 NorvikDecks:out_0 NorvikDecks:out_1 >/dev/null 2>&1 || true
rms=$(sox "$work/playing.wav" -n stat 2>&1 | awk '/RMS +amplitude/ { print $3 }')
echo "both decks loaded and playing: output RMS ${rms:-none} (0.3 with both tones and the beat)"

missed() { grep -c "client = $1 was not finished" "$work/jack.log" || true; }
since_exec() { awk -v a="$started" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }

# One played phase: what the main window's frames cost and the cycles each client missed. The
# render thread logs its frames presented and its processor time every 30 s; the periods that lie
# wholly inside the phase count.
phase() {
  local title=$1 ours_before simple_before from to
  ours_before=$(missed NorvikDecks)
  simple_before=$(missed jack_simple_client)
  from=$(since_exec)
  sleep "$run_seconds"
  to=$(since_exec)
  local ours=$(($(missed NorvikDecks) - ours_before)) simple=$(($(missed jack_simple_client) - simple_before))
  awk -v from="$from" -v to="$to" -v l="$(load)" -v title="$title" '
    /render timing \(main window\)/ && $1 >= from + 30 && $1 <= to {
      n = split($0, f, " ")
      for (i = 1; i <= n; i++) {
        if (f[i] == "frames") frames = f[i - 1]
        if (f[i] == "in" && f[i + 2] == "s,") seconds = f[i + 1]
        if (f[i] == "ms") ms = f[i - 1]
      }
      total_frames += frames; total_seconds += seconds; total_ms += ms * frames
    }
    END {
      if (total_frames > 0)
        printf "%s: render-thread CPU %.2f ms per presented frame, %.1f frames a second (target 5 ms; load %s)\n",
          title, total_ms / total_frames, total_frames / total_seconds, l
      else
        printf "%s: no frames presented in a whole 30 s period of the phase (load %s)\n", title, l
    }' "$work/program.log"
  echo "$title: cycles JACK reported missed in ${run_seconds} s: program $ours, trivial client $simple" \
    "(target: program <= trivial + $(((run_seconds + 59) / 60)))"
}
phase "machine as it is"
stress-ng --cpu "$(nproc)" --timeout $((run_seconds + 30))s --quiet &
stress=$!
pids+=($stress)
sleep 2
phase "stress-ng on every processor"
stop "$stress"

jack_rec -f "$work/after.wav" -d 2 NorvikDecks:out_0 NorvikDecks:out_1 >/dev/null 2>&1 || true
rms=$(sox "$work/after.wav" -n stat 2>&1 | awk '/RMS +amplitude/ { print $3 }')
echo "still playing at the end: output RMS ${rms:-none}"
echo "the program's audio timing lines:"
grep "audio timing" "$work/program.log" | sed 's/ (ZBAudioEngine.*//; s/^/  /' || echo "  none"

#!/usr/bin/env bash
# Runs every benchmark program of a build once, each benchmark for a minimal time, so CI sees that
# they all still run; no figure is judged.
#   scripts/bench-smoke.sh <build folder>
# One line per program: its name, its wall time and pass or FAILED. A program fails when it
# crashes, runs past its time limit, ends with a status other than 0, or one of its benchmarks
# reports an error (state.SkipWithError); the failed program's last output lines follow its line.
# The programs run NORVIK_JOBS at a time (all cores by default). Exits with 1 when any failed.
# NORVIK_BENCH_SMOKE_TIMEOUT: the limit of each program in seconds (1200 by default);
# NORVIK_SOAK_SECONDS: how long the audio engine's soak plays (5 s here by default).
# The programs see NORVIK_BENCH_SMOKE=1: a benchmark that compares its figures with recorded ones
# does not fail the run on them.
set -uo pipefail
build=${1:?usage: scripts/bench-smoke.sh <build folder>}
limit=${NORVIK_BENCH_SMOKE_TIMEOUT:-1200}
# The build names its programs; a folder left from an older tree may hold others.
[[ -f "$build/bench/programs.txt" ]] || { echo "no benchmark programs in $build/bench: build first" >&2; exit 2; }
programs=()
while read -r name; do
  [[ -x "$build/bench/$name" ]] || { echo "$name is not built in $build/bench: build first" >&2; exit 2; }
  programs+=("$build/bench/$name")
done < "$build/bench/programs.txt"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# timeout runs each program in a process group of its own, which an interrupt of this script does
# not reach: the running ones are stopped here (timeout passes the signal on to its program).
trap 'for job in $(jobs -p); do pkill -TERM -P "$job"; done; exit 130' INT TERM
export NORVIK_BENCH_SMOKE=1
# The audio engine's real-time soak plays for ten minutes unless told otherwise.
export NORVIK_SOAK_SECONDS=${NORVIK_SOAK_SECONDS:-5}

# The benchmarks of a JSON result file that reported an error, with the error, one a line.
errors_in() {
  python3 - "$1" <<'EOF'
import json, sys
try:
    runs = json.load(open(sys.argv[1])).get("benchmarks", [])
except (OSError, ValueError) as problem:
    print(f"unreadable results: {problem}")
    sys.exit()
for run in runs:
    if run.get("error_occurred"):
        print(f"{run['name']}: {run.get('error_message', '')}")
EOF
}

# smoke_program <program>: runs it, prints its report in one piece, fails when it failed.
smoke_program() {
  local program=$1 name results output started status seconds verdict errors report
  name=$(basename "$program")
  results="$work/$name.json"
  output="$work/$name.log"
  started=$EPOCHREALTIME
  timeout --kill-after=30 "$limit" "$program" --benchmark_min_time=0.01 --benchmark_repetitions=1 \
    --benchmark_out="$results" --benchmark_out_format=json >"$output" 2>&1
  status=$?
  seconds=$(awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
  verdict="pass"
  errors=""
  if ((status == 124 || status == 137)); then
    verdict="FAILED (still running after $limit s)"
  elif ((status > 128)); then
    verdict="FAILED (killed by signal $((status - 128)))"
  elif ((status != 0)); then
    verdict="FAILED (status $status)"
  elif [[ ! -s "$results" ]]; then
    verdict="FAILED (no results written)"
  else
    errors=$(errors_in "$results")
    [[ -z "$errors" ]] || verdict="FAILED (benchmarks reported errors)"
  fi
  report=$(printf '%-24s %8s s  %s' "$name" "$seconds" "$verdict")
  if [[ "$verdict" != "pass" ]]; then
    [[ -z "$errors" ]] || report+=$'\n'$(sed 's/^/    /' <<<"$errors")
    report+=$'\n'$(tail -n 20 "$output" | sed 's/^/    | /')
  fi
  printf '%s\n' "$report"
  [[ "$verdict" == "pass" ]]
}

# The programs run side by side, NORVIK_JOBS at a time: their figures are not judged, and the
# longest program alone takes minutes.
source "$(dirname "${BASH_SOURCE[0]}")/jobs.sh"
jobs_limit=${NORVIK_JOBS:-$(nproc)}
for program in "${programs[@]}"; do
  jobs_run smoke_program "$program"
done
jobs_finish

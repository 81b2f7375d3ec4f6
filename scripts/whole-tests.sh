#!/usr/bin/env bash
# Runs every test program of a build whole, as one process, twice: in its own order and shuffled
# with a fixed seed. ctest gives each test a process of its own, which hides a test that leaves
# state behind (a stopped dispatcher, a setting, a hook) for the next one; these runs find it.
#   scripts/whole-tests.sh <build dir>
# Logs: <build dir>/whole-runs/<program>-<order>.log. The suites named Jack* drive a real-time
# JACK server, those named RealTime* hold a deadline against a load of their own making; they run
# one program at a time after the rest, as they do under ctest (the sound tests are all of that
# kind). The rest run side by side, two per job: they mostly wait on the servers, windows and
# timers they start, not on the processor.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=$(cd "$1" && pwd)
seed=1
logs="$dir/whole-runs"
rm -rf "$logs"
mkdir -p "$logs"

# run_whole <program> <name of this run> <gtest arguments...>
run_whole() {
  local program=$1 run=$2
  shift 2
  local log="$logs/$(basename "$program")-$run.log"
  local started=$SECONDS
  if (cd "$dir" && "$program" "$@" >"$log" 2>&1); then
    echo "whole $(basename "$program") $run: passed in $((SECONDS - started)) s"
  else
    echo "whole $(basename "$program") $run: FAILED after $((SECONDS - started)) s (log $log)"
    grep -E '^\[  FAILED  \]' "$log" | sort -u | head -n 40 || true
    # What each failed check said, so a log that stays on the CI machine still tells why.
    grep -E -A6 ': Failure$' "$log" | head -n 80 || true
    tail -n 20 "$log"
    return 1
  fi
}

programs=()
for program in "$dir"/test_*; do
  [[ -x "$program" && -f "$program" ]] && programs+=("$program")
done

source "$root/scripts/jobs.sh"
jobs_limit=$((2 * ${NORVIK_JOBS:-$(nproc)}))
for program in "${programs[@]}"; do
  [[ "$(basename "$program")" == test_soundio ]] && continue
  jobs_run run_whole "$program" ordered --gtest_filter=-Jack*:RealTime*
  jobs_run run_whole "$program" shuffled --gtest_filter=-Jack*:RealTime* --gtest_shuffle --gtest_random_seed=$seed
done
side_by_side=0
jobs_finish || side_by_side=1

jobs_limit=1
for program in "${programs[@]}"; do
  filter=Jack*:RealTime*
  [[ "$(basename "$program")" == test_soundio ]] && filter=*
  (($("$program" --gtest_list_tests --gtest_filter="$filter" | grep -c '^  ') > 0)) || continue
  jobs_run run_whole "$program" ordered-jack --gtest_filter="$filter"
  jobs_run run_whole "$program" shuffled-jack --gtest_filter="$filter" --gtest_shuffle --gtest_random_seed=$seed
done
jobs_finish && ((side_by_side == 0))

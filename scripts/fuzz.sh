#!/usr/bin/env bash
# Runs the fuzz targets in the libFuzzer build (build-fuzz, built first).
#   scripts/fuzz.sh [target|all] [seconds]     default: every target for 30 seconds
# NORVIK_JOBS targets run side by side, one process each. Each target's corpus grows in
# build-fuzz/fuzz/corpus/<target> from the seeds fuzz/make-seeds.sh makes. Any crash, leak,
# timeout or sanitizer report fails the run; the reproducer is kept in
# build-fuzz/fuzz/findings/<target>/ and belongs, once mended, in fuzz/regressions/<target>/.
# A target that runs fewer than 1,000 inputs in its time fails too.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
which=${1:-all}
seconds=${2:-30}

dir=$(bash "$root/scripts/build.sh" --fuzz | tail -n 1)
seeds=$(bash "$root/fuzz/make-seeds.sh" "$dir" | tail -n 1)

targets=()
for source in "$root"/fuzz/*.cpp; do
  name=$(basename "$source" .cpp)
  [[ "$which" == all || "$which" == "$name" ]] && targets+=("$name")
done
((${#targets[@]})) || { echo "no fuzz target named $which" >&2; exit 2; }

export ASAN_OPTIONS="detect_leaks=1"
min_runs=1000
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

run_target() {
  local name=$1
  local corpus="$dir/fuzz/corpus/$name" findings="$dir/fuzz/findings/$name/" log="$dir/fuzz/logs/$name.log"
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  # The first folder is the corpus the run adds to; the seeds are only read.
  if "$dir/fuzz/fuzz_$name" "$corpus" "$seeds/$name" \
      -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
      -print_final_stats=1 -artifact_prefix="$findings" >"$log" 2>&1; then
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    # A target that runs almost nothing in its time (it returns early, or every input takes
    # seconds) proves nothing, so it fails the run like a finding does.
    if ((${runs:-0} < min_runs)); then
      echo "fuzz $name: FAILED, only ${runs:-0} executions in ${seconds} s (at least $min_runs expected; log $log)"
      return 1
    fi
    echo "fuzz $name: $runs executions in ${seconds} s, nothing found"
  else
    echo "fuzz $name: FAILED (log $log, reproducer in $findings)"
    tail -n 40 "$log"
    return 1
  fi
}

source "$root/scripts/jobs.sh"
jobs_limit=${NORVIK_JOBS:-$(nproc)}
for name in "${targets[@]}"; do
  jobs_run run_target "$name"
done
jobs_finish

# Runs commands side by side, at most jobs_limit at a time, and remembers whether one failed.
# Sourced by the scripts that run many programs; jobs_finish waits for all and starts afresh:
#   jobs_limit=4; jobs_run <command...>; ...; jobs_finish || echo "one failed"
jobs_limit=${jobs_limit:-1}
jobs_running=0
jobs_failed=0

jobs_run() {
  if ((jobs_running >= jobs_limit)); then
    wait -n || jobs_failed=1
    jobs_running=$((jobs_running - 1))
  fi
  "$@" &
  jobs_running=$((jobs_running + 1))
}

jobs_finish() {
  while ((jobs_running > 0)); do
    wait -n || jobs_failed=1
    jobs_running=$((jobs_running - 1))
  done
  local failed=$jobs_failed
  jobs_failed=0
  return "$failed"
}

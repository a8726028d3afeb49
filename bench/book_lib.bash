# Shared by the whole-book timing scripts (sourced, not run).

# timed_run LOG TIMES COMMAND...: runs COMMAND with its stdout lines time-stamped into LOG (read by
# bench/stage_times.awk) and its wall time, CPU times and peak memory written into TIMES.
timed_run() {
  local log=$1 times=$2
  shift 2
  "/usr/bin/time" -f $'wall_s %e\ncpu_user_s %U\ncpu_system_s %S\npeak_rss_kb %M' -o "$times" "$@" |
    while IFS= read -r line; do printf '%s %s\n' "$(date +%s.%N)" "$line"; done >"$log"
}

# value NAME FILE: the number after NAME on its line of FILE.
value() { awk -v name="$1" '$1 == name { print $2 }' "$2"; }

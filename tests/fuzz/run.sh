#!/usr/bin/env bash
# ./dev fuzz: runs the mutation loop on every core it is given for SECONDS, restarting it after a
# crash. A crashing input is kept as crashes/crash-N with the sanitizer's report next to it.
#   run.sh FUZZER SECONDS [JOBS]
set -uo pipefail
fuzzer=$1 seconds=$2 jobs=${3:-4}
here=$(cd "$(dirname "$0")" && pwd)
out=${FUZZ_DIR:-build-fuzz}
mkdir -p "$out/crashes"
seeds=()
for f in "$here"/../fixtures/image/* "$here"/seeds/*; do
  case "$f" in *.ppm|*.pgm|*.sh) ;; *) seeds+=("$f") ;; esac
done
end=$(( $(date +%s) + seconds ))
loop() {
  local job=$1 n=0
  while :; do
    local left=$(( end - $(date +%s) ))
    [ "$left" -gt 0 ] || break
    local work="$out/job$job"
    ASAN_OPTIONS=detect_leaks=0:log_path="$work-report" UBSAN_OPTIONS=print_stacktrace=1:log_path="$work-report" \
      "$fuzzer" "$left" "$work" "${seeds[@]}" >>"$out/job$job.log" 2>&1
    if [ $? -ne 0 ]; then
      n=$((n + 1))
      cp "$work/current" "$out/crashes/crash-$job-$n"
      cat "$work"-report.* >"$out/crashes/crash-$job-$n.txt" 2>/dev/null; rm -f "$work"-report.*
      echo "job $job: crash, input kept as $out/crashes/crash-$job-$n"
    fi
  done
}
for j in $(seq 1 "$jobs"); do loop "$j" & done
wait
cat "$out"/job*.log | awk '/inputs tried/ {t += $1; d += $4} END {print t " inputs tried, " d " decoded"}'
echo "$(ls "$out/crashes" | grep -vc '\.txt$') crash(es) in $out/crashes"

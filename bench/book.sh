#!/usr/bin/env bash
# Whole-book timing: 100 generated 1988 x 3056 JPEG pages in a CBZ, converted with --format cbz for
# kobo-clara. Prints the wall time of each stage and in total, the peak memory, and the ratio of the
# total to a floor measured in the same run (every source page decoded once and every output page
# encoded once, on all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
pages=${BOOK_PAGES:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source bench/book_lib.bash

"$build/bench/book_tool" make "$work/pages" "$work/book.cbz" "$pages"

timed_run "$work/log.txt" "$work/time.txt" \
  "$build/src/app/quillcut" "$work/book.cbz" --device kobo-clara --format cbz \
  -o "$work/out.cbz" --progress-lines
start=$(head -n 1 "$work/log.txt" | cut -d' ' -f1)
awk -f bench/stage_times.awk "$work/log.txt"
grep peak_rss_kb "$work/time.txt"

mkdir "$work/out"
bsdtar -xf "$work/out.cbz" -C "$work/out"
"$build/bench/book_tool" floor "$work/pages" "$work/out" 88 | tee "$work/floor.txt"
total=$(awk -v start="$start" '{ last = $1 } END { print last - start }' "$work/log.txt")
floor=$(value floor_total_s "$work/floor.txt")
awk -v t="$total" -v f="$floor" 'BEGIN { printf "ratio_total_to_floor %.2f\n", t / f }'

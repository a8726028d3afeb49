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

"$build/bench/book_tool" make "$work/pages" "$work/book.cbz" "$pages"

# Each machine progress line gets a time stamp; a stage runs from its first line to the next line
# that is not its own.
"/usr/bin/time" -f "peak_rss_kb %M" -o "$work/time.txt" \
  "$build/src/app/quillcut" "$work/book.cbz" --device kobo-clara --format cbz \
  -o "$work/out.cbz" --progress-lines |
  while IFS= read -r line; do printf '%s %s\n' "$(date +%s.%N)" "$line"; done >"$work/log.txt"
start=$(head -n 1 "$work/log.txt" | cut -d' ' -f1)
awk -v start="$start" '
  { t = $1; $1 = ""; sub(/^ /, "");
    stage = ($0 ~ /^@@progress /) ? substr($0, 12, index($0, "|") - 12) : "";
    if (stage != current) {
      if (current != "") printf "stage %-10s %.3f s\n", current, t - since;
      current = stage; since = t;
    }
    last = t }
  /^Wrote/ { wrote = $0 }
  END { printf "total      %.3f s\n%s\n", last - start, wrote }' "$work/log.txt"
cat "$work/time.txt"

mkdir "$work/out"
bsdtar -xf "$work/out.cbz" -C "$work/out"
"$build/bench/book_tool" floor "$work/pages" "$work/out" 88 | tee "$work/floor.txt"
total=$(awk -v start="$start" '{ last = $1 } END { print last - start }' "$work/log.txt")
floor=$(awk '/floor_total_s/ { print $2 }' "$work/floor.txt")
awk -v t="$total" -v f="$floor" 'BEGIN { printf "ratio_total_to_floor %.2f\n", t / f }'

#!/usr/bin/env bash
# Whole-book timing on busy pages, like scans of printed comics: 100 generated 1988 x 3056 pages of
# line art (hatching, screentone, star fields, speed lines, lettered balloons, some across gutters),
# about 1 MB JPEGs in a deflated CBZ. Three runs for kobo-clara:
#  - without the text layer, to CBZ: the wall time of each stage and in total, the CPU time, the
#    peak memory, and the ratio of the total to a floor measured in the same run (every source page
#    decoded once and every output page encoded once, on all cores);
#  - the same book as a PDF (the same JPEGs, one a page), rasterised back to the pages' own size,
#    to CBZ: the same figures beside the CBZ run's, and the ratio of their CPU times;
#  - the default PDF run with the text layer, on the first BUSY_OCR_PAGES pages (10 by default, as
#    Tesseract takes seconds a page): pages per second, CPU per page, and the share of the CPU time
#    spent outside tesseract (every tesseract process is timed through a wrapper on the PATH).
# BUSY_PAGES sets the book's length; BUSY_OCR_PAGES=0 skips the second run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
pages=${BUSY_PAGES:-100}
ocr_pages=${BUSY_OCR_PAGES:-10}
quillcut=$build/src/app/quillcut
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source bench/book_lib.bash

"$build/bench/book_tool" busy "$work/pages" "$pages"
names=$(cd "$work/pages" && ls)
deflated_cbz() {  # deflated_cbz CBZ PAGE_COUNT: the first PAGE_COUNT pages, in page order
  # shellcheck disable=SC2086
  (cd "$work/pages" && bsdtar --format zip --options zip:compression=deflate -cf "$1" \
    $(head -n "$2" <<<"$names"))
}
deflated_cbz "$work/book.cbz" "$pages"
awk -v n="$pages" -v b="$(du -bc "$work"/pages/*.jpg | tail -n 1 | cut -f1)" \
  -v z="$(stat -c %s "$work/book.cbz")" \
  'BEGIN { printf "book %d pages, %.2f MB a page, deflated CBZ %.1f MB\n", n, b / n / 1e6, z / 1e6 }'

echo "-- without the text layer, to CBZ"
timed_run "$work/log.txt" "$work/time.txt" \
  "$quillcut" "$work/book.cbz" --device kobo-clara --format cbz -o "$work/out.cbz" --progress-lines
awk -f bench/stage_times.awk "$work/log.txt"
cat "$work/time.txt"
mkdir "$work/out"
bsdtar -xf "$work/out.cbz" -C "$work/out"
"$build/bench/book_tool" floor "$work/pages" "$work/out" 88 | tee "$work/floor.txt"
awk -v wall="$(value wall_s "$work/time.txt")" -v floor="$(value floor_total_s "$work/floor.txt")" \
  -v user="$(value cpu_user_s "$work/time.txt")" -v sys="$(value cpu_system_s "$work/time.txt")" \
  -v total="$(awk '{ if (NR == 1) s = $1; l = $1 } END { print l - s }' "$work/log.txt")" \
  'BEGIN { printf "cpu_total_s %.2f\nratio_total_to_floor %.2f\nratio_wall_to_floor %.2f\n",
           user + sys, total / floor, wall / floor }'

echo "-- the same book as a PDF, without the text layer, to CBZ"
# mutool places a page image that states no resolution at 96 dpi: rasterising at 96 dpi gives back
# the pages' own pixels in size.
# shellcheck disable=SC2046
mutool convert -o "$work/book.pdf" $(printf "$work/pages/%s " $names)
timed_run "$work/pdf_log.txt" "$work/pdf_time.txt" \
  "$quillcut" "$work/book.pdf" --pdf-dpi 96 --device kobo-clara --format cbz -o "$work/pdf_out.cbz" \
  --progress-lines
awk -f bench/stage_times.awk "$work/pdf_log.txt"
cat "$work/pdf_time.txt"
awk -v user="$(value cpu_user_s "$work/pdf_time.txt")" -v sys="$(value cpu_system_s "$work/pdf_time.txt")" \
  -v cbz_user="$(value cpu_user_s "$work/time.txt")" -v cbz_sys="$(value cpu_system_s "$work/time.txt")" \
  -v wall="$(value wall_s "$work/pdf_time.txt")" -v cbz_wall="$(value wall_s "$work/time.txt")" \
  'BEGIN { printf "pdf_cpu_total_s %.2f\nratio_pdf_to_cbz_cpu %.2f\nratio_pdf_to_cbz_wall %.2f\n",
           user + sys, (user + sys) / (cbz_user + cbz_sys), wall / cbz_wall }'

[ "$ocr_pages" -gt 0 ] || exit 0
[ "$ocr_pages" -le "$pages" ] || ocr_pages=$pages
echo "-- default PDF run with the text layer, first $ocr_pages pages"
deflated_cbz "$work/ocr.cbz" "$ocr_pages"
mkdir "$work/bin"
cat >"$work/bin/tesseract" <<WRAP
#!/bin/sh
exec /usr/bin/time -a -o "$work/tesseract_times.txt" -f "%U %S" "$(command -v tesseract)" "\$@"
WRAP
chmod +x "$work/bin/tesseract"
: >"$work/tesseract_times.txt"
PATH="$work/bin:$PATH" timed_run "$work/ocr_log.txt" "$work/ocr_time.txt" \
  "$quillcut" "$work/ocr.cbz" --device kobo-clara --lang en -o "$work/out.pdf" --progress-lines
awk -f bench/stage_times.awk "$work/ocr_log.txt"
cat "$work/ocr_time.txt"
awk -v n="$ocr_pages" -v wall="$(value wall_s "$work/ocr_time.txt")" \
  -v user="$(value cpu_user_s "$work/ocr_time.txt")" -v sys="$(value cpu_system_s "$work/ocr_time.txt")" \
  '{ tess += $1 + $2; runs++ }
   END { cpu = user + sys;
         printf "tesseract_runs %d\npages_per_second %.3f\ncpu_per_page_s %.2f\n", runs, n / wall, cpu / n;
         printf "tesseract_cpu_per_page_s %.2f\nshare_outside_tesseract_percent %.1f\n",
                tess / n, 100 * (cpu - tess) / cpu }' "$work/tesseract_times.txt"

#!/usr/bin/env bash
# Peak memory and open descriptors as the input grows.
#
# Extraction: PDFs of 10 MB, 100 MB and 1 GB (JPEG pages from pdfimgx_mkpdf,
# which writes the file as it makes it) are extracted by the pdfimgx command
# under GNU time, and by pdfimgx_resources, which counts the descriptors open
# at each image from the progress callback.
#
# TIFF writing: one netpbm file of 10, 100 and 1000 pages (the same A4 fax
# page at 200 pixels per inch, 1728 x 2200) becomes a Group 4 TIFF file with
# `pdfimgx tiff`, under GNU time and strace, which gives the most descriptors
# the command held open at once (standard input, output and error left out).
#
#   bench/resource_bounds.sh [--megabytes "10 100 1000"] [--pages "10 100 1000"]
#
# Uses the Release build in build/ (BUILD=DIR for another), building what it
# needs; the files go to a temporary directory under $TMPDIR, removed at the
# end (the largest case needs twice its size in free space). GNU time and
# strace come with scripts/setup.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD:-$root/build}
megabytes="10 100 1000"
pages="10 100 1000"
while [ $# -gt 0 ]; do
  case "$1" in
    --megabytes) megabytes=$2; shift 2 ;;
    --pages) pages=$2; shift 2 ;;
    *) echo "usage: bench/resource_bounds.sh [--megabytes \"M...\"] [--pages \"N...\"]" >&2; exit 2 ;;
  esac
done

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j4 --target pdfimgx_command pdfimgx_mkpdf pdfimgx_mkpnm pdfimgx_resources \
  >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/pdfimgx-resources-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/out"

# "KIB SECONDS": peak resident memory and elapsed time of a command, from GNU time.
measure() {
  /usr/bin/time -f '%M %e' -o "$work/time.txt" "$@" >/dev/null
  cat "$work/time.txt"
}

rows=()
for mb in $megabytes; do
  pdf="$work/in.pdf"
  read -r make_kb _ < <(measure "$build/tools/pdfimgx_mkpdf" corpus "$pdf" --megabytes "$mb")
  bytes=$(stat -c %s "$pdf")

  read -r cli_kb seconds < <(measure "$build/pdfimgx" extract --scan -q -o "$work/out/doc" "$pdf")
  images=$(find "$work/out" -type f | wc -l)
  rm -f "$work/out"/*

  # "images N descriptors BEFORE MIN MAX AFTER peak-rss-kb K"
  read -r _ written _ before fewest most after _ driver_kb \
    < <("$build/tools/pdfimgx_resources" "$pdf" "$work/out/doc")
  rm -f "$work/out"/* "$pdf"

  rows+=("$(printf '| %9s | %6s | %11s | %11s | %7.2f | %15s | %11s | %11s |' \
    "$((bytes / 1000000)) MB" "$images" "$make_kb" "$cli_kb" "$seconds" \
    "$before / $fewest-$most / $after" "$driver_kb" "$written")")
done

echo "| input     | images | mkpdf KiB   | extract KiB | seconds | descriptors     | driver KiB  | driver imgs |"
echo "|-----------|--------|-------------|-------------|---------|-----------------|-------------|-------------|"
printf '%s\n' "${rows[@]}"
echo
echo "KiB: peak resident memory (GNU time for mkpdf and the pdfimgx command, getrusage"
echo "for the driver). descriptors: open before the extraction / fewest-most at each"
echo "image / open after it, counted in /proc/self/fd by the driver."
echo

# The most descriptors open at once in an strace log of open, dup and close calls.
most_open() {
  awk '/ = -1 / { next }
       $2 ~ /^(openat|open|creat|dup|dup2|dup3)\(/ {
         if ($NF ~ /^[0-9]+$/) { open[$NF] = 1; n = 0; for (k in open) n++; if (n > most) most = n }
       }
       $2 ~ /^close\(/ { fd = $2; gsub(/close\(|\)/, "", fd); delete open[fd] }
       END { print most + 0 }' "$1"
}

"$build/tools/pdfimgx_mkpnm" text-pbm "$work/page.pbm" 1728 2200
rows=()
for n in $pages; do
  pbm="$work/pages.pbm"
  : >"$pbm"
  for _ in $(seq "$n"); do cat "$work/page.pbm" >>"$pbm"; done
  read -r tiff_kb seconds < <(measure "$build/pdfimgx" tiff -c g4 -o "$work/out.tif" "$pbm")
  written=$(stat -c %s "$work/out.tif")
  rm -f "$work/out.tif"
  strace -qq -f -e trace=openat,open,creat,close,dup,dup2,dup3 -o "$work/trace.txt" \
    "$build/pdfimgx" tiff -c g4 -o "$work/out.tif" "$pbm"
  rows+=("$(printf '| %6s | %8s | %8s | %11s | %7.2f | %11s |' "$n" \
    "$(($(stat -c %s "$pbm") / 1000000)) MB" "$((written / 1000)) kB" "$tiff_kb" "$seconds" \
    "$(most_open "$work/trace.txt")")")
  rm -f "$work/out.tif" "$pbm"
done

echo "| pages  | input    | output   | tiff KiB    | seconds | descriptors |"
echo "|--------|----------|----------|-------------|---------|-------------|"
printf '%s\n' "${rows[@]}"
echo
echo "tiff KiB: peak resident memory of pdfimgx tiff -c g4 (GNU time). descriptors: the"
echo "most it held open at once besides standard input, output and error (strace)."

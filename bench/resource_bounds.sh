#!/usr/bin/env bash
# Peak memory and open descriptors of an extraction as the input grows: PDFs
# of 10 MB, 100 MB and 1 GB (JPEG pages from pdfimgx_mkpdf, which writes the
# file as it makes it) are extracted by the pdfimgx command under GNU time, and
# by pdfimgx_resources, which counts the descriptors open at each image from
# the progress callback. Both must stay flat while the input grows 100-fold.
#
#   bench/resource_bounds.sh [MEGABYTES...]     (default: 10 100 1000)
#
# Uses the Release build in build/ (BUILD=DIR for another), building what it
# needs; the files go to a temporary directory under $TMPDIR, removed at the
# end (the largest case needs twice its size in free space).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD:-$root/build}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10 100 1000)

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j4 --target pdfimgx_cli pdfimgx_mkpdf pdfimgx_resources >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/pdfimgx-resources-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/out"

# "KIB SECONDS": peak resident memory and elapsed time of a command, from GNU time.
measure() {
  /usr/bin/time -f '%M %e' -o "$work/time.txt" "$@" >/dev/null
  cat "$work/time.txt"
}

rows=()
for mb in "${sizes[@]}"; do
  pdf="$work/in.pdf"
  read -r make_kb _ < <(measure "$build/tools/pdfimgx_mkpdf" corpus "$pdf" --megabytes "$mb")
  bytes=$(stat -c %s "$pdf")

  read -r cli_kb seconds < <(measure "$build/pdfimgx" extract -q -o "$work/out/doc" "$pdf")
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

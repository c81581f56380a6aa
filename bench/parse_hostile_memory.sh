#!/usr/bin/env bash
# Peak memory and time of the structured engine on small PDFs made to ask for
# much memory (pdfimgx_mkpdf bomb), against pdfimages -all / -list:
#   content  a 4 KB PDF whose page content inflates to 2 GiB of spaces
#   name     one 1 GiB name token in a 1 MB content stream
#   icc      an 8 KB ICC profile stream that inflates to 4 GiB
#   inline   a page of 400,000 inline images
#   uses     a page that draws one image 1,000,000 times (extract --unique)
# Every command runs under prlimit --as=$BOUND (default 9 GB), so that an
# older build that holds what the streams inflate to fails instead of taking
# the machine's memory; one run each (the figures do not vary by more than a
# few per cent).
#
# usage: bench/parse_hostile_memory.sh [BUILD_DIR] [WORK] [OTHER_PDFIMGX]
#   OTHER_PDFIMGX: another build's pdfimgx, measured beside this one ("before")
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=${2:-${TMPDIR:-/tmp}/pdfimgx-hostile-bench}
other=${3:-}
bound=${BOUND:-9000000000}
# shellcheck source=bench/common.sh
source "$root/bench/common.sh"
need_tools prlimit /usr/bin/time pdfimages "$build/pdfimgx" "$build/tools/pdfimgx_mkpdf"
mkdir -p "$work"
cd "$work"

for kind in content name icc inline uses; do
  [ -f "$kind.pdf" ] || "$build/tools/pdfimgx_mkpdf" bomb "$kind" "$kind.pdf"
done
ls -l ./*.pdf

# Prints "LABEL seconds peak-MB exit" for a command run under the bound, its
# outputs in a fresh out/.
measure() {
  local label=$1
  shift
  rm -rf out && mkdir out
  local line
  line=$(prlimit --as="$bound" /usr/bin/time -f '%e %M %x' "$@" 2>&1 >/dev/null | tail -1)
  read -r seconds kb status <<<"$line"
  printf '%-34s %8s s %9.1f MB  exit %s\n' "$label" "$seconds" "$(echo "$kb / 1024" | bc -l)" \
    "$status"
}

echo
for kind in content name icc inline uses; do
  options=()
  [ "$kind" = uses ] && options=(--unique)
  for pdfimgx in "$build/pdfimgx" ${other:+"$other"}; do
    who=this
    [ "$pdfimgx" = "$other" ] && who=other
    measure "$kind: $who extract --parse" "$pdfimgx" extract --parse -q "${options[@]}" -o out/ \
      "$kind.pdf"
    measure "$kind: $who list --parse" "$pdfimgx" list --parse "$kind.pdf"
  done
  measure "$kind: pdfimages -all" pdfimages -all "$kind.pdf" out/x
  measure "$kind: pdfimages -list" pdfimages -list "$kind.pdf"
done
rm -rf out

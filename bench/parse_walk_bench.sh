#!/usr/bin/env bash
# The structured engine's open + walk on large PDFs of real producers, timed
# against qpdf alone (qpdf --show-npages: its open and page tree; qpdf
# --show-pages --with-images: the same with every page's images read) and
# pdfimages -list, and its peak memory, with the memory of piping every
# image's data for images of growing size.
#
# Corpora (made once in WORK, kept for later runs):
#   jpeg            img2pdf of 200 photo-like 2048 x 1536 JPEG files (about 150 MB)
#   jpeg-objstm     the same rewritten by qpdf --object-streams=generate
#   g4-img2pdf      img2pdf of 1000 A4 300-dpi Group 4 pages (one multi-page TIFF
#                   written by pdfimgx tiff -c g4)
#   g4-tiff2pdf     tiff2pdf of the same TIFF (indirect /Length)
#   g4-100          img2pdf of its first 100 pages (memory against page count)
#   gray-1mb, gray-64mb, gray-256mb   one 8-bit gray image of 1, 64, 256 MB,
#                   compressed by qpdf (Flate)
#
# usage: bench/parse_walk_bench.sh [BUILD_DIR] [WORK]   (defaults: build, /tmp/pdfimgx-parse-bench)
# RUNS (10) timed runs, MEMRUNS (5) runs of GNU time per figure.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=${2:-${TMPDIR:-/tmp}/pdfimgx-parse-bench}
runs=${RUNS:-10}
memruns=${MEMRUNS:-5}
bench=$build/bench/parse_walk_bench
# shellcheck source=bench/common.sh
source "$root/bench/common.sh"
need_tools hyperfine /usr/bin/time img2pdf tiff2pdf qpdf pdfimages "$bench" "$build/pdfimgx"
mkdir -p "$work"
cd "$work"

if [ ! -f jpeg.pdf ]; then
  mkdir -p jpegs
  "$bench" jpegs jpegs 200 2048 1536
  img2pdf jpegs/*.jpg -o jpeg.pdf
  rm -rf jpegs
fi
[ -f jpeg-objstm.pdf ] || qpdf --object-streams=generate jpeg.pdf jpeg-objstm.pdf
if [ ! -f g4.tif ]; then
  # Ten distinct text pages, each used 100 times: 1000 pages.
  mkdir -p pbms
  "$bench" pbms pbms 10 2480 3508
  pages=()
  for i in $(seq 0 999); do pages+=("pbms/p$(printf %04d $((i % 10))).pbm"); done
  "$build/pdfimgx" tiff -c g4 -r 300 -o g4.tif "${pages[@]}"
  "$build/pdfimgx" tiff -c g4 -r 300 -o g4-100.tif "${pages[@]:0:100}"
  rm -rf pbms
fi
[ -f g4-img2pdf.pdf ] || img2pdf g4.tif -o g4-img2pdf.pdf
[ -f g4-tiff2pdf.pdf ] || tiff2pdf -o g4-tiff2pdf.pdf g4.tif
[ -f g4-100.pdf ] || img2pdf g4-100.tif -o g4-100.pdf
for size in 1:1024:1024 64:8192:8192 256:16384:16384; do
  IFS=: read -r mb w h <<<"$size"
  if [ ! -f "gray-${mb}mb.pdf" ]; then
    "$bench" gray raw.pdf "$w" "$h"
    qpdf raw.pdf "gray-${mb}mb.pdf"
    rm -f raw.pdf
  fi
done
ls -l ./*.pdf

# Peak resident size (KB) of a command run here: the median of MEMRUNS runs.
peak_here() {
  for _ in $(seq "$memruns"); do
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
  done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

echo
echo "== open + walk; qpdf alone: pages, pages with images; pdfimages -list (medians of $runs runs)"
for pdf in jpeg jpeg-objstm g4-img2pdf g4-tiff2pdf; do
  hyperfine -N --warmup 2 --runs "$runs" --export-json "$pdf.json" \
    -n walk "$bench walk $pdf.pdf" \
    -n qpdf "qpdf --show-npages $pdf.pdf" \
    -n qpdf-images "qpdf --show-pages --with-images $pdf.pdf" \
    -n pdfimages "pdfimages -list $pdf.pdf" >/dev/null 2>&1
  python3 - "$pdf" <<'EOF'
import json, sys
name = sys.argv[1]
r = {x["command"]: x for x in json.load(open(name + ".json"))["results"]}
w, q, qi, p = (r[k]["median"] * 1000 for k in ("walk", "qpdf", "qpdf-images", "pdfimages"))
print(f"{name:12s} walk {w:6.1f} ms | qpdf pages {q:6.1f} ms ({w/q:4.2f}x) | "
      f"qpdf pages+images {qi:6.1f} ms ({w/qi:4.2f}x) | pdfimages -list {p:6.1f} ms ({w/p:4.2f}x)")
EOF
done

echo
echo "== peak memory (KB, median of $memruns): walk, and walk + every image's data"
for pdf in jpeg jpeg-objstm g4-100 g4-img2pdf g4-tiff2pdf gray-1mb gray-64mb gray-256mb; do
  printf '%-12s walk %8s   pipe %8s   qpdf alone %8s\n' "$pdf" \
    "$(peak_here "$bench" walk "$pdf.pdf")" "$(peak_here "$bench" pipe "$pdf.pdf")" \
    "$(peak_here qpdf --show-npages "$pdf.pdf")"
done

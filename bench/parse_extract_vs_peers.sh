#!/usr/bin/env bash
# The structured engine's extraction, `pdfimgx extract --parse`, against
# `pdfimages -all` and `mutool extract`, with `cp` of the PDF as the floor:
# side by side in one hyperfine run per corpus and output place (medians),
# the outputs on tmpfs and on disk, and the peak resident size of each (GNU
# time, medians); then the engine's peak memory for PDFs of one image of
# 10 MB, 100 MB and 1 GB, copied (JPEG) and decoded and written as PNG.
#
# Corpora (made once in WORK with real producers, kept for later runs):
#   jpeg          img2pdf of 200 photo-like 2048 x 1536 JPEG files, linearized
#                 by qpdf (first page's objects first: out-of-order numbers)
#   jpeg-objstm   the same rewritten by qpdf --object-streams=generate
#   g4-img2pdf    img2pdf of 1000 A4 300-dpi Group 4 pages (one multi-page TIFF
#                 written by pdfimgx tiff -c g4): /DecodeParms a one-element array
#   g4-tiff2pdf   tiff2pdf of the same TIFF (indirect /Length)
#   dct-10mb, dct-100mb, dct-1gb     one DCT image of that many bytes
#   gray-10mb, gray-100mb, gray-1gb  one 8-bit gray image of that many
#                 samples, Flate-compressed by qpdf
#
# usage: bench/parse_extract_vs_peers.sh [BUILD_DIR] [WORK]
#   (defaults: build, ${TMPDIR:-/tmp}/pdfimgx-extract-bench)
# RUNS (10) timed runs, MEMRUNS (5) runs of GNU time per figure; TMPFS
# (/dev/shm) and DISK (/var/tmp) hold the outputs; MUTOOL_G4=1 also times
# mutool on the Group 4 corpora (it decodes every page: about 110 s a run).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=${2:-${TMPDIR:-/tmp}/pdfimgx-extract-bench}
runs=${RUNS:-10}
memruns=${MEMRUNS:-5}
tmpfs=${TMPFS:-/dev/shm}
disk=${DISK:-/var/tmp}
bench=$build/bench/parse_walk_bench
pdfimgx=$build/pdfimgx
# shellcheck source=bench/common.sh
source "$root/bench/common.sh"
need_tools hyperfine /usr/bin/time img2pdf tiff2pdf qpdf pdfimages mutool python3 "$bench" \
  "$pdfimgx"
mkdir -p "$work"
cd "$work"

if [ ! -f jpeg.pdf ]; then
  mkdir -p jpegs
  "$bench" jpegs jpegs 200 2048 1536
  img2pdf jpegs/*.jpg -o jpeg-plain.pdf
  qpdf --linearize jpeg-plain.pdf jpeg.pdf
  rm -rf jpegs jpeg-plain.pdf
fi
[ -f jpeg-objstm.pdf ] || qpdf --object-streams=generate jpeg.pdf jpeg-objstm.pdf
if [ ! -f g4.tif ]; then
  # Ten distinct text pages, each used 100 times: 1000 pages.
  mkdir -p pbms
  "$bench" pbms pbms 10 2480 3508
  pages=()
  for i in $(seq 0 999); do pages+=("pbms/p$(printf %04d $((i % 10))).pbm"); done
  "$pdfimgx" tiff -c g4 -r 300 -o g4.tif "${pages[@]}"
  rm -rf pbms
fi
[ -f g4-img2pdf.pdf ] || img2pdf g4.tif -o g4-img2pdf.pdf
[ -f g4-tiff2pdf.pdf ] || tiff2pdf -o g4-tiff2pdf.pdf g4.tif
# label:bytes:side (a gray image of side x side samples)
for size in 10mb:10000000:3163 100mb:100000000:10000 1gb:1000000000:31623; do
  IFS=: read -r label bytes side <<<"$size"
  [ -f "dct-$label.pdf" ] || "$bench" dct "dct-$label.pdf" "$bytes"
  if [ ! -f "gray-$label.pdf" ]; then
    "$bench" gray raw.pdf "$side" "$side"
    qpdf raw.pdf "gray-$label.pdf"
    rm -f raw.pdf
  fi
done
ls -l ./*.pdf


results=$work/results
rm -rf "$results"
mkdir -p "$results"
for place in tmpfs disk; do
  base=$([ "$place" = tmpfs ] && echo "$tmpfs" || echo "$disk")
  out=$(mktemp -d "$base/pdfimgx-extract-out-XXXXXX")
  for pdf in jpeg jpeg-objstm g4-img2pdf g4-tiff2pdf; do
    names=(pdfimgx pdfimages cp)
    commands=("$pdfimgx extract --parse -q -o $out/x $work/$pdf.pdf"
      "pdfimages -all $work/$pdf.pdf $out/p"
      "cp $work/$pdf.pdf $out/copy.pdf")
    if [[ "$pdf" == jpeg* || "${MUTOOL_G4:-0}" = 1 ]]; then
      names+=(mutool)
      commands+=("cd $out && mutool extract $work/$pdf.pdf")
    fi
    args=()
    for i in "${!names[@]}"; do
      args+=(-n "${names[$i]}" "${commands[$i]}")
    done
    hyperfine -i --style basic --warmup 2 --runs "$runs" \
      --prepare "find $out -mindepth 1 -delete" \
      --export-json "$results/$pdf-$place.json" "${args[@]}" >/dev/null 2>&1
    for i in "${!names[@]}"; do
      # shellcheck disable=SC2086  # the commands are word lists
      if [ "${names[$i]}" = mutool ]; then
        kb=$(peak "$out" mutool extract "$work/$pdf.pdf")
      else
        kb=$(peak "$out" ${commands[$i]})
      fi
      echo "${names[$i]} $kb" >>"$results/$pdf-$place.peak"
    done
  done
  rm -rf "$out"
done

out=$(mktemp -d "$tmpfs/pdfimgx-extract-out-XXXXXX")
for pdf in dct-10mb dct-100mb dct-1gb gray-10mb gray-100mb gray-1gb; do
  {
    echo "pdfimgx $(peak "$out" "$pdfimgx" extract --parse -q -o "$out/x" "$work/$pdf.pdf")"
    echo "pdfimages $(peak "$out" pdfimages -all "$work/$pdf.pdf" "$out/p")"
  } >"$results/$pdf.peak"
done
rm -rf "$out"

python3 - "$results" <<'PY'
import json, os, sys
results = sys.argv[1]
def peaks(name):
    return {k: int(v) / 1024 for k, v in (l.split() for l in open(os.path.join(results, name + ".peak")))}
print(f"{'corpus':<13}{'place':<7}{'pdfimgx':>9}{'pdfimages':>11}{'mutool':>9}{'cp':>8}   "
      f"{'x mutool':>8}{'x pdfimages':>12}{'x cp':>6}   peak MB: pdfimgx pdfimages mutool")
for pdf in ("jpeg", "jpeg-objstm", "g4-img2pdf", "g4-tiff2pdf"):
    for place in ("tmpfs", "disk"):
        name = f"{pdf}-{place}"
        t = {r["command"]: r["median"] for r in json.load(open(os.path.join(results, name + ".json")))["results"]}
        m = peaks(name)
        ours = t["pdfimgx"]
        mut = t.get("mutool")
        print(f"{pdf:<13}{place:<7}{ours:>8.3f}s{t['pdfimages']:>10.3f}s"
              f"{(f'{mut:.3f}s' if mut else '-'):>9}{t['cp']:>7.3f}s   "
              f"{(f'{ours / mut:.2f}' if mut else '-'):>8}{ours / t['pdfimages']:>12.2f}{ours / t['cp']:>6.1f}   "
              f"{m['pdfimgx']:>14.1f} {m['pdfimages']:>9.1f} {m.get('mutool', 0):>6.1f}")
print()
print("peak MB for one image of growing size: pdfimgx, pdfimages")
for pdf in ("dct-10mb", "dct-100mb", "dct-1gb", "gray-10mb", "gray-100mb", "gray-1gb"):
    m = peaks(pdf)
    print(f"{pdf:<12}{m['pdfimgx']:>8.1f}{m['pdfimages']:>10.1f}")
PY

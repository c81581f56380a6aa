#!/usr/bin/env bash
# The structured engine's PNG output, `pdfimgx extract --parse`, against
# `pdfimages -all` and `mutool extract`, with `cp` of the PDF as the floor:
# side by side in one hyperfine run per corpus (medians), the outputs on
# tmpfs; the peak resident size of each (GNU time, medians) and the bytes
# each one writes. On the img2pdf corpus `--recompress` runs too: what the
# Flate pass-through saves.
#
# Corpora (made once in WORK with real producers, kept for later runs):
#   png-img2pdf   img2pdf of 50 photo-like 1024 x 1024 RGB PNG files written
#                 as libpng's defaults write them (zlib level 6, the filter of
#                 least sum per row): Flate with /Predictor 15, the PNGs'
#                 IDAT data as they were
#   png-cairo     the same rewritten by `pdftocairo -pdf`: Flate without a
#                 predictor, indirect /Length and /Resources
#   palette       img2pdf of 50 chart-like 1024 x 1024 16-colour palette PNGs
#
# usage: bench/parse_png_vs_peers.sh [BUILD_DIR] [WORK]
#   (defaults: build, ${TMPDIR:-/tmp}/pdfimgx-png-bench)
# RUNS (3) timed runs, MEMRUNS (3) runs of GNU time per figure; TMPFS
# (/dev/shm) holds the outputs.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=${2:-${TMPDIR:-/tmp}/pdfimgx-png-bench}
runs=${RUNS:-3}
memruns=${MEMRUNS:-3}
tmpfs=${TMPFS:-/dev/shm}
bench=$build/bench/parse_walk_bench
pdfimgx=$build/pdfimgx
# shellcheck source=bench/common.sh
source "$root/bench/common.sh"
need_tools hyperfine /usr/bin/time img2pdf pdftocairo pdfimages mutool python3 "$bench" \
  "$pdfimgx"
mkdir -p "$work"
cd "$work"

if [ ! -f png-img2pdf.pdf ]; then
  mkdir -p pngs
  "$bench" pngs pngs 50 1024 1024
  img2pdf pngs/*.png -o png-img2pdf.pdf
  rm -rf pngs
fi
[ -f png-cairo.pdf ] || pdftocairo -pdf png-img2pdf.pdf png-cairo.pdf
if [ ! -f palette.pdf ]; then
  mkdir -p palettes
  "$bench" palettes palettes 50 1024 1024
  img2pdf palettes/*.png -o palette.pdf
  rm -rf palettes
fi
ls -l ./*.pdf


results=$work/results
rm -rf "$results"
mkdir -p "$results"
out=$(mktemp -d "$tmpfs/pdfimgx-png-out-XXXXXX")
for pdf in png-img2pdf png-cairo palette; do
  names=(pdfimgx pdfimages mutool cp)
  commands=("$pdfimgx extract --parse -q -o $out/x $work/$pdf.pdf"
    "pdfimages -all $work/$pdf.pdf $out/p"
    "mutool extract $work/$pdf.pdf"
    "cp $work/$pdf.pdf $out/copy.pdf")
  if [ "$pdf" = png-img2pdf ]; then
    names+=(pdfimgx-recompress)
    commands+=("$pdfimgx extract --parse --recompress -q -o $out/x $work/$pdf.pdf")
  fi
  args=()
  for i in "${!names[@]}"; do
    if [ "${names[$i]}" = mutool ]; then
      args+=(-n mutool "cd $out && ${commands[$i]}")
    else
      args+=(-n "${names[$i]}" "${commands[$i]}")
    fi
  done
  hyperfine -i --style basic --warmup 1 --runs "$runs" \
    --prepare "find $out -mindepth 1 -delete" \
    --export-json "$results/$pdf.json" "${args[@]}" >/dev/null 2>&1
  for i in "${!names[@]}"; do
    # shellcheck disable=SC2086  # the commands are word lists
    kb=$(peak "$out" ${commands[$i]})
    bytes=$(du -sb "$out" | cut -f1)
    echo "${names[$i]} $kb $bytes" >>"$results/$pdf.peak"
  done
done
rm -rf "$out"

python3 - "$results" <<'PY'
import json, os, sys
results = sys.argv[1]
print(f"{'corpus':<13}{'command':<20}{'median s':>10}{'x mutool':>10}{'x pdfimages':>13}"
      f"{'x cp':>8}{'peak MB':>9}{'out MB':>9}{'x mutool':>10}")
for pdf in ("png-img2pdf", "png-cairo", "palette"):
    t = {r["command"]: r["median"] for r in json.load(open(os.path.join(results, pdf + ".json")))["results"]}
    m = {}
    for line in open(os.path.join(results, pdf + ".peak")):
        name, kb, size = line.split()
        m[name] = (int(kb) / 1024, int(size) / 1e6)
    for name, s in t.items():
        mb, size = m[name]
        print(f"{pdf:<13}{name:<20}{s:>10.3f}{s / t['mutool']:>10.3f}{s / t['pdfimages']:>13.3f}"
              f"{s / t['cp']:>8.1f}{mb:>9.1f}{size:>9.1f}{size / m['mutool'][1]:>10.3f}")
PY

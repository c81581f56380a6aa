#!/usr/bin/env bash
# Times the byte scan (`pdfimgx extract --scan`) against `pdfimages -all`,
# `mutool extract` and `cp` of the same bytes, side by side in one run, on a generated PDF of 200 JPEG
# pages (about 160 MB), and measures the peak memory of each. Prints medians,
# ratios and peak resident sizes; pdfimgx's peak is also shown for a PDF a
# tenth the size, to show that it does not grow with the PDF. pdfimgx is also
# timed on the same PDF with its page tree written "/Pages /Kids" (a space, as
# most PDFs write it), where the page-tree key is not found and its backward
# search runs over the whole file.
#
# usage: bench/extract_vs_peers.sh [BUILD_DIR]    (default: build; RUNS=10)
# Needs: a Release build (build/pdfimgx, build/tools/pdfimgx_mkpdf), hyperfine,
# GNU time, poppler-utils, mupdf-tools, python3.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${RUNS:-10}
for tool in hyperfine /usr/bin/time pdfimages mutool python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (run scripts/setup)" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/pdfimgx-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/out"
corpus=$work/corpus.pdf
small=$work/small.pdf
"$build/tools/pdfimgx_mkpdf" corpus "$corpus" --pages 200 --width 1600 --height 1200 --quality 93
"$build/tools/pdfimgx_mkpdf" corpus "$small" --pages 20 --width 1600 --height 1200 --quality 93
# The same bytes with a space for the CR between /Pages and /Kids: the length
# does not change, so the cross-reference table stays right.
spaced=$work/spaced.pdf
python3 - "$corpus" "$spaced" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(data.replace(b"/Pages\r/Kids", b"/Pages /Kids"))
PY
echo "corpus: 200 JPEG pages, $(( $(stat -c %s "$corpus") / 1000000 )) MB"

# Every command writes into out/ (mutool extract writes into the current
# directory), which is emptied before each run.
names=("pdfimgx extract" "pdfimgx, /Pages /Kids" "pdfimages -all" "mutool extract" "cp")
commands=(
  "$build/pdfimgx extract --scan -q -o $work/out/x $corpus"
  "$build/pdfimgx extract --scan -q -o $work/out/x $spaced"
  "pdfimages -all $corpus $work/out/p"
  "mutool extract $corpus"
  "cp $corpus $work/out/copy.pdf"
)
# Without a page count pdfimgx still writes every image, and exits with 1.
status=0
"$build/pdfimgx" extract --scan -q -o "$work/out/x" "$spaced" 2>/dev/null || status=$?
written=$(find "$work/out" -name 'x_page_*.JPG' | wc -l)
if [ "$status" != 1 ] || [ "$written" != 200 ]; then
  echo "pdfimgx on the spaced page tree: exit status $status, $written images" >&2
  exit 1
fi
find "$work/out" -mindepth 1 -delete

args=()
for i in "${!names[@]}"; do
  args+=(-n "${names[$i]}" "${commands[$i]}")
done
(cd "$work/out" && hyperfine -N -i --style basic --warmup 2 --runs "$runs" \
  --prepare "find $work/out -mindepth 1 -delete" \
  --export-json "$work/times.json" "${args[@]}" >/dev/null)

# Peak resident set size: the median of five runs of each command.
peak() {
  local kb=()
  for _ in 1 2 3 4 5; do
    find "$work/out" -mindepth 1 -delete
    # A command that fails still has its peak measured.
    kb+=("$( (cd "$work/out" && { /usr/bin/time -f %M "$@" 2>&1 >/dev/null || true; }) | tail -n 1)")
  done
  printf '%s\n' "${kb[@]}" | sort -n | sed -n 3p
}
: >"$work/peaks"
for i in "${!names[@]}"; do
  # shellcheck disable=SC2086  # the commands are word lists
  echo "${names[$i]}=$(peak ${commands[$i]})" >>"$work/peaks"
done
echo "pdfimgx extract (20 pages)=$(peak "$build/pdfimgx" extract --scan -q -o "$work/out/x" "$small")" \
  >>"$work/peaks"

python3 - "$work/times.json" "$work/peaks" <<'PY'
import json, sys
times = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
peaks = dict(line.rstrip("\n").split("=", 1) for line in open(sys.argv[2]))
ours, cp = times["pdfimgx extract"], times["cp"]
faster_peer = min(times["pdfimages -all"], times["mutool extract"])
print(f"{'command':<28}{'median s':>10}{'x cp':>8}{'peak MB':>10}{'x cp':>8}")
for name in peaks:
    t = times.get(name)
    mb = int(peaks[name]) / 1024
    cols = f"{t:>10.3f}{t / cp:>8.2f}" if t is not None else f"{'':>10}{'':>8}"
    print(f"{name:<28}{cols}{mb:>10.1f}{mb / (int(peaks['cp']) / 1024):>8.2f}")
print(f"pdfimgx is {faster_peer / ours:.2f}x faster than the faster peer "
      f"and takes {ours / cp:.2f}x the time of cp")
PY

#!/usr/bin/env bash
# Times `pdfimgx tiff` against the number of pages: one netpbm file of N tiny
# bilevel images (8 x 1 pixels each) written as an N-page TIFF file, for N =
# 1000, 4000, 16000 and 65535 (the most a TIFF page number counts). Time
# should grow with N, not with N squared: the page and directory lists take
# pages in ascending order at constant cost. Prints the medians (hyperfine,
# RUNS runs), the time per page and each step's ratio to the step before
# (4 for linear growth, 16 for quadratic), and the peak memory of the largest
# run.
#
# usage: bench/tiff_page_count.sh [BUILD_DIR]    (default: build; RUNS=5)
# OUTDIR (default /dev/shm, else a temporary directory) is where the TIFF
# files go. pdfimgx tiff commits the file to the disk once, when the document
# ends (not once a page): on a disk file system that single flush is part of
# the time.
# Needs: a Release build (build/pdfimgx), hyperfine, python3, GNU time.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${RUNS:-5}
for tool in hyperfine python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (run scripts/setup)" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/pdfimgx-bench-XXXXXX")
if [ -z "${OUTDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  out=$(mktemp -d /dev/shm/pdfimgx-bench-XXXXXX)
else
  out=$(mktemp -d "${OUTDIR:-$work}/pdfimgx-bench-XXXXXX")
fi
trap 'rm -rf "$work" "$out"' EXIT

counts=(1000 4000 16000 65535)
for n in "${counts[@]}"; do
  python3 - "$work/pages-$n.pbm" "$n" <<'PY'
import sys
with open(sys.argv[1], "wb") as f:
    f.write(b"P4\n8 1\n\x55" * int(sys.argv[2]))
PY
done

commands=()
for n in "${counts[@]}"; do
  commands+=("$build/pdfimgx tiff -o $out/pages-$n.tif $work/pages-$n.pbm")
done
hyperfine --style basic --runs "$runs" --warmup 1 --export-json "$work/times.json" \
  "${commands[@]}" >/dev/null

python3 - "$work/times.json" "${counts[@]}" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
counts = [int(n) for n in sys.argv[2:]]
print(f"{'pages':>6} {'median':>10} {'per page':>10} {'x previous':>11}")
previous = None
for n, r in zip(counts, results):
    median = r["median"]
    step = f"{median / previous:.2f}" if previous else ""
    print(f"{n:>6} {median:>9.3f}s {median / n * 1e6:>8.1f}us {step:>11}")
    previous = median
PY

if command -v /usr/bin/time >/dev/null; then
  /usr/bin/time -f "peak memory of the 65535-page run: %M KB" \
    "$build/pdfimgx" tiff -o "$out/pages-65535.tif" "$work/pages-65535.pbm"
fi

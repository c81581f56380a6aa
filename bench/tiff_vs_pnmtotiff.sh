#!/usr/bin/env bash
# Times the whole `pdfimgx tiff` command against netpbm's pnmtotiff (which
# codes with libtiff) on the same netpbm files, side by side in one run:
#   Group 4: an A4 300-dpi text-like page, a 1728-wide fax page, and ten A4
#            text pages in one multi-image file (`-c g4` against `-g4`);
#   PackBits: an A4 photo-like gray page (`-c packbits` against `-packbits`);
#   none:     the same gray page uncompressed, against pnmtotiff -none.
# Both commands read the input file and write a TIFF file into OUTDIR. Prints
# the medians and the ratio pnmtotiff / pdfimgx for each input, and checks
# that the two TIFF files decode to the same pixels.
#
# usage: bench/tiff_vs_pnmtotiff.sh [BUILD_DIR]    (default: build; RUNS=15)
# OUTDIR (default /dev/shm, else a temporary directory) is where the TIFF
# files go. pdfimgx commits each page to the disk when it ends it: on a disk
# file system that flush, not the coding, decides the time.
# Needs: a Release build (build/pdfimgx, build/tools/pdfimgx_mkpnm),
# hyperfine, netpbm (pnmtotiff, tifftopnm), python3.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${RUNS:-15}
for tool in hyperfine pnmtotiff tifftopnm python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (run scripts/setup)" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/pdfimgx-bench-XXXXXX")
if [ -z "${OUTDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  out=$(mktemp -d /dev/shm/pdfimgx-bench-XXXXXX)
else
  out=$(mktemp -d "${OUTDIR:-$work}/pdfimgx-bench-XXXXXX")
fi
trap 'rm -rf "$work" "$out"' EXIT

mkpnm=$build/tools/pdfimgx_mkpnm
"$mkpnm" text-pbm "$work/text-a4.pbm" 2480 3508 15 32
"$mkpnm" text-pbm "$work/fax.pbm" 1728 2287 12 22
for seed in 1 2 3 4 5 6 7 8 9 10; do
  "$mkpnm" text-pbm "$work/page-$seed.pbm" 2480 3508 "$seed" 32
  cat "$work/page-$seed.pbm" >>"$work/ten-a4.pbm"
done
"$mkpnm" photo-pgm "$work/photo-a4.pgm" 2480 3508 1
echo "output directory: $(df -T "$out" | awk 'NR == 2 { print $2 }') ($out)"

# name, input, pdfimgx compression, pnmtotiff compression
cases=(
  "G4 A4 text page|text-a4.pbm|g4|-g4"
  "G4 1728-wide fax page|fax.pbm|g4|-g4"
  "G4 ten A4 text pages|ten-a4.pbm|g4|-g4"
  "PackBits A4 photo-like gray|photo-a4.pgm|packbits|-packbits"
  "none A4 photo-like gray|photo-a4.pgm|none|-none"
)
args=()
for entry in "${cases[@]}"; do
  IFS='|' read -r name input ours theirs <<<"$entry"
  args+=(-n "pdfimgx: $name"
         "$build/pdfimgx tiff -c $ours -o $out/ours.tif $work/$input"
         -n "pnmtotiff: $name"
         "pnmtotiff $theirs -xresolution 300 -yresolution 300 -output=$out/theirs.tif $work/$input")
done
# pnmtotiff -output does not truncate a file already there: every run starts
# without the outputs.
hyperfine -N --style basic --warmup 2 --runs "$runs" --export-json "$work/times.json" \
  --prepare "rm -f $out/ours.tif $out/theirs.tif" "${args[@]}" >/dev/null

# The same pixels: both files of each case decoded by netpbm's tifftopnm.
for entry in "${cases[@]}"; do
  IFS='|' read -r name input ours theirs <<<"$entry"
  rm -f "$out/ours.tif" "$out/theirs.tif"
  "$build/pdfimgx" tiff -c "$ours" -o "$out/ours.tif" "$work/$input"
  pnmtotiff "$theirs" -output="$out/theirs.tif" "$work/$input"
  if ! cmp -s <(tifftopnm "$out/ours.tif" 2>/dev/null) <(tifftopnm "$out/theirs.tif" 2>/dev/null); then
    echo "pixels differ: $name" >&2
    exit 1
  fi
  echo "$name=$(stat -c %s "$out/ours.tif") $(stat -c %s "$out/theirs.tif") $(stat -c %s "$work/$input")" \
    >>"$work/sizes"
done

python3 - "$work/times.json" "$work/sizes" <<'PY'
import json, sys
times = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
sizes = dict(line.rstrip("\n").split("=", 1) for line in open(sys.argv[2]))
print(f"{'input':<30}{'pdfimgx ms':>12}{'pnmtotiff ms':>14}{'ratio':>8}"
      f"{'MB/s ours':>11}{'out KB ours/theirs':>21}")
for name, size in sizes.items():
    ours, theirs = times[f"pdfimgx: {name}"], times[f"pnmtotiff: {name}"]
    out_ours, out_theirs, raw = (int(v) for v in size.split())
    print(f"{name:<30}{ours * 1e3:>12.1f}{theirs * 1e3:>14.1f}{theirs / ours:>7.2f}x"
          f"{raw / ours / 1e6:>11.0f}{out_ours / 1e3:>11.1f} / {out_theirs / 1e3:.1f}")
PY

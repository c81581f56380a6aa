#!/usr/bin/env bash
# Throughput of batches: `pdfimgx extract --parse --jobs N` over a list of PDFs
# against `parallel -j N pdfimages -all` and `xargs -P N mutool extract` at the
# same N, side by side in one hyperfine run per N (medians), for N = 1, 2, 4, 8
# and the CPU count. Two corpora, made here with real producers: 1000 small
# PDFs (img2pdf, 1 to 5 JPEG pages each) and 20 large ones (img2pdf of PNG
# pages rewritten by pdftocairo, so that their Flate images have no predictor
# and every pixel is deflated again: the CPU-bound case). Prints seconds, PDFs
# per second, MB per second of PDF and the ratio to the faster peer, and the
# parallel efficiency of pdfimgx (time at 1 / (N x time at N)).
#
# usage: bench/batch_vs_peers.sh [BUILD_DIR]    (default: build; RUNS=5,
#        JOBS="1 2 4 8 CPUS", CORPORA="small large")
# Needs: a Release build, hyperfine, GNU parallel, poppler-utils, mupdf-tools,
# Debian's python3 with img2pdf and PIL (scripts/setup installs them).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${RUNS:-5}
cpus=$(nproc)
jobs_list=${JOBS:-"1 2 4 8 $cpus"}
corpora=${CORPORA:-"small large"}
for tool in hyperfine parallel pdfimages mutool pdftocairo /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (run scripts/setup)" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/pdfimgx-batch-XXXXXX")
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work" <<'PY'
import io, os, random, subprocess, sys
import img2pdf
from PIL import Image, ImageDraw, ImageFilter

work = sys.argv[1]
rng = random.Random(7)

def photo(width, height, seed):
    r = random.Random(seed)
    im = Image.effect_noise((width, height), 40).convert("RGB")
    draw = ImageDraw.Draw(im)
    for _ in range(12):
        x0, y0 = r.randrange(width), r.randrange(height)
        draw.ellipse([x0, y0, x0 + r.randrange(50, width // 2), y0 + r.randrange(50, height // 2)],
                     fill=tuple(r.randrange(256) for _ in range(3)))
    return im.filter(ImageFilter.GaussianBlur(2))

def encoded(im, fmt, **options):
    out = io.BytesIO()
    im.save(out, fmt, **options)
    return out.getvalue()

# 1000 small PDFs of 1 to 5 JPEG pages, from a pool of 40 pictures.
jpegs = [encoded(photo(800, 600, i), "JPEG", quality=85) for i in range(40)]
os.makedirs(os.path.join(work, "small"))
with open(os.path.join(work, "small.list"), "w") as listing:
    for i in range(1000):
        pages = [jpegs[rng.randrange(len(jpegs))] for _ in range(rng.randint(1, 5))]
        path = os.path.join(work, "small", "doc%04d.pdf" % i)
        with open(path, "wb") as f:
            f.write(img2pdf.convert(pages))
        listing.write(path + "\n")

# 20 large PDFs of 4 PNG pages of 1024 x 1024, rewritten by pdftocairo.
pngs = [encoded(photo(1024, 1024, 100 + i), "PNG") for i in range(8)]
os.makedirs(os.path.join(work, "large"))
with open(os.path.join(work, "large.list"), "w") as listing:
    for i in range(20):
        raw = os.path.join(work, "large", "raw%02d.pdf" % i)
        with open(raw, "wb") as f:
            f.write(img2pdf.convert([pngs[(i + k) % len(pngs)] for k in range(4)]))
        path = os.path.join(work, "large", "doc%02d.pdf" % i)
        subprocess.run(["pdftocairo", "-pdf", raw, path], check=True)
        os.remove(raw)
        listing.write(path + "\n")
PY

mb() { du -sm "$1" | cut -f1; }
printf '%-6s %-5s %-9s %10s %10s %10s %9s %9s\n' corpus N command seconds "PDFs/s" "MB/s" "x faster" efficiency
for corpus in $corpora; do
  list=$work/$corpus.list
  count=$(wc -l < "$list")
  size=$(mb "$work/$corpus")
  base1=""
  for n in $jobs_list; do
    out=$work/out
    json=$work/$corpus-$n.json
    hyperfine --runs "$runs" --warmup 1 --style none --export-json "$json" \
      --prepare "rm -rf $out && mkdir -p $out" \
      -n pdfimgx "$build/pdfimgx extract --parse --jobs $n --files-from $list -o $out -q" \
      -n pdfimages "parallel -j $n pdfimages -all {} $out/{#} :::: $list" \
      -n mutool "cd $out && xargs -P $n -I{} sh -c 'mkdir -p \"\$(basename {})\" && cd \"\$(basename {})\" && mutool extract {} >/dev/null' < $list" \
      >/dev/null
    /usr/bin/python3 - "$json" "$corpus" "$n" "$count" "$size" "${base1:-0}" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
corpus, n, count, size, base1 = sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6])
med = {r["command"]: r["median"] for r in data["results"]}
peer = min(med["pdfimages"], med["mutool"])
for name, t in med.items():
    faster = "%.2f" % (peer / t) if name == "pdfimgx" else ""
    eff = ""
    if name == "pdfimgx" and base1 > 0:
        eff = "%.0f%%" % (100 * base1 / (n * t))
    print("%-6s %-5d %-9s %10.3f %10.1f %10.1f %9s %9s" % (corpus, n, name, t, count / t, size / t, faster, eff))
PY
    if [ -z "$base1" ]; then
      base1=$(/usr/bin/python3 -c 'import json,sys; print([r["median"] for r in json.load(open(sys.argv[1]))["results"] if r["command"]=="pdfimgx"][0])' "$json")
    fi
  done
done

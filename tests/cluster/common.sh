# shellcheck shell=bash
# What the batch-driver tests share; sourced by them (bash).
#
#   need PROGRAM...          skip the test (exit 77) when one is missing, or
#                            fail it when PDFIMGX_REQUIRE_ORACLES is ON
#   make_base                a temporary directory ($tmp, removed on exit) and
#                            in it the batch's folder $base, whose name holds a
#                            space, a quote and Slurm's %a
#   make_corpus MKPDF        the corpus and its lists (list.nul, list.txt) in $base
#   single_run PDFIMGX LIST SEP DIR MANIFEST
#                            the batch in one pdfimgx process; its exit status
#                            in $single_status
#   no_injection             fails when a file name was run as a command
#   fail MESSAGE...          fails the test
#   batch_failed WORK MESSAGE...
#                            fails the test, showing first what the batch's
#                            chunks logged (a chunk that died on another
#                            machine leaves its reason only there)
#   elapsed START            seconds since START (an $EPOCHREALTIME)

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck disable=SC2034  # read by the tests that source this file
drivers=$(cd "$here/../../scripts/cluster" && pwd)

need() {
  local program
  for program in "$@"; do
    if ! command -v "$program" >/dev/null 2>&1; then
      missing "$program"
    fi
  done
}

missing() {
  if [ "${PDFIMGX_REQUIRE_ORACLES:-0}" = 1 ] || [ "${PDFIMGX_REQUIRE_ORACLES:-}" = ON ]; then
    echo "FAIL: $1 missing: run scripts/setup" >&2
    exit 1
  fi
  echo "SKIP: $1 missing (run scripts/setup)" >&2
  exit 77
}

need_corpus_producers() {
  need tiff2pdf
  if ! /usr/bin/python3 -c 'import img2pdf, PIL' 2>/dev/null; then
    missing "img2pdf (Debian's python3-img2pdf)"
  fi
}

cleanups=()
on_exit() {
  local status=$? i
  trap - EXIT INT TERM
  for ((i = ${#cleanups[@]} - 1; i >= 0; i--)); do
    "${cleanups[i]}" || true
  done
  if [ -n "${tmp:-}" ] && [ -d "$tmp" ]; then
    if [ "$status" -ne 0 ] && [ -n "${PDFIMGX_KEEP_TEST_FILES:-}" ]; then
      echo "kept $tmp" >&2
    else
      rm -rf -- "$tmp"
    fi
  fi
  exit "$status"
}

make_base() {
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/pdfimgx-cluster.XXXXXX")
  trap on_exit EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  base="$tmp/batch %a 'of' \"PDFs\""
  mkdir -p -- "$base"
}

make_corpus() {
  (cd -- "$base" && /usr/bin/python3 "$here/make-corpus" . "$1")
}

# shellcheck disable=SC2034  # single_status is read by the tests after the call
single_run() {
  local pdfimgx=$1 list=$2 separator=$3 dir=$4 manifest=$5
  local flags=()
  if [ "$separator" = nul ]; then
    flags=(-0)
  fi
  single_status=0
  (cd -- "$base" && "$pdfimgx" extract "${flags[@]}" --files-from "$list" --manifest "$manifest" \
    -o "$dir" >/dev/null 2>"$manifest.log") || single_status=$?
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

batch_failed() {
  local work=$1 log
  shift
  if [ -f "$work/joblog" ]; then
    echo "--- $work/joblog" >&2
    cat -- "$work/joblog" >&2
  fi
  for log in "$work"/logs/*; do
    [ -f "$log" ] || continue
    echo "--- $log (last lines)" >&2
    tail -n 5 -- "$log" >&2
  done
  fail "$@"
}

no_injection() {
  local found
  found=$(find "$tmp" "$PWD" -maxdepth 3 -name 'PWNED*' 2>/dev/null | head -1) || true
  if [ -n "$found" ]; then
    fail "a file name was run as a command: $found"
  fi
}

elapsed() {
  awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }'
}

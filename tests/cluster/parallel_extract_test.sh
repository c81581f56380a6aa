#!/usr/bin/env bash
# parallel-extract against GNU parallel, over a corpus of a few hundred PDFs,
# each run compared with one pdfimgx process over the same list:
#   - on this machine (-S :), the list (one a line) on standard input;
#   - on two "machines" reached through a stand-in for ssh (fake-ssh, which
#     gives the remote command line to a shell as sshd does), a NUL list;
#   - that batch with two chunks lost part-way, resumed by running the driver
#     again, which runs only those chunks;
#   - a machine that cannot be reached;
# and a driver that refuses the options it sets itself, and a work directory
# of another list.
#
#   parallel_extract_test.sh PDFIMGX MKPDF
set -euo pipefail
pdfimgx=$1
mkpdf=$2
# shellcheck source=tests/cluster/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

need parallel python3
need_corpus_producers

make_base
export PARALLEL_HOME="$tmp/parallel-home"
mkdir "$PARALLEL_HOME"
export FAKE_SSH_LOG="$tmp/ssh.log"
: >"$FAKE_SSH_LOG"

start=$EPOCHREALTIME
make_corpus "$mkpdf"
echo "corpus made in $(elapsed "$start") s"
single_run "$pdfimgx" list.txt line out-single-lines single-lines.jsonl
lines_status=$single_status
start=$EPOCHREALTIME
single_run "$pdfimgx" list.nul nul out-single single.jsonl
echo "single process: status $single_status in $(elapsed "$start") s"

compare() {
  (cd -- "$base" && "$here/compare-runs" "$@") || fail "parallel-extract's outcome differs: $*"
}

# This machine, the list on standard input.
start=$EPOCHREALTIME
status=0
(cd -- "$base" && "$drivers/parallel-extract" --files-from - -o out-local --chunks 6 -S : \
  --jobs-per-host 2 --pdfimgx "$pdfimgx" <list.txt) 2>"$tmp/driver.log" || status=$?
echo "parallel-extract, here: status $status in $(elapsed "$start") s"
cat "$tmp/driver.log"
[ "$status" -eq "$lines_status" ] ||
  batch_failed "$base/out-local.batch" "parallel-extract ended with $status, one process with $lines_status"
[ "$(find "$base/out-local.batch/status" -type f | wc -l)" -eq 6 ] || fail "not 6 chunks"
compare single-lines.jsonl out-single-lines out-local.batch/manifest.jsonl out-local

# Two machines over (fake) ssh, a NUL list, pdfimgx's own workers and options.
remote() {
  (cd -- "$base" && "$drivers/parallel-extract" -0 --files-from list.nul -o out-remote \
    --chunk-size 40 -S 2/node1,2/node2 --ssh "$here/fake-ssh" --cpus-per-job 2 \
    --pdfimgx "$pdfimgx" -- --timeout 60) 2>"$tmp/driver.log"
}
start=$EPOCHREALTIME
status=0
remote || status=$?
echo "parallel-extract, two machines: status $status in $(elapsed "$start") s"
cat "$tmp/driver.log"
work="$base/out-remote.batch"
[ "$status" -eq "$single_status" ] ||
  batch_failed "$work" "parallel-extract ended with $status, one process with $single_status"
for node in node1 node2; do
  grep -qx "$node" "$FAKE_SSH_LOG" || fail "no chunk ran on $node"
done
! grep -q 'recorded .* times\|missing' "$tmp/driver.log" || fail "the merge found a fault"
compare single.jsonl out-single out-remote.batch/manifest.jsonl out-remote
no_injection

# Two chunks lost part-way, then the same command again.
"$here/lose-chunks" "$work" "$base" 1 6
start=$EPOCHREALTIME
status=0
remote || status=$?
echo "parallel-extract, resumed: status $status in $(elapsed "$start") s"
cat "$tmp/driver.log"
[ "$status" -eq "$single_status" ] || batch_failed "$work" "the resumed batch ended with $status"
grep -q 'chunks 1,6 through' "$tmp/driver.log" || fail "the resumed batch did not run chunks 1 and 6 alone"
mapfile -t counts < <(sed -n 's/^pdfimgx: \([0-9]*\) PDFs: .*/\1/p' "$work/logs/6.log")
{ [ "${#counts[@]}" -eq 2 ] && [ "${counts[1]}" -lt "${counts[0]}" ]; } ||
  fail "chunk 6 did not resume from its manifest (PDFs extracted: ${counts[*]})"
compare single.jsonl out-single out-remote.batch/manifest.jsonl out-remote
no_injection

# A machine that cannot be reached: no chunk starts, the batch is not whole
# (3), and the driver says which chunks never started.
status=0
(cd -- "$base" && "$drivers/parallel-extract" --files-from list.txt -o out-unreachable \
  --chunks 2 -S 1/node3 --ssh false --pdfimgx "$pdfimgx") 2>"$tmp/driver.log" || status=$?
[ "$status" -eq 3 ] || fail "a batch on an unreachable machine ended with $status, not 3"
grep -q 'chunks 0-1 left no log: they did not start' "$tmp/driver.log" ||
  fail "the chunks that never started were not named"

# Refused: an option the chunks set themselves, and a work directory that
# holds another list's batch. Neither runs anything.
refused() {
  local status=0
  (cd -- "$base" && "$drivers/parallel-extract" --pdfimgx "$pdfimgx" -S : "$@") \
    2>"$tmp/refused.log" || status=$?
  [ "$status" -eq 64 ] || fail "parallel-extract $* ended with $status, not 64"
}
refused --files-from list.txt -o out-refused -- --manifest other.jsonl
[ ! -e "$base/out-refused.batch" ] || fail "a refused batch made its work directory"
refused --files-from list.txt -o out-refused -- --no-such-option
grep -q "unknown option '--no-such-option'" "$tmp/refused.log" || fail "pdfimgx's refusal not shown"
refused --files-from list.txt -o out-remote
grep -q 'holds a batch of another list' "$tmp/refused.log" || fail "another list's batch not refused"
# A password never on a command line: given after "--", or in the
# environment, it reaches the chunks through WORK/password (mode 0600), and
# the settings (mode 0600) name only that file.
need qpdf
secret='s3cr3t pw'
"$mkpdf" sample "$tmp/plain.pdf" >/dev/null
qpdf --encrypt "$secret" owner 256 -- "$tmp/plain.pdf" "$base/locked.pdf"
printf 'locked.pdf\n' >"$base/locked.list"
with_password() {
  local out=$1
  shift
  (cd -- "$base" && "$@" "$drivers/parallel-extract" --files-from locked.list -o "$out" -S : \
    --pdfimgx "$pdfimgx" -- --timeout 60) 2>"$tmp/driver.log"
}
check_password() {
  local work="$base/$1.batch" name
  [ -f "$base/$1/locked_page_3_1.jpg" ] || fail "$1: the encrypted PDF was not extracted"
  for name in settings password; do
    [ "$(stat -c %a "$work/$name")" = 600 ] || fail "$1: $name is not mode 0600"
  done
  [ "$(cat "$work/password")" = "$secret" ] || fail "$1: the password file does not hold it"
  ! grep -rqaF "$secret" "$work/settings" "$work/logs" "$work/joblog" ||
    fail "$1: the password is in the settings, a log or the job log"
  grep -qaF -- "--password-file" "$work/settings" || fail "$1: the settings name no password file"
}
with_password out-pw env "PDFIMGX_PASSWORD=$secret" || fail "the batch with PDFIMGX_PASSWORD failed"
check_password out-pw
with_password out-pw-none env -u PDFIMGX_PASSWORD || true
grep -q 'wrong password\|password is needed' "$base/out-pw-none.batch/logs/0.log" ||
  fail "a batch without the password did not fail for it"
(cd -- "$base" && "$drivers/parallel-extract" --files-from locked.list -o out-pw-option -S : \
  --pdfimgx "$pdfimgx" -- --parse --password "$secret") 2>"$tmp/driver.log" ||
  fail "the batch with -- --password failed"
grep -q 'kept in the work directory.s password file' "$tmp/driver.log" ||
  fail "moving --password off the command lines was not told"
check_password out-pw-option
echo "PASS"

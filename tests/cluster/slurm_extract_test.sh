#!/usr/bin/env bash
# slurm-extract against a single-node Slurm cluster started here: a job array
# over a corpus of a few hundred PDFs gives the same merged manifest and the
# same files as one pdfimgx process over the whole list; a batch whose tasks
# were lost part-way, and one whose driver was interrupted, are resumed by
# running the driver again, which submits only the tasks that did not finish,
# and then give the same again.
#
#   slurm_extract_test.sh PDFIMGX MKPDF
set -euo pipefail
pdfimgx=$1
mkpdf=$2
# shellcheck source=tests/cluster/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
# shellcheck source=tests/cluster/slurm-cluster.sh
source "$here/slurm-cluster.sh"

need munged mungekey slurmctld slurmd sbatch squeue scancel sinfo python3
need_corpus_producers

make_base
mkdir "$tmp/slurm"
cleanups+=(slurm_stop)
start=$EPOCHREALTIME
cpus=$(nproc)
cpus=$((cpus > 4 ? 4 : cpus))
slurm_start "$tmp/slurm" "$cpus" || fail "the Slurm cluster did not start"
echo "cluster up in $(elapsed "$start") s ($cpus CPUs)"

start=$EPOCHREALTIME
make_corpus "$mkpdf"
echo "corpus made in $(elapsed "$start") s"

start=$EPOCHREALTIME
single_run "$pdfimgx" list.nul nul out-single single.jsonl
echo "single process: status $single_status in $(elapsed "$start") s"

# The array: chunks of 40 PDFs, so 8 tasks; the extra options go to pdfimgx.
driver() {
  (cd -- "$base" && "$drivers/slurm-extract" -0 --files-from list.nul -o out-array \
    --chunk-size 40 --time 5 --pdfimgx "$pdfimgx" -- --timeout 60) 2>"$tmp/driver.log"
}
start=$EPOCHREALTIME
status=0
driver || status=$?
echo "slurm-extract: status $status in $(elapsed "$start") s"
cat "$tmp/driver.log"
work="$base/out-array.batch"
[ "$status" -eq "$single_status" ] ||
  batch_failed "$work" "slurm-extract ended with $status, the single run with $single_status"
chunks=$(find "$work/chunks" -type f | wc -l)
[ "$chunks" -ge 8 ] || fail "$chunks chunks instead of 8 or more"
for ((i = 0; i < chunks; i++)); do
  compgen -G "$work/logs/slurm-*_$i.out" >/dev/null || fail "no Slurm output of task $i"
  grep -q "^extract-chunk: chunk $i on" "$work/logs/$i.log" || fail "task $i did not run chunk $i"
done
! grep -q 'recorded .* times\|missing' "$tmp/driver.log" || fail "the merge found a fault"
(cd -- "$base" && "$here/compare-runs" single.jsonl out-single out-array.batch/manifest.jsonl \
  out-array) || fail "the array's outcome differs"
no_injection

# Two tasks lost part-way (see lose-chunks).
"$here/lose-chunks" "$work" "$base" 2 5
start=$EPOCHREALTIME
status=0
driver || status=$?
echo "slurm-extract, resumed: status $status in $(elapsed "$start") s"
cat "$tmp/driver.log"
[ "$status" -eq "$single_status" ] || batch_failed "$work" "the resumed batch ended with $status"
grep -q 'tasks 2,5;' "$tmp/driver.log" || fail "the resumed batch did not submit tasks 2 and 5 alone"
# Chunk 5's second run extracted only what the first did not finish (the
# kept half of chunk 2's manifest holds one ok record, the one made to lose
# a file, so chunk 2 is all done again).
mapfile -t counts < <(sed -n 's/^pdfimgx: \([0-9]*\) PDFs: .*/\1/p' "$work/logs/5.log")
{ [ "${#counts[@]}" -eq 2 ] && [ "${counts[1]}" -lt "${counts[0]}" ]; } ||
  fail "chunk 5 did not resume from its manifest (PDFs extracted: ${counts[*]})"
(cd -- "$base" && "$here/compare-runs" single.jsonl out-single out-array.batch/manifest.jsonl \
  out-array) || fail "the resumed array's outcome differs"
no_injection

# Interrupted: the driver is stopped by SIGINT while tasks 4 to 7 run (they
# wait while $tmp/slow is there). It cancels the array, the queue empties,
# and the same command then runs those tasks alone and gives the same again.
cat >"$tmp/slow-pdfimgx" <<SCRIPT
#!/bin/sh
if [ -e "$tmp/slow" ] && [ "\${SLURM_ARRAY_TASK_ID:-0}" -ge 4 ]; then sleep 60; fi
exec "$pdfimgx" "\$@"
SCRIPT
chmod +x "$tmp/slow-pdfimgx"
touch "$tmp/slow"
stopped=("$drivers/slurm-extract" -0 --files-from list.nul -o out-stopped --chunk-size 40
  --time 5 --pdfimgx "$tmp/slow-pdfimgx")
start=$EPOCHREALTIME
(cd -- "$base" && exec "${stopped[@]}") 2>"$tmp/driver.log" &
driver_pid=$!  # the driver itself: the subshell became it
work="$base/out-stopped.batch"
four_finished() {
  [ "$(find "$work/status" -type f 2>/dev/null | wc -l)" -eq 4 ]
}
slurm_wait_for 30 four_finished || fail "tasks 0 to 3 did not finish"
kill -INT "$driver_pid"
status=0
wait "$driver_pid" || status=$?
cat "$tmp/driver.log"
[ "$status" -eq 130 ] || fail "the interrupted driver ended with $status, not 130"
grep -q 'cancelling job' "$tmp/driver.log" || fail "the interrupted driver did not cancel its array"
slurm_wait_for 20 slurm_queue_empty || fail "the cancelled array is still queued"
rm "$tmp/slow"
status=0
(cd -- "$base" && exec "${stopped[@]}") 2>"$tmp/driver.log" || status=$?
echo "slurm-extract, interrupted and run again: status $status in $(elapsed "$start") s"
cat "$tmp/driver.log"
[ "$status" -eq "$single_status" ] || batch_failed "$work" "the batch run again ended with $status"
grep -q 'tasks 4-7;' "$tmp/driver.log" || fail "the batch run again did not submit tasks 4 to 7 alone"
(cd -- "$base" && "$here/compare-runs" single.jsonl out-single out-stopped.batch/manifest.jsonl \
  out-stopped) || fail "the interrupted array's outcome differs"

start=$EPOCHREALTIME
slurm_stop
echo "cluster stopped in $(elapsed "$start") s"
echo "PASS"

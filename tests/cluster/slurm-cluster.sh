# shellcheck shell=bash
# A single-node Slurm cluster for the tests, on this machine: munged,
# slurmctld and slurmd, every daemon bound to 127.0.0.1 on free ports picked
# now, every path in DIR. Sourced (bash).
#
#   slurm_start DIR CPUS    starts it; exports SLURM_CONF for sbatch and squeue
#   slurm_stop              cancels every job, waits for an empty queue, then
#                           stops the daemons by the pids it started
#
# The daemons run as the user who starts it (SlurmUser and SlurmdUser): root,
# as the tests do here, or any other user, who needs no privilege beyond the
# installed packages. slurmd run by a user other than root runs that user's
# jobs only, which is all a test needs.

slurm_pids=()
slurm_dir=

slurm_free_ports() {
  python3 - "$1" <<'EOF'
import socket, sys
sockets = [socket.socket() for _ in range(int(sys.argv[1]))]
for s in sockets:
    s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in sockets))
EOF
}

slurm_wait_for() {
  # slurm_wait_for SECONDS COMMAND...: until COMMAND succeeds
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      return 1
    fi
    sleep 0.1
  done
}

slurm_idle() {
  [ "$(sinfo -h -o %T 2>/dev/null)" = idle ]
}

slurm_queue_empty() {
  local jobs
  jobs=$(squeue -h -o %i 2>/dev/null) || return 1
  [ -z "$jobs" ]
}

slurm_start() {
  local dir=$1 cpus=$2 user
  user=$(id -un)
  slurm_dir=$dir
  # munged wants every folder above its socket searchable by all, the
  # socket's own folder at 0755 and its key readable by its user alone.
  chmod 0711 "$dir" "$(dirname "$dir")"
  mkdir -m 0755 "$dir/munge"
  mkdir -m 0700 "$dir/etc" "$dir/state" "$dir/spool" "$dir/log"
  mungekey --create --keyfile="$dir/etc/munge.key"
  munged -F --socket="$dir/munge/socket" --key-file="$dir/etc/munge.key" \
    --pid-file="$dir/munge/munged.pid" --seed-file="$dir/state/munge.seed" \
    --log-file="$dir/log/munged.log" >"$dir/log/munged.out" 2>&1 &
  slurm_pids+=($!)
  slurm_wait_for 10 test -S "$dir/munge/socket" || {
    cat "$dir/log/munged.out" >&2
    return 1
  }

  local ports
  read -r -a ports < <(slurm_free_ports 2)
  cat >"$dir/etc/slurm.conf" <<EOF
ClusterName=pdfimgx
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=${ports[0]}
SlurmdPort=${ports[1]}
CommunicationParameters=NoCtldInAddrAny,NoInAddrAny
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge/socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/state/slurmctld.pid
SlurmdPidFile=$dir/state/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
MailProg=/bin/true
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SwitchType=switch/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
MinJobAge=5
SchedulerParameters=batch_sched_delay=0
SlurmdParameters=config_overrides
NodeName=pdfimgx-node NodeHostname=localhost NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=batch Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF
  export SLURM_CONF="$dir/etc/slurm.conf"
  slurmctld -D -c -f "$SLURM_CONF" >"$dir/log/slurmctld.out" 2>&1 &
  slurm_pids+=($!)
  slurmd -D -N pdfimgx-node -f "$SLURM_CONF" >"$dir/log/slurmd.out" 2>&1 &
  slurm_pids+=($!)
  slurm_wait_for 30 slurm_idle || {
    echo "the Slurm node did not come up:" >&2
    tail -n 20 "$dir/log/slurmctld.log" "$dir/log/slurmd.log" >&2
    return 1
  }
}

slurm_stop() {
  if [ "${#slurm_pids[@]}" -eq 0 ]; then
    return 0
  fi
  if [ -n "${SLURM_CONF:-}" ]; then
    scancel --user="$(id -un)" 2>/dev/null || true
    slurm_wait_for 30 slurm_queue_empty || echo "slurm_stop: jobs still queued" >&2
  fi
  # The job steps' sockets in the spool folder go when their slurmstepd ends.
  slurm_wait_for 10 slurm_no_steps || echo "slurm_stop: job steps still running" >&2
  # slurmd, then slurmctld, then munged: each stopped and waited for.
  local i pid
  for ((i = ${#slurm_pids[@]} - 1; i >= 0; i--)); do
    pid=${slurm_pids[i]}
    kill -TERM "$pid" 2>/dev/null || continue
    slurm_wait_for 10 slurm_ended "$pid" || kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  slurm_pids=()
}

slurm_ended() {
  # A child that has ended is a zombie until it is waited for.
  local state
  state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) || return 0
  [ -z "$state" ] || [ "$state" = Z ]
}

slurm_no_steps() {
  ! compgen -G "$slurm_dir/spool/pdfimgx-node_*" >/dev/null
}

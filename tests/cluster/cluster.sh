#!/usr/bin/env bash
# The cluster recipes of doc/cluster.md, run as written on a real Slurm
# cluster and over real ssh, on the release tarball:
#   cluster.sh TARBALL STANDIN_DRIVER SCRATCH
# Three nodes, gpu1 to gpu3, each with its own network, host name and
# /usr/local (the tarball installed there, with the stand-in GPU driver at
# a release of its own: gpu1 and gpu2 alike, gpu3 too old for the
# runtime), a controller, munge, and an sshd per node. Every address lives
# in a network namespace this script made, inside one of its own that has
# no route out; mounts are made in a mount namespace of its own. It stops
# only the processes it started, by their ids. Needs root and Debian's
# slurmctld, slurmd, slurm-client, munge, openssh-server and pdsh;
# skipped where they are missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
. "$here/../../release/common/driver-cases.sh"
[ $# -eq 3 ] || { echo "usage: $0 TARBALL STANDIN_DRIVER SCRATCH" >&2; exit 2; }
tarball=$(realpath "$1") driver=$(realpath "$2") scratch=$3
doc=$here/../../doc/cluster.md

if outside_namespaces; then
  [ "$(id -u)" -eq 0 ] || skip "the cluster needs root (namespaces, daemons)"
  needs unshare nsenter ip slurmctld slurmd srun sbatch sinfo munged sshd ssh ssh-keygen pdsh dshbak
  rm -rf "$scratch"
  mkdir -p "$scratch"
  scratch=$(realpath "$scratch")
  # A network namespace with no route out, mounts of our own, and a
  # process tree of our own: when this script ends, or is ended, the
  # kernel ends every process it left.
  in_namespaces "--net --mount --uts --pid --mount-proc --propagation private" "$tarball" "$driver" "$scratch"
fi

pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

nodes=(gpu1 gpu2 gpu3)
declare -A release=([gpu1]=12020 [gpu2]=12020 [gpu3]=10020)
hostname ctl
ip link set lo up
ip link add br0 type bridge
ip addr add 10.77.0.1/24 dev br0
ip link set br0 up
# The nodes' runtime folders, private to this mount namespace.
mount -t tmpfs tmpfs /run
mkdir -p /run/sshd
# Slurm's and ssh's settings take no path with a space: SCRATCH is S, at a
# path of this mount namespace's own.
mkdir -p /run/scratch
mount --bind "$scratch" /run/scratch
S=/run/scratch
# Sockets live here, not under SCRATCH, whose path may be longer than a
# socket's address can be (108 bytes).
R=/run/survey
mkdir -p "$R"
{
  echo "127.0.0.1 localhost"
  echo "10.77.0.1 ctl"
  for i in 1 2 3; do echo "10.77.0.1$i gpu$i"; done
} >"$S/hosts"
mount --bind "$S/hosts" /etc/hosts

# Each node is a process that holds its network, host name and mounts
# (its /usr/local: the release and its driver); on NODE CMD runs there.
declare -A holder
on() {
  local node=$1; shift
  nsenter -t "${holder[$node]}" --net --uts --mount -- "$@"
}
i=0
for node in "${nodes[@]}"; do
  i=$((i + 1))
  mkdir -p "$S/$node/local/lib" "$S/$node/local/etc"
  tar -xzf "$tarball" -C "$S/$node/local" --strip-components=1
  cp "$driver" "$S/$node/local/lib/libcuda.so.1"
  printf 'LD_LIBRARY_PATH=/usr/local/lib\nSTANDIN_DRIVER_VERSION=%s\n' "${release[$node]}" >"$S/$node/local/etc/gpu-driver.env"
  unshare --net --uts --mount --propagation private \
    sh -c "hostname $node && mount --bind '$S/$node/local' /usr/local && ip link set lo up && touch '$S/$node/ready' && exec sleep infinity" &
  holder[$node]=$!
  pids+=($!)
  for _ in $(seq 50); do [ -f "$S/$node/ready" ] && break; sleep 0.1; done
  [ -f "$S/$node/ready" ] || fail "node $node did not come up"
  ip link add "v-$node" type veth peer name eth0 netns "${holder[$node]}"
  ip link set "v-$node" master br0 up
  on "$node" ip addr add "10.77.0.1$i/24" dev eth0
  on "$node" ip link set eth0 up
done

# munge, with a key of its own, for the controller and every node.
mkdir -p "$R/munge"
chmod 0700 "$R/munge"
dd if=/dev/urandom of="$R/munge/munge.key" bs=1024 count=1 status=none
chmod 0400 "$R/munge/munge.key"
munged --force --foreground --key-file="$R/munge/munge.key" --socket="$R/munge/socket" \
  --pid-file="$R/munge/munged.pid" --log-file="$S/munged.log" --seed-file="$R/munge/seed" 2>/dev/null &
pids+=($!)

# Slurm: the controller here, a slurmd on each node.
mkdir -p "$S/slurm" "$R/slurm/state"
export SLURM_CONF=$S/slurm/slurm.conf
cat >"$SLURM_CONF" <<CONF
ClusterName=survey
SlurmctldHost=ctl(10.77.0.1)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$R/munge/socket
CredType=cred/munge
StateSaveLocation=$R/slurm/state
SlurmdSpoolDir=$R/slurm/spool-%n
SlurmctldPidFile=$R/slurm/slurmctld.pid
SlurmdPidFile=$R/slurm/slurmd-%n.pid
SlurmctldLogFile=$S/slurm/slurmctld.log
SlurmdLogFile=$S/slurm/slurmd-%n.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
MpiDefault=none
ReturnToService=2
SchedulerType=sched/builtin
TaskProlog=$S/slurm/task-prolog
NodeName=gpu1 NodeAddr=10.77.0.11 CPUs=1 State=UNKNOWN
NodeName=gpu2 NodeAddr=10.77.0.12 CPUs=1 State=UNKNOWN
NodeName=gpu3 NodeAddr=10.77.0.13 CPUs=1 State=UNKNOWN
PartitionName=gpu Nodes=gpu[1-3] Default=YES MaxTime=INFINITE State=UP
CONF
# The node's own driver, as its administrator sets it up for every job.
cat >"$S/slurm/task-prolog" <<'PROLOG'
#!/bin/sh
sed 's/^/export /' /usr/local/etc/gpu-driver.env
PROLOG
chmod 0755 "$S/slurm/task-prolog"
slurmctld -D -i 2>/dev/null &
pids+=($!)
for node in "${nodes[@]}"; do
  # Not through on(): $! must be the daemon's own id.
  nsenter -t "${holder[$node]}" --net --uts --mount -- slurmd -D -N "$node" 2>/dev/null &
  pids+=($!)
done
for _ in $(seq 100); do
  [ "$(sinfo -h -o '%T' -p gpu 2>/dev/null | sort -u)" = "idle" ] && break
  sleep 0.2
done
[ "$(sinfo -h -o '%D %T' -p gpu)" = "3 idle" ] || { cat "$S"/slurm/*.log >&2; fail "the nodes are not idle: $(sinfo)"; }
echo "cluster: 3 idle nodes"

recipe_doc=doc/cluster.md
# Runs a recipe in the submit folder, leaving $out, $err and $status; a
# recipe that does not end within a minute fails.
run_recipe() {
  status=0
  (cd "$S/submit" && timeout 60 bash -c "$(recipe "$1")" >"$S/out" 2>"$S/err") || status=$?
  out=$(cat "$S/out") err=$(grep -v '^srun: ' "$S/err" || true)
  [ "$status" -eq 0 ] || fail "'$1' ended with status $status: $out $err"
}
# Lines of task labels "N: ", in task order, each task's lines in its own.
by_task() { sort -s -t: -k1,1; }
expect() { # WHAT ACTUAL EXPECTED
  [ "$2" = "$3" ] || fail "$1:
$2
expected:
$3"
}
mkdir -p "$S/submit"
export PATH=/usr/local/bin:$PATH

run_recipe "srun --nodes=3 --ntasks-per-node=1 --label device-survey </dev/null"
expect "srun's report" "$(printf '%s\n' "$out" | by_task)" "0: CUDA device count: 0
0: 
1: CUDA device count: 0
1: 
2: CUDA device count: 0
2: "
expect "srun's errors" "$(printf '%s\n' "$err" | by_task)" "0: $no_device
1: $no_device
2: $too_old"

run_recipe "srun --nodes=3 --ntasks-per-node=1 --label device-survey </dev/null 2>&1 | grep -e 'device count' -e 'device-survey:' | sort"
expect "the health summary" "$out" "0: CUDA device count: 0
0: $no_device
1: CUDA device count: 0
1: $no_device
2: CUDA device count: 0
2: $too_old"

# The batch job of doc/cluster.md, written out as it stands there.
sed -n '/^    #!\/bin\/sh$/,/^    srun /s/^    //p' "$doc" >"$S/submit/device-survey.sbatch"
grep -q '^#SBATCH' "$S/submit/device-survey.sbatch" || fail "doc/cluster.md shows no batch job"
run_recipe "sbatch --wait device-survey.sbatch"
job=$(printf '%s\n' "$out" | sed -n 's/^Submitted batch job \([0-9]*\)$/\1/p')
[ -n "$job" ] || fail "sbatch named no job: $out"
[ -f "$S/submit/device-survey-$job.out" ] || fail "the job wrote no device-survey-$job.out"
expect "the batch job's output" "$(grep -v '^srun: ' "$S/submit/device-survey-$job.out" | by_task | grep -v -F 'device-survey:')" \
  "0: CUDA device count: 0
0: 
1: CUDA device count: 0
1: 
2: CUDA device count: 0
2: "
echo "cluster: srun, the health summary and sbatch as doc/cluster.md shows them"

# pdsh over ssh: an sshd on each node, on its own address only, for a key
# made here; the node's driver in each session's environment.
mkdir -p "$S/ssh"
ssh-keygen -q -t ed25519 -N '' -f "$S/ssh/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$S/ssh/id"
cp "$S/ssh/id.pub" "$S/ssh/authorized_keys"
cat >"$S/ssh/config" <<CONF
Host gpu*
  IdentityFile $S/ssh/id
  IdentitiesOnly yes
  StrictHostKeyChecking no
  UserKnownHostsFile /dev/null
  LogLevel ERROR
CONF
i=0
for node in "${nodes[@]}"; do
  i=$((i + 1))
  cat >"$S/$node/sshd_config" <<CONF
ListenAddress 10.77.0.1$i
HostKey $S/ssh/host_key
PidFile $R/sshd-$node.pid
PermitRootLogin prohibit-password
AuthorizedKeysFile $S/ssh/authorized_keys
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
SetEnv $(tr '\n' ' ' <"$S/$node/local/etc/gpu-driver.env")
CONF
  nsenter -t "${holder[$node]}" --net --uts --mount -- /usr/sbin/sshd -D -e -f "$S/$node/sshd_config" 2>>"$S/$node/sshd.log" &
  pids+=($!)
done
for i in 1 2 3; do
  for _ in $(seq 50); do (exec 3<>"/dev/tcp/10.77.0.1$i/22") 2>/dev/null && break; sleep 0.1; done
done
export PDSH_SSH_ARGS_APPEND="-F $S/ssh/config"
run_recipe "pdsh -R ssh -w 'gpu[1-3]' 'device-survey </dev/null 2>&1' | dshbak -c"
expect "pdsh folded by dshbak" "$out" "----------------
gpu[1-2]
----------------
$no_device
CUDA device count: 0

----------------
gpu3
----------------
$too_old
CUDA device count: 0"
echo "cluster: pdsh over ssh and dshbak -c as doc/cluster.md shows them"

#!/bin/sh
# The README's Slurm recipe on a single-node Slurm made for the occasion: a
# batch of 12 generated files, a job array of 4 tasks running
# `trevalux-cli --shard $SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT
# --skip-existing`, then a check that every output exists exactly once.
# munged, slurmctld and slurmd run from a generated configuration in a
# temporary folder, on ports of their own, and are stopped again on exit.
# Needs root (Slurm's daemons); installs slurmctld, slurmd and munge if
# missing. Usage: test-cluster.sh <folder of the programs>
set -eu
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
"$here/install-deps.sh" cluster

work=$(mktemp -d /tmp/trevalux-cluster.XXXXXX)
chmod 755 "$work"
pids=""
stop() {
    for pid in $pids; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in $pids; do
        # wait only works for children; poll the others briefly
        for _ in 1 2 3 4 5 6 7 8 9 10; do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.5
        done
        kill -9 "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap stop EXIT INT TERM

host=$(hostname -s)
mkdir -p "$work/munge" "$work/state" "$work/spool" "$work/log" "$work/media" "$work/out"
chmod 700 "$work/munge"

# munge: a key and a socket of our own.
dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 2>/dev/null
chmod 400 "$work/munge/munge.key"
/usr/sbin/munged --force --key-file="$work/munge/munge.key" --socket="$work/munge/munge.socket" \
    --pid-file="$work/munge/munged.pid" --log-file="$work/log/munged.log" \
    --seed-file="$work/munge/munged.seed"
pids="$(cat "$work/munge/munged.pid")"

cpus=$(nproc)
cat >"$work/slurm.conf" <<CONF
ClusterName=trevalux-test
SlurmctldHost=$host
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$work/munge/munge.socket
CredType=cred/munge
SlurmctldPort=16817
SlurmdPort=16818
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
ReturnToService=2
SchedulerType=sched/builtin
NodeName=$host CPUs=$cpus State=UNKNOWN
PartitionName=batch Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$work/slurm.conf"

/usr/sbin/slurmctld -f "$SLURM_CONF" -i
/usr/sbin/slurmd -f "$SLURM_CONF"
for _ in $(seq 1 60); do
    [ -s "$work/slurmctld.pid" ] && [ -s "$work/slurmd.pid" ] && break
    sleep 0.5
done
pids="$(cat "$work/slurmd.pid") $(cat "$work/slurmctld.pid") $pids"
for _ in $(seq 1 60); do
    state=$(sinfo -h -N -o %t 2>/dev/null || true)
    [ "$state" = "idle" ] && break
    sleep 1
done
echo "single-node Slurm on $host: $(sinfo -h -o '%P %a %D %t %C')"

# The batch: 12 files, listed relative to the media folder.
cd "$work/media"
for i in $(seq -w 1 12); do
    "$bin/trevalux-testsrc" --duration 1 --size 160x120 "clip $i.avi" >/dev/null
done
ls -- *.avi >list.txt

# The recipe.
cat >"$work/convert.sh" <<JOB
#!/bin/sh
#SBATCH --job-name=trevalux
#SBATCH --array=0-3
#SBATCH --cpus-per-task=1
#SBATCH --output=$work/log/trevalux-%A_%a.json
#SBATCH --error=$work/log/trevalux-%A_%a.err
cd "$work/media"
exec "$bin/trevalux-cli" --files-from list.txt --shard "\$SLURM_ARRAY_TASK_ID/\$SLURM_ARRAY_TASK_COUNT" \\
    --skip-existing --json --output-folder "$work/out"
JOB
sbatch --wait "$work/convert.sh"

fail=0
echo "tasks:"
for f in "$work"/log/trevalux-*.json; do
    printf '  %s: %s file(s) Done\n' "$(basename "$f" .json)" "$(grep -c '"result":"Done"' "$f" || true)"
done
sacct_state=$(scontrol show job 2>/dev/null | grep -o 'JobState=[A-Z]*' | sort | uniq -c | tr -s ' ' || true)
echo "job states:$sacct_state"
done_lines=$(cat "$work"/log/trevalux-*.json | grep -c '"result":"Done"' || true)
distinct=$(cat "$work"/log/trevalux-*.json | sed -n 's/.*"input":"\([^"]*\)".*/\1/p' | sort -u | wc -l)
outputs=$(ls -A "$work/out" | wc -l)
echo "$done_lines Done results for $distinct distinct inputs; $outputs files in the output folder"
for i in $(seq -w 1 12); do
    n=$(ls -A "$work/out" | grep -c "^clip $i" || true)
    if [ "$n" -ne 1 ] || [ ! -s "$work/out/clip $i.mp4" ]; then
        echo "clip $i: $n outputs"
        fail=1
    fi
done
[ "$done_lines" -eq 12 ] && [ "$distinct" -eq 12 ] && [ "$outputs" -eq 12 ] || fail=1
cat "$work"/log/trevalux-*.err
scontrol shutdown >/dev/null 2>&1 || true
if [ $fail -eq 0 ]; then
    echo "test-cluster: every file converted exactly once"
else
    echo "test-cluster: FAILED"
    tail -20 "$work/log/slurmctld.log" "$work/log/slurmd.log"
fi
exit $fail

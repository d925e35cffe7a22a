#!/usr/bin/env bash
# The README's Slurm job array, its batch script and submission taken from
# the README, run on a one-node cluster of the test's own: munged with its
# own key and socket, slurmctld and slurmd on free ports, all configured in
# tmp.  The merge job's table is the one-machine run's, byte for byte, and
# again after two shards are run anew by their numbers, as the README says.
# As root; skipped (77) where the daemons cannot be started.
#   trials_slurm_test.sh TRIALS README PAGE
. "$(dirname "$0")/cluster_lib.sh"

[ "$(id -u)" -eq 0 ] || Skip "not root: slurmd runs the jobs of other users, and needs root to start"
Need munged munge
Need slurmctld slurmctld
Need slurmd slurmd
Need sbatch slurm-client

SameInManual "Slurm batch script" '#SBATCH'
SameInManual "Slurm submission" 'sbatch '
script=$(Smaller "$(Recipe '#SBATCH')" 64) || { Fail "no batch script with one -n in the README"; Finish; }
submit=$(Recipe 'sbatch ')
resubmit=$(grep -o 'sbatch --parsable --array=[0-9,]* shards\.sh' "$readme")
[ -n "$submit" ] && [ -n "$resubmit" ] || { Fail "the README has no submission, or no resubmission"; Finish; }

# Nothing from a Slurm job this test may run in.
unset $(compgen -e SLURM_)
export SLURM_CONF=$tmp/slurm.conf
node=noisyline-test
# munged wants its socket's directories searchable by all.
chmod 711 "$tmp"
dd if=/dev/urandom of="$tmp/munge.key" bs=1024 count=1 2>/dev/null
chmod 600 "$tmp/munge.key"
Daemon munged munged -F --key-file="$tmp/munge.key" --socket="$tmp/munge.socket" \
	--pid-file="$tmp/munged.pid" --log-file="$tmp/munged.log" --seed-file="$tmp/munged.seed"
Await 20 "$lastPid" test -S "$tmp/munge.socket" || { cat "$tmp/munged.log"; Skip "munged does not start"; }

clusterUp=
# Cancels what still runs, so that no job outlives its cluster.
BeforeStop() {
	[ -n "$clusterUp" ] || return 0
	scancel --user="$(id -un)" 2>/dev/null
	local deadline=$((SECONDS + 20))
	while [ -n "$(squeue -h -o %i 2>/dev/null)" ] && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.2; done
}
for try in 1 2 3 4 5; do
	ctldPort=$(FreePort) && dPort=$(FreePort) && [ "$ctldPort" != "$dPort" ] ||
		Skip "no free local ports for slurmctld and slurmd"
	mkdir -p "$tmp/state" "$tmp/spool"
	cat >"$SLURM_CONF" <<-EOF
		ClusterName=noisyline
		SlurmctldHost=localhost(127.0.0.1)
		SlurmctldPort=$ctldPort
		SlurmdPort=$dPort
		SlurmUser=root
		SlurmdUser=root
		AuthType=auth/munge
		AuthInfo=socket=$tmp/munge.socket
		CredType=cred/munge
		StateSaveLocation=$tmp/state
		SlurmdSpoolDir=$tmp/spool
		SlurmctldPidFile=$tmp/slurmctld.pid
		SlurmdPidFile=$tmp/slurmd.pid
		ProctrackType=proctrack/linuxproc
		TaskPlugin=task/none
		JobAcctGatherType=jobacct_gather/none
		AccountingStorageType=accounting_storage/none
		JobCompType=jobcomp/none
		MpiDefault=none
		MailProg=/bin/true
		SelectType=select/cons_tres
		SelectTypeParameters=CR_Core
		SchedulerType=sched/builtin
		SchedulerParameters=batch_sched_delay=0
		DependencyParameters=kill_invalid_depend
		ReturnToService=2
		NodeName=$node NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
		PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP
	EOF
	Daemon slurmctld slurmctld -D
	ctld=$lastPid
	if Await 30 "$ctld" sh -c 'scontrol ping | grep -q UP'; then
		clusterUp=1
		Daemon slurmd slurmd -D -N "$node"
		Await 30 "$lastPid" sh -c '[ "$(sinfo -h -n "$0" -o %t)" = idle ]' "$node" && break
	fi
	clusterUp=
	grep -qi 'address already in use' "$tmp/slurmctld.log" "$tmp/slurmd.log" ||
		{ tail -n 20 "$tmp"/slurm*.log; Skip "slurmctld and slurmd do not start"; }
	Stop 1
	rm -rf "$tmp/state" "$tmp/spool"
done
[ -n "$clusterUp" ] || Skip "no ports that slurmctld and slurmd could listen on"

# Waits for the queue to empty, then every job of the cluster must have
# completed, and their output files be empty.
Finished() {  # what
	local deadline=$((SECONDS + 240)) states
	while [ -n "$(squeue -h -o %i)" ]; do
		[ "$SECONDS" -lt "$deadline" ] || { Fail "$1: jobs still queued: $(squeue)"; return 1; }
		sleep 0.2
	done
	states=$(scontrol -o show job | grep -o 'JobState=[A-Z_]*' | sort | uniq -c | sed 's/^ *//')
	Expect "$1: job states" "${states#* }" JobState=COMPLETED
	for out in slurm-*.out; do
		[ ! -s "$out" ] || Fail "$1: $out: $(head -n 5 "$out")"
	done
}
printf '%s\n' "$script" >shards.sh
joined=$(Joined "$script
$submit")
OneRun "$(grep -o '^noisyline-trials .*--shard.*' <<<"$joined")" \
	"$(grep -o "noisyline-trials [^']*--merge[^']*" <<<"$joined")" >"$tmp/one" || Fail "the one-machine run failed"

# Runs a submission here; sbatch says what it submitted.
Submit() {  # what, commands
	timeout 60 sh -c "$2" >"$tmp/submitted" 2>&1 || Fail "$1: status $?: $(cat "$tmp/submitted")"
}
Submit submission "$submit"
Finished "the array and its merge" &&
	{ cmp -s table.txt "$tmp/one" || Fail "the merged table is not the one-machine run's: $(diff "$tmp/one" table.txt | head -n 20)"; }
Expect "shard logs" "$(ls shard*.log | wc -l)" 32

# Two shards run again by their numbers: only their logs are made anew.
shards=$(grep -o '[0-9,]*' <<<"${resubmit#*--array=}" | tr , ' ')
for k in $shards; do rm "shard$k.log"; done
rm -f table.txt slurm-*.out
again=${submit/sbatch --parsable shards.sh/$resubmit}
[ "$again" != "$submit" ] || Fail "the submission has no 'sbatch --parsable shards.sh' to resubmit with"
Submit resubmission "$again"
Finished "shards $shards again, and the merge" &&
	{ cmp -s table.txt "$tmp/one" || Fail "the merged table after shards $shards ran again is not the one-machine run's: $(diff "$tmp/one" table.txt | head -n 20)"; }
Expect "logs made anew" "$(ls slurm-*_*.out | sed 's/.*_//; s/\.out$//' | sort -n | xargs)" "$shards"
Finish

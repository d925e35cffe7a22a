#!/usr/bin/env bash
# The README's GNU parallel recipe, its text taken from the README, run over
# ssh: an sshd of the test's own on a free local port, with a host key and
# a client key made here, and a hosts file that names this machine twice.
# The merged table is the one-machine run's, byte for byte, also for a
# check that names the damaged file with {}; nothing is left on the hosts.
# As root; skipped (77) where sshd cannot be started.
#   trials_gnu_parallel_test.sh TRIALS README PAGE
. "$(dirname "$0")/cluster_lib.sh"

[ "$(id -u)" -eq 0 ] || Skip "not root: the test's sshd logs in as root, and needs root to start"
Need sshd openssh-server
Need ssh openssh-client
Need ssh-keygen openssh-client
Need parallel parallel
Need rsync rsync

SameInManual "GNU parallel recipe" 'parallel '
recipe=$(Recipe 'parallel ')
Smaller "$recipe" 1 >/dev/null || { Fail "no recipe with one -n in the README: $recipe"; Finish; }

# The hosts' side: home and temporary directory in tmp, so that what the
# recipe leaves behind is seen, and the built tools first on PATH.
# ForceCommand starts every command in that home, as a login would.
home=$tmp/home
mkdir "$home"
ssh-keygen -q -t ed25519 -N '' -C noisyline-test-host -f "$tmp/host_key"
ssh-keygen -q -t ed25519 -N '' -C noisyline-test-client -f "$tmp/client_key"
cp "$tmp/client_key.pub" "$tmp/authorized_keys"
# sshd's privilege separation directory, which its service would make.
mkdir -p -m 755 /run/sshd
for try in 1 2 3 4 5; do
	port=$(FreePort) || Skip "no free local port for sshd"
	cat >"$tmp/sshd_config" <<-EOF
		ListenAddress 127.0.0.1:$port
		HostKey $tmp/host_key
		PidFile none
		AuthorizedKeysFile $tmp/authorized_keys
		StrictModes no
		UsePAM no
		PasswordAuthentication no
		KbdInteractiveAuthentication no
		PermitRootLogin prohibit-password
		MaxStartups 100
		SetEnv PATH=$(dirname "$trials"):/usr/bin:/bin HOME=$home TMPDIR=$TMPDIR
		ForceCommand cd "\$HOME" && eval "\$SSH_ORIGINAL_COMMAND"
	EOF
	Daemon sshd "$(command -v sshd)" -D -e -f "$tmp/sshd_config"
	Await 20 "$lastPid" grep -q 'Server listening' "$tmp/sshd.log" && break
	Stop
	grep -q 'already in use' "$tmp/sshd.log" || { cat "$tmp/sshd.log"; Skip "sshd does not start"; }
done
grep -q 'Server listening' "$tmp/sshd.log" || Skip "no port that sshd could listen on"

key=$(cut -d ' ' -f 1,2 "$tmp/host_key.pub")
echo "[localhost]:$port,[127.0.0.1]:$port $key" >"$tmp/known_hosts"
cat >"$tmp/ssh_config" <<EOF
Host localhost 127.0.0.1
	Port $port
	AddressFamily inet
	IdentityFile $tmp/client_key
	IdentitiesOnly yes
	IdentityAgent none
	UserKnownHostsFile $tmp/known_hosts
	GlobalKnownHostsFile /dev/null
	StrictHostKeyChecking yes
	BatchMode yes
	ControlMaster no
	ControlPath $tmp/mux-%h
	ConnectTimeout 20
EOF
out=$(ssh -F "$tmp/ssh_config" localhost pwd 2>&1)
if [ "$out" != "$home" ]; then
	grep -q 'account is locked' "$tmp/sshd.log" && Skip "root's account is locked, and sshd refuses it a login"
	cat "$tmp/sshd.log"
	Fail "ssh to the test's sshd: $out"
	Finish
fi
# One connection to each host, shared by the sessions of all jobs, as an
# ssh configuration for many jobs has it: here a new connection would cost
# more than a job's trials.
for host in localhost 127.0.0.1; do
	ssh -F "$tmp/ssh_config" -o ControlMaster=yes -f -N "$host" || { Fail "no shared connection to $host"; Finish; }
	pid=$(ssh -F "$tmp/ssh_config" -O check "$host" 2>&1 | sed -n 's/.*(pid=\([0-9]*\)).*/\1/p')
	[ -n "$pid" ] || { Fail "no process id for the connection to $host"; Finish; }
	daemons+=("$pid")
done

# parallel reaches the hosts through the test's ssh configuration; its own
# files go to tmp.  Jobs are started a tenth of a second apart, as jobs of
# unequal length end on real hosts, so that the end of one meets the trials
# of others on its host.
export PARALLEL_SSH="ssh -F $tmp/ssh_config"
export PARALLEL_HOME=$tmp/parallel
export PARALLEL="--delay 0.1"
printf '4/localhost\n4/127.0.0.1\n' >hosts.txt

# Runs the recipe here and compares its table with the one-machine run of
# its study.
Run() {  # what, recipe
	local status joined
	rm -f shard*.log
	timeout 300 sh -c "$2" >"$tmp/table" 2>"$tmp/err"
	status=$?
	Expect "$1: status" "$status" 0
	Expect "$1: standard error" "$(cat "$tmp/err")" ""
	joined=$(Joined "$2")
	OneRun "$(grep -o 'noisyline-trials .*--shard.*' <<<"$joined")" \
		"$(grep -o 'noisyline-trials .*--merge.*' <<<"$joined")" >"$tmp/one" ||
		Fail "$1: the one-machine run failed"
	cmp -s "$tmp/table" "$tmp/one" || Fail "$1: the merged table is not the one-machine run's: $(diff "$tmp/one" "$tmp/table" | head -n 20)"
	Expect "$1: shard logs" "$(ls shard*.log | wc -l)" 32
	Expect "$1: left on the hosts" "$(find "$home" -mindepth 1)" ""
}
# Enough trials per shard that the trials of a job on a host overlap the
# cleanup of another.
Run "the README's recipe" "$(Smaller "$recipe" 64)"
# A check that names the damaged file: {} is noisyline-trials', not
# parallel's.
[ "$(grep -c -- '-- gzip -t$' <<<"$recipe")" -eq 1 ] || Fail "the recipe's check is not gzip -t: $recipe"
Run "the README's recipe, with gzip -t {}" "$(Smaller "$recipe" 32 | sed 's/-- gzip -t$/-- gzip -t {}/')"
Finish

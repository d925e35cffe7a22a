#!/usr/bin/env bash
# noisyline-trials when things go wrong: each refusal is one line with
# status 2, found before the first trial; a standard output that is closed
# or full, a plot on a full disk, a full TMPDIR, a failing fork, a signal,
# an old noisyline for the replays.  The trials under way end and leave no
# files behind.
#   trials_faults_test.sh NOISYLINE_TRIALS NOISYLINE
. "$(dirname "$0")/trials_lib.sh"

# Status 2, one line naming the problem, nothing on standard output, and no
# check run.
ran=(sh -c ': >"$0"' "$tmp/ran")
RefusedFirst() {  # what, pattern of the line after "noisyline-trials: ", command...
	rm -f "$tmp/ran"
	Refused "$1" 2 "^noisyline-trials: $2" "${@:3}"
	[ ! -e "$tmp/ran" ] || Fail "$1: a check ran"
}
in=(-i "$tmp/plain")
t=$trials
RefusedFirst "no -i" "no input file" "$t" -- true
RefusedFirst "missing input" "cannot read input '$tmp/none': No such file" "$t" -i "$tmp/none" -- true
RefusedFirst "directory input" "input '$tmp' is a directory" "$t" -i "$tmp" -- true
RefusedFirst "input from a pipe" "input '/dev/stdin' is not a regular file" sh -c 'echo x | "$0" -i /dev/stdin -- true' "$t"
RefusedFirst "no check command" "no check command" "$t" "${in[@]}" --
RefusedFirst "check that cannot start" \
	"cannot run the check command '$tmp/none': No such file or directory \\(rate 0, trial 0\\)$" \
	"$t" -n 3 -j 1 -r 0 "${in[@]}" -- "$tmp/none"
RefusedFirst "rate beyond single precision" \
	"noisyline refuses the rate 1e39: invalid bit error rate '1e39': the rate must be a finite number$" \
	"$t" -r 0.1,1e39 "${in[@]}" -- "${ran[@]}"
RefusedFirst "rate that is no number" "-r: 'abc' is not a plain decimal number" "$t" -r abc "${in[@]}" -- true
RefusedFirst "rate with a tail" "-r: '0.01x' is not a plain decimal number" "$t" -r 0.01x "${in[@]}" -- true
RefusedFirst "rate with a line break" "-r: '0.01\\\\x0a' is not a plain decimal number$" "$t" -r $'0.01\n' "${in[@]}" -- true
RefusedFirst "empty rate in a list" "-r: '' is not a plain decimal number" "$t" -r 0.1, "${in[@]}" -- true
RefusedFirst "rate given twice" "-r: the rate 0.1 is given twice" "$t" -r 0.1,0.1 "${in[@]}" -- true
RefusedFirst "no trials" "-n 0: at least one trial" "$t" -n 0 "${in[@]}" -- true
RefusedFirst "more trials than runs" "-n 65537: at most 65536 trials" "$t" -n 65537 "${in[@]}" -- true
RefusedFirst "trials no number" "-n '1.5': not a whole number" "$t" -n 1.5 "${in[@]}" -- true
RefusedFirst "trials of 17 digits" "-n 12345678901234567: at most 65536 trials, there are no more distinct runs$" \
	"$t" -n 12345678901234567 "${in[@]}" -- true
RefusedFirst "trials of a count, of 20 digits" "-n 99999999999999999999: at most 100000000 trials per count$" \
	"$t" --flips 1 -n 99999999999999999999 "${in[@]}" -- true
RefusedFirst "a shard past the last" "--shard '2/2': give K/N with 0 <= K < N$" \
	"$t" -n 4 -r 0.01 --shard 2/2 -l "$tmp/shard.log" "${in[@]}" -- "${ran[@]}"
[ ! -e "$tmp/shard.log" ] || Fail "a shard past the last: it wrote a log"
RefusedFirst "more shards than a log can name" "--shard 0/1000000000: at most 999999999 shards$" \
	"$t" --shard 0/1000000000 -l "$tmp/shard.log" "${in[@]}" -- true
RefusedFirst "--damaged beyond a count's one trial" "--damaged 1: 0 flips has 1 trial, from 0$" \
	"$t" --flips 0 --damaged 1 "${in[@]}"
# Every distinct run of a rate: the last is trial 65535.
"$t" -r 0.01 -n 65536 --damaged 65535 "${in[@]}" >"$tmp/last" 2>"$tmp/err"
Expect "-n 65536 at a rate: status and errors" "$? $(cat "$tmp/err")" "0 "
Expect "-n 65536 at a rate: the file's size" "$(wc -c <"$tmp/last")" "$(wc -c <"$tmp/plain")"
# Shards and --damaged take none of the table's options, nor a merge the
# run's.
while IFS='|' read -r pattern args; do
	eval "set -- $args"
	RefusedFirst "$*" "$pattern" "$t" "$@"
done <<EOF
-f needs all trials: give it to --merge$|--shard 0/2 -l "$tmp/shard.log" -f tsv -i "$tmp/plain" -- true
-F needs all trials: give it to --merge$|--shard 0/2 -l "$tmp/shard.log" -F silent -i "$tmp/plain" -- true
-y needs all trials: give it to --merge$|--shard 0/2 -l "$tmp/shard.log" -y log -i "$tmp/plain" -- true
-c needs all trials: give it to --merge$|--shard 0/2 -l "$tmp/shard.log" -c -i "$tmp/plain" -- true
-f does not go with --damaged, which only writes a trial's file$|-r 0.01 --damaged 0 -f tsv -i "$tmp/plain"
-y does not go with --damaged, which only writes a trial's file$|-r 0.01 --damaged 0 -y log -i "$tmp/plain"
--shard belongs to the run that made the logs, not to --merge$|--shard 0/2 --merge "$tmp/shard.log"
EOF
RefusedFirst "negative base" "-b '-1': not a whole number" "$t" -b -1 "${in[@]}" -- true
RefusedFirst "no jobs" "-j 0: at least one job" "$t" -j 0 "${in[@]}" -- true
RefusedFirst "no time" "-t '0.0000000001': more than 0 seconds, to the nanosecond$" "$t" -t 0.0000000001 "${in[@]}" -- true
RefusedFirst "time no number" "-t '1s': not a number of seconds$" "$t" -t 1s "${in[@]}" -- true
for seconds in 2147483648 2147483647.5 4294967297; do
	RefusedFirst "-t $seconds" "-t $seconds: at most 2147483647 seconds$" "$t" -t "$seconds" "${in[@]}" -- true
done
RefusedFirst "option without value" "-i needs a value" "$t" -i
RefusedFirst "unknown option" "unknown option -x" "$t" -x "${in[@]}" -- true
RefusedFirst "unknown format" "-f 'xml': the format is text or tsv" "$t" -f xml "${in[@]}" -- true
RefusedFirst "unknown scale" "-y 'ln': the scale is lin or log" "$t" -y ln "${in[@]}" -- true
RefusedFirst "unknown outcome to keep" "-K: 'lost' is not an outcome" "$t" -k "$tmp" -K lost "${in[@]}" -- true
RefusedFirst "outcomes to keep, nowhere" "-K needs -k DIR" "$t" -K silent "${in[@]}" -- true
RefusedFirst "missing expected output" "cannot read -e '$tmp/none'" "$t" -e "$tmp/none" "${in[@]}" -- true
RefusedFirst "keep in a file" "-k '$tmp/plain' is not a directory" "$t" -k "$tmp/plain" "${in[@]}" -- "${ran[@]}"
RefusedFirst "keep where no directory can be made" "cannot make -k '$tmp/plain/kk': Not a directory$" \
	"$t" -k "$tmp/plain/kk" "${in[@]}" -- "${ran[@]}"
RefusedFirst "log in a missing directory" "cannot write -l '$tmp/none/log': No such file" \
	"$t" -l "$tmp/none/log" "${in[@]}" -- "${ran[@]}"
RefusedFirst "plot of another kind" "-o '$tmp/plot.pdf': the plot file must end in .svg or .png" \
	"$t" -o "$tmp/plot.pdf" "${in[@]}" -- true
RefusedFirst "plot name with a line break" "-o '$tmp/plot.svg\\\\x0a': the plot file must end in .svg or .png" \
	"$t" -o "$tmp/plot.svg"$'\n' "${in[@]}" -- true
if command -v gnuplot >/dev/null; then
	RefusedFirst "plot in a missing directory" "cannot write -o '$tmp/none/plot.svg': No such file" \
		"$t" -o "$tmp/none/plot.svg" "${in[@]}" -- "${ran[@]}"
fi

# An output that is a file read, or another output, is refused before
# anything is written: by device and inode when it exists, else by its
# resolved path.
mkdir "$tmp/same" "$tmp/same/kept"
cp "$tmp/plain" "$tmp/same/v.svg"
ln "$tmp/same/v.svg" "$tmp/same/hard"
cp "$tmp/plain" "$tmp/same/kept/in"
ln -s new.svg "$tmp/same/dangling"
v=$tmp/same/v.svg
while IFS='|' read -r what pattern args; do
	eval "set -- $args"
	case $* in *-o*) command -v gnuplot >/dev/null || continue;; esac
	RefusedFirst "$what" "$pattern" "$t" -n 2 -r 0.01 "$@" -- "${ran[@]}"
done <<EOF
-l is the input|-l '$v' is the same file as -i '$v'$|-l "$v" -i "$v"
-l is the expected output, by a hard link|-l '$tmp/same/hard' is the same file as -e '$v'$|-l "$tmp/same/hard" -e "$v" -i "$tmp/plain"
-o is the input|-o '$v' is the same file as -i '$v'$|-o "$v" -i "$v"
-o is -l, neither made yet|-o '$tmp/same/new.svg' is the same file as -l '$tmp/same/dangling'$|-l "$tmp/same/dangling" -o "$tmp/same/new.svg" -i "$tmp/plain"
-i inside -k|-i '$tmp/same/kept/in' lies in -k '$tmp/same/kept', where kept trials could overwrite it$|-k "$tmp/same/kept" -i "$tmp/same/kept/in"
-l inside -k|-l '$tmp/same/kept/log' lies in -k '$tmp/same/kept', where kept trials could overwrite it$|-k "$tmp/same/kept" -l "$tmp/same/kept/log" -i "$tmp/plain"
-o inside -k|-o '$tmp/same/kept/p.svg' lies in -k '$tmp/same/kept', where kept trials could overwrite it$|-k "$tmp/same/kept" -o "$tmp/same/kept/p.svg" -i "$tmp/plain"
EOF
Expect "refused outputs left in -k" "$(ls -A "$tmp/same/kept")" in
"$t" -n 2 -r 0.01 --shard 0/1 -l "$tmp/same/log.svg" "${in[@]}" -- true
command -v gnuplot >/dev/null && RefusedFirst "-o is a log merged" "-o '$tmp/same/log.svg' is the same file as --merge '$tmp/same/log.svg'$" \
	"$t" -o "$tmp/same/log.svg" --merge "$tmp/same/log.svg"
cmp -s "$v" "$tmp/plain" || Fail "a refused run changed its input"
Expect "a refused run made files" "$(ls "$tmp/same" | tr '\n' ' ')" "dangling hard kept log.svg v.svg "

# What the environment asks that cannot be, and a plot of nothing.
RefusedFirst "TMPDIR that is not there" \
	"cannot make a temporary directory in TMPDIR '$tmp/none': No such file or directory$" \
	env TMPDIR="$tmp/none" "$t" "${in[@]}" -- "${ran[@]}"
RefusedFirst "unknown injection path" "invalid NOISYLINE_KERNEL 'bogus': the paths of this build are plain, " \
	env NOISYLINE_KERNEL=bogus "$t" "${in[@]}" -- "${ran[@]}"
if command -v gnuplot >/dev/null; then
	RefusedFirst "plot of rates that change nothing" "-o: no rate applies a probability above 0, so there is nothing to draw$" \
		"$t" -r 0.00001 -o "$tmp/nothing.svg" "${in[@]}" -- "${ran[@]}"
	[ ! -e "$tmp/nothing.svg" ] || Fail "plot of rates that change nothing: a file is made"
	RefusedFirst "plot of counts that change nothing" "-o: no count of --flips is above 0, so there is nothing to draw$" \
		"$t" --flips 0 -o "$tmp/nothing.svg" "${in[@]}" -- "${ran[@]}"
fi
# An empty TMPDIR or NOISYLINE_KERNEL is one that is not set: /tmp, and
# the fastest path.
out=$(TMPDIR= "$t" -n 1 -f tsv -r 0 "${in[@]}" -- sh -c 'case $1 in /tmp/noisyline-trials.*) ;; *) exit 1 ;; esac' sh {} 2>"$tmp/err")
Expect "empty TMPDIR: status and errors" "$? $(cat "$tmp/err")" "0 "
Expect "empty TMPDIR: the trial" "$(Column "$out" 0 undamaged)" 1
out=$(NOISYLINE_KERNEL= "$t" -n 2 -f tsv -r 0.01 "${in[@]}" -- true 2>"$tmp/err")
Expect "empty NOISYLINE_KERNEL: status and errors" "$? $(cat "$tmp/err")" "0 "
Expect "empty NOISYLINE_KERNEL: the trials" "$(Column "$out" 0.01 trials)" 2
# -t to the nanosecond, as the log keeps it.
for seconds in 0.000000001 1.123456789; do
	"$t" -n 1 -r 0 -t "$seconds" -l "$tmp/timed.log" "${in[@]}" -- true >/dev/null 2>&1
	Expect "-t $seconds: the log's time limit" "$(grep '^# timeout' "$tmp/timed.log" | cut -f 2)" "$seconds"
done

# A log is put in its place when the run is whole: a run that fails
# before the end leaves an earlier log as it was; one that ends well
# replaces it, through a symbolic link too.
seq 50 >"$tmp/old.log"
ln -s old.log "$tmp/log-link"
RefusedFirst "a run that fails, with a log" "cannot run the check command '$tmp/none'" \
	"$t" -l "$tmp/log-link" "${in[@]}" -- "$tmp/none"
Expect "a run that failed: the log" "$(seq 50)" "$(cat "$tmp/old.log")"
"$t" -n 2 -r 0.01 -l "$tmp/log-link" "${in[@]}" -- true >/dev/null
Expect "a run that ended well: the log" "$(head -n 1 "$tmp/old.log")" "# noisyline-trials log 1"
[ -L "$tmp/log-link" ] || Fail "a run that ended well: the log's link is gone"
Expect "outputs left beside the log" "$(ls -A "$tmp" | grep -c '^\.')" 0

# A log or plot that names a directory is refused before the first trial;
# one that names a device or a pipe is written to, not replaced.
mkdir "$tmp/adir" "$tmp/bdir.svg"
RefusedFirst "-l a directory" "cannot write -l '$tmp/adir': Is a directory$" "$t" -l "$tmp/adir" "${in[@]}" -- "${ran[@]}"
command -v gnuplot >/dev/null && RefusedFirst "-o a directory" "cannot write -o '$tmp/bdir.svg': Is a directory$" \
	"$t" -o "$tmp/bdir.svg" "${in[@]}" -- "${ran[@]}"
mkfifo "$tmp/fifo"
cat "$tmp/fifo" >"$tmp/fifo.out" &
reader=$!
"$t" -n 2 -r 0.01 -l "$tmp/fifo" "${in[@]}" -- true >/dev/null
[ -p "$tmp/fifo" ] || { Fail "-l a pipe: it was replaced"; kill "$reader"; }
wait "$reader"
Expect "-l a pipe: what its reader got" "$(head -n 1 "$tmp/fifo.out")" "# noisyline-trials log 1"
if [ "$(id -u)" -eq 0 ] && mknod "$tmp/null" c 1 3 2>/dev/null; then
	"$t" -n 2 -r 0.01 -l "$tmp/null" "${in[@]}" -- true >/dev/null
	[ -c "$tmp/null" ] || Fail "-l a device: it was replaced"
	rm -f "$tmp/null"
fi
# An input that is a pipe is refused, not waited on.
RefusedFirst "input from a named pipe" "input '$tmp/fifo' is not a regular file" timeout 10 "$t" -i "$tmp/fifo" -- "${ran[@]}"
# An empty input leaves nothing to draw.
: >"$tmp/empty"
command -v gnuplot >/dev/null && RefusedFirst "plot of an empty input" \
	"-o: the input is empty: no trial changes a bit, so there is nothing to draw$" \
	"$t" -o "$tmp/empty.svg" -i "$tmp/empty" -- "${ran[@]}"
# A -k that the run made is removed when the run is refused.
RefusedFirst "-l inside a new -k" "-l '$tmp/newk/log' lies in -k '$tmp/newk'" \
	"$t" -k "$tmp/newk" -l "$tmp/newk/log" "${in[@]}" -- "${ran[@]}"
[ ! -e "$tmp/newk" ] || Fail "-l inside a new -k: the new -k is left"
# A log whose name begins with -k's is beside it, not inside it.
(cd "$tmp" && "$t" -n 2 -r 0.01 -k keep -l keep.log -i plain -- true >/dev/null 2>"$tmp/err")
Expect "-k keep -l keep.log: status and errors" "$? $(cat "$tmp/err")" "0 "
[ -s "$tmp/keep.log" ] || Fail "-k keep -l keep.log: no log"
# A relative TMPDIR: {} is still an absolute path, for a check that
# changes directory.
mkdir "$tmp/reltmp"
out=$(cd "$tmp" && TMPDIR=reltmp "$t" -n 3 -f tsv -r 0 -i plain -- sh -c 'cd /; cmp -s "$1" "$2"' sh {} "$tmp/plain" 2>"$tmp/err")
Expect "relative TMPDIR: status and errors" "$? $(cat "$tmp/err")" "0 "
Expect "relative TMPDIR: undamaged" "$(Column "$out" 0 undamaged)" 3
Expect "relative TMPDIR: left" "$(ls -A "$tmp/reltmp")" ""
# What a check leaves beside {} is gone before the next trial, and a link
# it leaves there is removed, not followed out of TMPDIR.
mkdir "$tmp/victim"
: >"$tmp/victim/precious"
out=$("$t" -n 3 -j 1 -f tsv -r 0 "${in[@]}" -- sh -c \
	'[ ! -e "${1%/*}/junk" ] && : >"${1%/*}/junk" && ln -s "$0" "${1%/*}/link"' "$tmp/victim" {} 2>"$tmp/err")
Expect "a check that leaves files beside {}: status and errors" "$? $(cat "$tmp/err")" "0 "
Expect "a check that leaves files beside {}: undamaged" "$(Column "$out" 0 undamaged)" 3
Expect "a check that leaves a link beside {}: where it led" "$(ls "$tmp/victim")" precious
# What a check writes into the file of its standard input does not reach
# the next trial.
"$t" -n 4 -j 1 -r 0 -k "$tmp/grow" -K undamaged "${in[@]}" -- sh -c 'wc -c; echo junk >>/dev/stdin' >/dev/null
Expect "a check that writes into its input" "$(cat "$tmp/grow"/0-[0-3].out | sort -u)" "$(wc -c <"$tmp/plain")"
# A check has no terminal: one that reads it fails rather than stops.
if command -v script >/dev/null; then
	timeout 20 script -qec "$(printf '%q ' "$t" -n 1 -f tsv -r 0.01 "${in[@]}" -- sh -c 'read x </dev/tty')" /dev/null \
		</dev/null >"$tmp/tty"
	Expect "a check that reads the terminal: status" $? 0
	grep -q '^0.01	' "$tmp/tty" || Fail "a check that reads the terminal: no row: $(cat -v "$tmp/tty")"
fi
# The seconds are the check's own, not the time that something it left
# behind held its output open.
"$t" -n 1 -r 0.01 -e "$tmp/plain" -l "$tmp/held.log" "${in[@]}" -- sh -c 'setsid sleep 2 & sleep 0.2' >/dev/null
Expect "seconds of a check that left its output held" "$(awk -F '\t' 'NR > 10 && $8 < 0.5 { n++ } END { print n + 0 }' "$tmp/held.log")" 1
# Stop signals ignored at start stay ignored, in the checks too (nohup);
# an emulator catches every signal of the program it runs, so there its
# children start with SIGHUP at its default.
hup='kill -HUP $$; sleep 0.5'
Native "a signal ignored at start, in the checks" || hup='sleep 0.5'
(trap '' HUP; exec "$t" -n 2 -j 2 -f tsv -r 0.01 "${in[@]}" -- sh -c "$hup" >"$tmp/nohup.out") &
pid=$!
sleep 0.2
kill -HUP "$pid"
wait "$pid"
Expect "SIGHUP ignored at start: status" $? 0
Expect "SIGHUP ignored at start: the checks" "$(Column "$(cat "$tmp/nohup.out")" 0.01 passed)" 2
# So does SIGTSTP (signal 20), which the tool catches to note when it
# stops: the check's mask of ignored signals says so.
if Native "SIGTSTP ignored at start, in the checks"; then
	out=$(trap '' TSTP; exec "$t" -n 1 -f tsv -r 0.01 "${in[@]}" -- sh -c \
		'm=$(awk "/^SigIgn/ { print \$2 }" /proc/$$/status); [ $((0x$m & 0x80000)) -ne 0 ]')
	Expect "SIGTSTP ignored at start: the check" "$(Column "$out" 0.01 passed)" 1
fi
# A stop of the tool is not the checks' time.  The checks, in a session of
# their own, run on; the stop is left out of the seconds, no trial that
# ended in time shows more than -t, and none is timed out for it: checks
# that end while the tool is stopped, and one that runs on past the end
# of its -t 1 counted from its start, but not from the tool's stop.
# The stop comes once both checks have started (each leaves a file when it
# does), so that a slow start cannot put it before them.  The tool runs in
# a process group of its own, as a job of a shell with job control: in a
# group with no parent outside it (a test run in a session of its own) the
# kernel would discard SIGTSTP, and nothing would stop.
while read -r signal check after stopped; do
	rm -f "$tmp"/stopping.*
	perl -e 'setpgrp(0, 0); exec @ARGV or die' "$t" -n 2 -j 2 -t 1 -r 0.01 -l "$tmp/stopped.log" "${in[@]}" -- \
		sh -c ': >"$0.$$"; exec sleep "$1"' "$tmp/stopping" "$check" >/dev/null &
	pid=$!
	for _ in $(seq 500); do
		[ "$(find "$tmp" -maxdepth 1 -name 'stopping.*' | wc -l)" -lt 2 ] || break
		sleep 0.02
	done
	sleep "$after"
	kill -"$signal" "$pid"
	sleep "$stopped"
	kill -CONT "$pid"
	wait "$pid"
	Expect "SIG$signal for $stopped s, checks of $check s: status" $? 0
	Expect "SIG$signal for $stopped s, checks of $check s: passed, in 1 s at most" \
		"$(awk -F '\t' -v check="$check" '!/^#/ && $7 == "passed" && $8 <= 1 && $8 < check + 0.5 { n++ }
			END { print n + 0 }' "$tmp/stopped.log")" 2
done <<'END'
STOP 0.3 0.15 2
TSTP 1.6 0.3 0.9
END
# A standard output that is full, or non-blocking: the table waits for its
# reader; a stop signal still ends the run while it waits.
rates=$(seq -s , 0.0001 0.0001 0.12)
perl -e 'use Fcntl; fcntl(STDOUT, F_SETFL, O_NONBLOCK) or die; exec @ARGV' "$t" -n 1 -f tsv -r "$rates" "${in[@]}" -- true |
	{ sleep 1; wc -l; } >"$tmp/lines"
Expect "a non-blocking standard output: lines" "$(cat "$tmp/lines")" 1201
mkfifo "$tmp/slow"
sleep 4 <"$tmp/slow" &
reader=$!
"$t" -n 1 -r "$rates" "${in[@]}" -- true >"$tmp/slow" 2>"$tmp/err" &
pid=$!
sleep 2.5
kill -TERM "$pid"
wait "$pid"
Expect "SIGTERM while the table waits for its reader" "$? $(cat "$tmp/err")" "143 noisyline-trials: stopped by SIGTERM"
kill "$reader" 2>/dev/null

# Out of descriptors: one line, and nothing left behind.
(ulimit -n 40; "$t" -n 100 -j 30 -r 0.01 -e "$tmp/plain" "${in[@]}" -- sleep 0.2 >/dev/null 2>"$tmp/err")
Expect "out of descriptors: status" $? 2
grep -q '^noisyline-trials: .*Too many open files' "$tmp/err" || Fail "out of descriptors: said '$(cat "$tmp/err")'"
Expect "out of descriptors: left in TMPDIR" "$(ls -A "$TMPDIR")" ""

# The check's background jobs end with it: its group is killed when it
# ends, and what left the group for one of its own, still in the check's
# session, by the trial's end.  Each check here leaves a process named
# "trials-left TMP": the second trial of each run (-j 1) says whether the
# first one's is still there.
"$t" -n 2 -r 0.01 "${in[@]}" -- sh -c '(sleep 1; echo leaked >>"$0") & exit 1' "$tmp/leaked" >/dev/null
sleep 1.5
[ ! -e "$tmp/leaked" ] || Fail "a check's background job outlived its trial"
Left() { pgrep -f "trials-left $tmp" >/dev/null; }
# An emulator does not let the program be the reaper of what its checks
# leave (the manual says so): there only their groups are killed.
if Native "what leaves a check's group"; then
	while IFS='|' read -r what options check; do
		rm -f "$tmp/second" "$tmp/seen"
		eval "set -- $options"
		"$t" -n 2 -j 1 -r 0.001 "$@" "${in[@]}" -- bash -c 'if [ -e "$0/second" ]; then
			pgrep -f "trials-left $0" >"$0/seen"; else : >"$0/second"; fi; '"$check" "$tmp" >/dev/null
		Expect "$what: left at the next trial" "$(cat "$tmp/seen")" ""
		! Left || { Fail "$what: left after the run"; pkill -f "trials-left $tmp"; }
	done <<-'END'
	a job of its own group|| set -m; (exec -a "trials-left $0" sleep 34) & exit 0
	a group of its own that ignores SIGTERM, timed out|-t 0.3| perl -e '$SIG{TERM} = "IGNORE"; if (!fork) { setpgrp(0, 0); $0 = "trials-left $ARGV[0]"; sleep 40; exit } sleep 5' "$0"
	END
	# What leaves the session (setsid) lives on to the end of the run, not
	# beyond.
	"$t" -n 1 -r 0.001 "${in[@]}" -- bash -c '(setsid bash -c "exec -a \"trials-left \$0\" sleep 34" "$0" &); sleep 0.2' "$tmp" >/dev/null
	! Left || { Fail "a process that left the session: left after the run"; pkill -f "trials-left $tmp"; }
fi

mkdir "$tmp/tools"
RefusedFirst "plot without gnuplot" "-o needs gnuplot" env PATH="$tmp/tools" "$t" -o "$tmp/p.svg" "${in[@]}" -- true
# The replays of -k run noisyline: one that ignores NOISYLINE_SEED is
# refused.
if Native "a copy of the program"; then
	mkdir "$tmp/old"
	cp "$t" "$tmp/old/noisyline-trials"
	printf '#!/bin/sh\nexec cat\n' >"$tmp/old/noisyline"
	chmod +x "$tmp/old/noisyline"
	RefusedFirst "noisyline without NOISYLINE_SEED" "$tmp/old/noisyline does not know NOISYLINE_SEED" \
		"$tmp/old/noisyline-trials" -n 1 -r 0 -k "$tmp/oldkeep" "${in[@]}" -- "${ran[@]}"
fi

# Standard output closed or full: one line and status 2, not Perl's words.
run=(-n 2 -r 0,0.01 "${in[@]}" -- true)
"$t" "${run[@]}" >&- 2>"$tmp/err"
Expect "closed standard output: status" $? 2
Expect "closed standard output" "$(cat "$tmp/err")" "noisyline-trials: error writing standard output: it is closed"
"$t" "${run[@]}" >/dev/full 2>"$tmp/err"
Expect "full standard output: status" $? 2
Expect "full standard output" "$(cat "$tmp/err")" "noisyline-trials: error writing standard output: No space left on device"

# File systems that are read-only or out of inodes, for -k and TMPDIR:
# refused before the first trial, with one line that names them.
if [ "$(id -u)" -eq 0 ] && mkdir "$tmp/ro" "$tmp/inodes" && mount -t tmpfs -o ro tmpfs "$tmp/ro" &&
	mount -t tmpfs -o nr_inodes=2 tmpfs "$tmp/inodes" && mkdir "$tmp/inodes/keep"; then
	RefusedFirst "-k on a read-only file system" "-k '$tmp/ro': cannot make a file there: Read-only file system$" \
		"$t" -k "$tmp/ro" "${in[@]}" -- "${ran[@]}"
	RefusedFirst "-k out of inodes" "-k '$tmp/inodes/keep': cannot make a file there: No space left on device$" \
		"$t" -k "$tmp/inodes/keep" "${in[@]}" -- "${ran[@]}"
	RefusedFirst "TMPDIR out of inodes" \
		"cannot make a temporary directory in TMPDIR '$tmp/inodes': No space left on device$" \
		env TMPDIR="$tmp/inodes" "$t" "${in[@]}" -- "${ran[@]}"
	umount "$tmp/ro" "$tmp/inodes"
	# A -k that fills up: the run ends, and no kept file is left half
	# written.
	mkdir "$tmp/smallk"
	mount -t tmpfs -o size=64k tmpfs "$tmp/smallk"
	head -c 40K /dev/urandom >"$tmp/in40k"
	"$t" -n 3 -j 1 -r 0 -k "$tmp/smallk" -K undamaged -i "$tmp/in40k" -- true >/dev/null 2>"$tmp/err"
	Expect "-k that fills up: status" $? 2
	Expect "-k that fills up: the kept damaged files" \
		"$(for f in "$tmp/smallk"/*.damaged; do wc -c <"$f"; done | sort -u)" 40960
	umount "$tmp/smallk"
	# A -k that fills up within a trial's files (the second trial's damaged
	# file fits, its output does not): each trial kept has its four files,
	# the others none, and nothing else is left.
	mount -t tmpfs -o size=64k tmpfs "$tmp/smallk"
	head -c 20K /dev/urandom >"$tmp/in20k"
	"$t" -n 3 -j 1 -r 0 -k "$tmp/smallk" -K undamaged -i "$tmp/in20k" -- cat >/dev/null 2>"$tmp/err"
	Expect "-k that fills within a trial: status and errors" "$? $(cat "$tmp/err")" \
		"2 noisyline-trials: cannot write '$tmp/smallk/0-1.out': No space left on device (rate 0, trial 1)"
	Expect "-k that fills within a trial: the files left" "$(ls -A "$tmp/smallk" | tr '\n' ' ')" \
		"0-0.damaged 0-0.err 0-0.out 0-0.replay "
	umount "$tmp/smallk"
else
	echo "mounting a tmpfs needs root: file systems read-only or out of inodes are not checked"
fi

# A plot on a full disk: status 2, one line, no file.
if ! command -v gnuplot >/dev/null; then
	echo "gnuplot is not installed: a plot on a full disk is not checked"
elif [ "$(id -u)" -ne 0 ]; then
	echo "mounting a small tmpfs needs root: a plot on a full disk is not checked"
elif mkdir "$tmp/full" && mount -t tmpfs -o size=64k tmpfs "$tmp/full"; then
	head -c 1M /dev/zero >"$tmp/full/filler" 2>/dev/null
	"$t" -n 2 -r 0.001,0.01 -o "$tmp/full/plot.png" "${in[@]}" -- true >/dev/null 2>"$tmp/err"
	Expect "plot on a full disk: status" $? 2
	Expect "plot on a full disk: the line" "$(cat "$tmp/err")" \
		"noisyline-trials: error writing -o '$tmp/full/plot.png': No space left on device"
	[ ! -e "$tmp/full/plot.png" ] || Fail "plot on a full disk: a file is left"
	# Through a link to a plot made before: the link stays, the plot too.
	rm "$tmp/full/filler"
	echo old >"$tmp/full/plot.svg"
	head -c 1M /dev/zero >"$tmp/full/filler" 2>/dev/null
	ln -s "$tmp/full/plot.svg" "$tmp/plot-link.svg"
	"$t" -n 2 -r 0.001,0.01 -o "$tmp/plot-link.svg" "${in[@]}" -- true >/dev/null 2>"$tmp/err"
	Expect "plot through a link, on a full disk: status" $? 2
	Expect "plot through a link, on a full disk: the line" "$(cat "$tmp/err")" \
		"noisyline-trials: error writing -o '$tmp/plot-link.svg': No space left on device"
	[ -L "$tmp/plot-link.svg" ] || Fail "plot through a link, on a full disk: the link is gone"
	Expect "plot through a link, on a full disk: the plot before" "$(cat "$tmp/full/plot.svg")" old
	Expect "plot through a link, on a full disk: files" "$(ls -A "$tmp/full" | tr '\n' ' ')" "filler plot.svg "
	umount "$tmp/full"
else
	echo "cannot mount a tmpfs here: a plot on a full disk is not checked"
fi

# A full TMPDIR is an error that names it, not damage detected.  The
# check's output and errors never go there: with room for the damaged
# copies alone, the run is whole.
if [ "$(id -u)" -eq 0 ] && mkdir "$tmp/fulltmp" && mount -t tmpfs -o size=64k tmpfs "$tmp/fulltmp"; then
	page=$(getconf PAGESIZE)
	head -c 1M /dev/zero >"$tmp/fulltmp/filler" 2>/dev/null
	TMPDIR=$tmp/fulltmp "$t" -n 2 -j 1 -r 0.01 "${in[@]}" -- cat >/dev/null 2>"$tmp/err"
	Expect "TMPDIR full: status" $? 2
	Expect "TMPDIR full: the line" "$(cat "$tmp/err")" "noisyline-trials: cannot write a damaged copy of the input: No space left on device; TMPDIR '$tmp/fulltmp' must hold a damaged copy of the input for each of the -j trials at a time (rate 0.01, trial 0)"
	Expect "TMPDIR full: files left" "$(ls "$tmp/fulltmp")" filler
	truncate -s -"$page" "$tmp/fulltmp/filler"
	out=$(TMPDIR=$tmp/fulltmp "$t" -n 4 -j 1 -f tsv -r 0.01 -e "$tmp/plain" -k "$tmp/fullkeep" -K detected "${in[@]}" -- \
		sh -c 'cat; cat "$0" >&2' "$tmp/plain" 2>"$tmp/err")
	Expect "TMPDIR with room for one damaged copy: status" $? 0
	Expect "TMPDIR with room for one damaged copy: errors" "$(cat "$tmp/err")" ""
	Expect "TMPDIR with room for one damaged copy: silent" "$(Column "$out" 0.01 silent)" 4
	Expect "TMPDIR with room for one damaged copy: files left" "$(ls "$tmp/fulltmp")" filler
	umount "$tmp/fulltmp"
	# Room for the damaged copies of -j 4 trials, not for the check's output
	# too: every trial is undamaged and right.
	mount -t tmpfs -o size=256k tmpfs "$tmp/fulltmp"
	head -c 40K /dev/urandom >"$tmp/in40k"
	out=$(TMPDIR=$tmp/fulltmp "$t" -n 40 -j 4 -f tsv -r 0 -e "$tmp/in40k" -i "$tmp/in40k" -- cat 2>"$tmp/err")
	Expect "TMPDIR with room for 4 damaged copies: status and errors" "$? $(cat "$tmp/err")" "0 "
	Expect "TMPDIR with room for 4 damaged copies: undamaged" "$(Column "$out" 0 undamaged)" 40
	umount "$tmp/fulltmp"
else
	echo "mounting a small tmpfs needs root: a full TMPDIR is not checked"
fi

# A signal during --merge ends gnuplot and leaves no files behind.
mkdir "$tmp/fakeplot"
printf '#!/bin/sh\necho $$ >"%s/plotting"\nexec sleep 60\n' "$tmp" >"$tmp/fakeplot/gnuplot"
chmod +x "$tmp/fakeplot/gnuplot"
"$t" -n 2 -r 0.01 --shard 0/1 -l "$tmp/merge.log" "${in[@]}" -- false
PATH=$tmp/fakeplot:$PATH "$t" -o "$tmp/merge.svg" --merge "$tmp/merge.log" >/dev/null 2>"$tmp/err" &
pid=$!
WaitUntil test -s "$tmp/plotting"
kill -TERM "$pid"
wait "$pid"
Expect "SIGTERM in --merge: status" $? 143
Expect "SIGTERM in --merge: the line" "$(cat "$tmp/err")" "noisyline-trials: stopped by SIGTERM"
plotter=$(cat "$tmp/plotting")
if kill -0 "$plotter" 2>/dev/null; then
	Fail "SIGTERM in --merge: gnuplot left running"
	kill "$plotter"
fi
[ ! -e "$tmp/merge.svg" ] || Fail "SIGTERM in --merge: a plot is left"

# A plot named by a dangling symbolic link, in a run refused later: the
# link stays, and nothing is made where it leads.
ln -s target.svg "$tmp/link.svg"
RefusedFirst "plot through a dangling link" "cannot write -l '$tmp/none/log'" env PATH="$tmp/fakeplot:$PATH" \
	"$t" -o "$tmp/link.svg" -l "$tmp/none/log" "${in[@]}" -- "${ran[@]}"
[ -L "$tmp/link.svg" ] || Fail "plot through a dangling link: the link is gone"
[ ! -e "$tmp/target.svg" ] || Fail "plot through a dangling link: its target was made"

# A signal ends the trials under way with their checks, and says so.
if ! command -v pgrep >/dev/null; then
	echo "pgrep is not installed (Debian package procps): signals and a failing fork are not checked"
	Finish
fi
Running() {  # at least N checks of the signal test
	[ "$(pgrep -fc "trials-signal-test $tmp")" -ge "$1" ]
}
"$t" -n 8 -j 4 -r 0.01 "${in[@]}" -- sh -c 'sleep 60 # trials-signal-test' "$tmp" >/dev/null 2>"$tmp/err" &
pid=$!
WaitUntil Running 4
kill -TERM "$pid"
wait "$pid"
Expect "SIGTERM: status" $? 143
Expect "SIGTERM: the line" "$(cat "$tmp/err")" "noisyline-trials: stopped by SIGTERM"
sleep 0.1
Expect "SIGTERM: checks left running" "$(pgrep -fc "trials-signal-test $tmp")" 0
# And what the checks started, in their groups or in groups of their own.
if Native "what leaves a check's group"; then
	"$t" -n 8 -j 4 -r 0.01 "${in[@]}" -- bash -c '(exec -a "trials-left $0" sleep 60) & set -m
		(exec -a "trials-left $0" sleep 60) & sleep 60 # trials-signal-test' "$tmp" >/dev/null 2>"$tmp/err" &
	pid=$!
	WaitUntil Running 4
	WaitUntil test "$(pgrep -fc "trials-left $tmp")" -ge 8
	kill -TERM "$pid"
	wait "$pid"
	Expect "SIGTERM, checks with children: status and line" "$? $(cat "$tmp/err")" "143 noisyline-trials: stopped by SIGTERM"
	! Left || { Fail "SIGTERM: the checks' children left running"; pkill -f "trials-left $tmp"; }
fi

# A fork that fails while checks run ends them, and says so.  The first
# check to start waits for three others, which hang, and then ends, so the
# next trial's fork (the 5th) is the one that fails.
if command -v strace >/dev/null && Native "strace of the program"; then
	hang='if mkdir "$0.first" 2>/dev/null; then
		for i in $(seq 200); do [ "$(ls -d "$0".[0-9]* 2>/dev/null | wc -l)" -ge 3 ] && exit 0; sleep 0.05; done
		exit 0
	fi
	: >"$0.$$"; sleep 60 # trials-fork-test'
	# The leak checker of a sanitized build cannot run traced.
	ASAN_OPTIONS=detect_leaks=0 strace -o /dev/null -e trace=clone,clone3,fork,vfork \
		-e inject=clone,clone3,fork,vfork:error=EAGAIN:when=5+ \
		"$t" -n 8 -j 4 -r 0.01 "${in[@]}" -- sh -c "$hang" "$tmp/started" >/dev/null 2>"$tmp/err"
	Expect "failing fork: status" $? 2
	Expect "failing fork: the line" "$(cat "$tmp/err")" "noisyline-trials: fork: Resource temporarily unavailable"
	Expect "failing fork: checks that were running" "$(ls -d "$tmp"/started.[0-9]* | wc -l)" 3
	Expect "failing fork: checks left running" "$(pgrep -fc "trials-fork-test $tmp/started")" 0
	# A call of the set-up that fails, or a pipe that cannot be made, is
	# said for what it is: the tool's own pipe (non-blocking), then the one
	# a check's start reports on.  Each call is found in a trace first: a
	# sanitized build makes calls of its own.
	ASAN_OPTIONS=detect_leaks=0 strace -o "$tmp/calls" -e trace=rt_sigaction,rt_sigprocmask,pipe2 \
		"$t" -n 2 -r 0.01 "${in[@]}" -- true >/dev/null
	while IFS='|' read -r call pattern error line; do
		when=$(awk -v call="$call(" -v pattern="$pattern" 'index($0, call) == 1 && ++n && $0 ~ pattern { print n; exit }' "$tmp/calls")
		ASAN_OPTIONS=detect_leaks=0 strace -o /dev/null -e trace="$call" -e inject="$call:error=$error:when=$when" \
			"$t" -n 2 -r 0.01 "${in[@]}" -- true >/dev/null 2>"$tmp/err"
		Expect "failing $call ($pattern): status and line" "$? $(cat "$tmp/err")" "2 noisyline-trials: $line"
	done <<'END'
pipe2|O_NONBLOCK|EMFILE|cannot set up the signals: pipe: Too many open files
pipe2|, O_CLOEXEC. +=|EMFILE|pipe: Too many open files (rate 0.01, trial 0)
rt_sigaction|SIGPIPE|EINVAL|cannot set up the signals: signal: Invalid argument
rt_sigaction|SIGTSTP, NULL|EINVAL|cannot set up the signals: sigaction: Invalid argument
rt_sigprocmask|SIG_BLOCK, .CHLD CONT.|EINVAL|cannot set up the signals: sigprocmask: Invalid argument
END
else
	echo "strace is not installed: a failing fork is not checked"
fi

Finish

#!/usr/bin/env bash
# noisyline-trials --serve: the check started once per job answers one
# request per trial; the same trials as checks started per trial; a check
# that crashes, hangs, answers what is no status, closes its output or ends
# on a trial ends that trial and is started again; replays of kept trials
# ask the check once.
#   trials_serve_test.sh NOISYLINE_TRIALS NOISYLINE
. "$(dirname "$0")/trials_lib.sh"
t=$trials

# A served check: whether its file is the input ($input); with a second
# path (-e), its file copied there and 0, as cat would.  On its third
# request it does what MODE says, or with MODE=quit it ends after its
# second answer.  Each start and each end of its input is noted in
# $notes.
cat >"$tmp/served" <<'SCRIPT'
#!/bin/sh
echo start >>"$notes"
tab=$(printf '\t')
n=0
while IFS= read -r line; do
	n=$((n + 1))
	file=${line%%"$tab"*}
	if [ "$n" = 3 ]; then
		case ${MODE:-} in
		crash) kill -SEGV $$ ;;
		hang) sleep 100 ;;
		garbage) echo yes; continue ;;
		close) exec >&-; sleep 100 ;;
		exit3) exit 3 ;;
		exit0) exit 0 ;;
		esac
	fi
	if [ "$file" != "$line" ]; then
		cp "$file" "${line#*"$tab"}" && echo 0
	else
		cmp -s "$file" "$input" && echo 0 || echo 1
	fi
	[ "$n" = 2 ] && [ "${MODE:-}" = quit ] && exit 0
done
echo end >>"$notes"
SCRIPT
chmod +x "$tmp/served"
export notes=$tmp/notes input=$tmp/plain

# The same trials, served or started per trial: the same table, and the
# same log but for its served line, at rates and with --flips, with -e and
# -j 3.
for rows in "-r 0,0.0003,0.01" "--flips 0,1,2"; do
	# shellcheck disable=SC2086
	"$t" $rows -n 30 -j 3 -e "$tmp/plain" -l "$tmp/spawned.log" -i "$tmp/plain" -- cat >"$tmp/spawned" ||
		Fail "$rows: spawned: status $?"
	: >"$notes"
	# shellcheck disable=SC2086
	"$t" $rows -n 30 -j 3 -e "$tmp/plain" -l "$tmp/served.log" --serve -i "$tmp/plain" -- "$tmp/served" \
		>"$tmp/served.out" || Fail "$rows: served: status $?"
	cmp -s "$tmp/spawned" "$tmp/served.out" || Fail "$rows: the served table is not the spawned one"
	cmp -s <(Trials "$tmp/spawned.log") <(Trials "$tmp/served.log") ||
		Fail "$rows: the served trials are not the spawned ones"
	Expect "$rows: the served log's header" "$(grep -c '^# served	yes$' "$tmp/served.log")" 1
	Expect "$rows: the spawned log's header" "$(grep -c '^# served' "$tmp/spawned.log")" 0
	Expect "$rows: the checks started and ended" "$(sort "$notes" | uniq -c | tr -s ' ')" " 3 end
 3 start"
done

# A check that fails its third request, -j 1: that trial (and the third
# after each start) ends as the mode says, the others are answered, and the
# check is started again after each.  One that ends with status 0 between
# trials or before it answers gets the request again, started again.
while IFS='|' read -r mode status starts limit; do
	: >"$notes"
	began=$(date +%s)
	MODE=$mode "$t" --flips 1 -n 8 -j 1 -t "$limit" -l "$tmp/$mode.log" --serve -i "$tmp/plain" -- "$tmp/served" \
		>/dev/null || Fail "$mode: status $?"
	Expect "$mode: the statuses" "$(grep -v '^#' "$tmp/$mode.log" | cut -f 5 | tail -n +2 | tr '\n' ' ')" \
		"1 1 $status 1 1 $status 1 1 "
	Expect "$mode: the checks started" "$(grep -c start "$notes")" "$starts"
	[ $(($(date +%s) - began)) -lt 20 ] || Fail "$mode: took $(($(date +%s) - began)) s"
done <<'CASES'
crash|signal11|3|10
hang|timeout|3|1
garbage|signal9|3|10
close|signal9|3|10
exit3|3|3|10
exit0|1|4|10
quit|1|4|10
CASES
Expect "hang: outcome" "$(grep -v '^#' "$tmp/hang.log" | cut -f 7 | grep -c timeout)" 2
Expect "crash: outcome" "$(grep -v '^#' "$tmp/crash.log" | cut -f 7 | grep -c killed)" 2

# The check's command has no {}.
Refused "--serve with {}" 2 "--serve: .*no \{\}" "$t" --serve -n 1 -i "$tmp/plain" -- cat {}

# A replay of a served trial asks the check once, shows its output (-e),
# and ends with its answer.
"$t" --flips 0,1 -n 2 -e "$tmp/plain" -k "$tmp/kept" -K undamaged,silent -l "$tmp/kept.log" --serve -i "$tmp/plain" \
	-- "$tmp/served" >/dev/null || Fail "kept: status $?"
"$t" --flips 2 -n 2 -k "$tmp/kept" -K detected -l "$tmp/kept2.log" --serve -i "$tmp/plain" -- "$tmp/served" \
	>/dev/null || Fail "kept without -e: status $?"
grep -v '^#' "$tmp/kept2.log" >>"$tmp/kept.log"
for name in flips0-0 flips1-1 flips2-1; do
	[ -f "$tmp/kept/$name.replay" ] || Fail "$name: not kept"
	Native "the replay of $name, which runs the program itself" || continue
	"$tmp/kept/$name.replay" >"$tmp/replayed" 2>"$tmp/replayed.err" && got=0 || got=$?
	want=$(grep -v '^#' "$tmp/kept.log" | awk -F '\t' -v n="$name" '"flips" $1 "-" $2 == n { print $5 }')
	Expect "$name: the replay's status" "$got" "$want"
	cmp -s "$tmp/replayed" "$tmp/kept/$name.out" || Fail "$name: the replay's output is not the kept one"
	[ "$name" = flips2-1 ] || cmp -s "$tmp/kept/$name.out" "$tmp/kept/$name.damaged" ||
		Fail "$name: the kept output is not the check's"
	Expect "$name: the replay's errors" "$(cat "$tmp/replayed.err")" ""
done
# A merge of served logs is the run's table.
"$t" --flips 1 -n 6 -j 2 --shard 0/2 -l "$tmp/s0.log" --serve -i "$tmp/plain" -- "$tmp/served" || Fail "shard 0"
"$t" --flips 1 -n 6 -j 2 --shard 1/2 -l "$tmp/s1.log" --serve -i "$tmp/plain" -- "$tmp/served" || Fail "shard 1"
"$t" --flips 1 -n 6 -j 2 --serve -i "$tmp/plain" -- "$tmp/served" >"$tmp/whole" || Fail "whole"
"$t" --merge "$tmp/s0.log" "$tmp/s1.log" >"$tmp/merged" || Fail "merge: status $?"
cmp -s "$tmp/whole" "$tmp/merged" || Fail "the merged served shards are not the run's table"

# Each trial's file is made in place and put back: a check that appended
# to it, wrote a byte of it within the same clock tick, or removed it,
# leaves the next trial its right bytes all the same (the digests the
# checks took of their files are those of --damaged); with {} the
# directory the check left something in is emptied.
cat >"$tmp/spoiler" <<'SCRIPT'
#!/bin/sh
# Takes its file's digest into $sums/N, then spoils the file as N says.
file=$1
n=$(ls "$sums" | grep -c "^[0-9]*$")
cksum <"$file" >"$sums/$n"
ls "$(dirname "$file")" | wc -l >"$sums/in$n"
case $((n % 5)) in
1) printf x >>"$file" ;;
2) printf '\377' | dd of="$file" conv=notrunc bs=1 seek=5 2>/dev/null ;;
3) rm -f "$file" ;;
4) touch "$(dirname "$file")/left" ;;
esac
SCRIPT
chmod +x "$tmp/spoiler"
export sums=$tmp/sums
for form in stdin named served; do
	rm -rf "$sums"
	mkdir "$sums"
	case $form in
	stdin) "$t" --flips 3 -n 12 -j 1 -i "$tmp/plain" -- sh -c '"$0" "$(readlink /proc/$$/fd/0)"' "$tmp/spoiler" ;;
	named) "$t" --flips 3 -n 12 -j 1 -i "$tmp/plain" -- "$tmp/spoiler" {} ;;
	served) "$t" --flips 3 -n 12 -j 1 --serve -i "$tmp/plain" -- sh -c \
		'while IFS= read -r f; do "$0" "$f" >/dev/null; echo 1; done' "$tmp/spoiler" ;;
	esac >/dev/null || Fail "$form: status $?"
	for i in $(seq 0 11); do
		"$t" --flips 3 -n 12 --damaged "$i" -i "$tmp/plain" >"$tmp/damaged"
		Expect "$form, trial $i: the check's file" "$(cat "$sums/$i" 2>&1)" "$(cksum <"$tmp/damaged")"
	done
	[ "$form" != named ] || Expect "named: the files beside the check's" "$(cat "$sums"/in* | sort -u)" 1
done
# A served check that writes a byte of its file at once, within the
# clock's tick of the tool's own write, before it takes the digest of the
# next file.
rm -rf "$sums"
mkdir "$sums"
"$t" --flips 3 -n 6 -j 1 --serve -i "$tmp/plain" -- perl -e '
	$| = 1;
	for ($n = 0; $path = <STDIN>; $n++) {
		chomp $path;
		open my $f, "+<", $path or die;
		local $/;
		$data = <$f>;
		open my $sum, ">", "$ENV{sums}/$n" or die;
		print $sum unpack("%32C*", $data), "\n";
		seek $f, 5, 0;
		print $f "\377";
		close $f;
		print "1\n";
	}' >/dev/null || Fail "perl: status $?"
for i in $(seq 0 5); do
	"$t" --flips 3 -n 6 --damaged "$i" -i "$tmp/plain" >"$tmp/damaged"
	Expect "served in the same tick, trial $i: the check's file" "$(cat "$sums/$i" 2>&1)" \
		"$(perl -e 'local $/; print unpack("%32C*", <STDIN>), "\n"' <"$tmp/damaged")"
done

Finish

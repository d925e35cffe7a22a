#!/usr/bin/env bash
# noisyline-trials on the built noisyline, through real files: the outcome
# of each kind of check, the intervals, the log and the kept trials, the
# same counts for every number of jobs, the plot and the terminal.
#   trials_test.sh NOISYLINE_TRIALS NOISYLINE PAGE
. "$(dirname "$0")/trials_lib.sh"
page=$3

# The manual page: no groff warnings, and an entry for every option of the
# usage, every outcome and every column of the tables and of the log.
warnings=$(groff -man -ww -z "$page" 2>&1)
Expect "groff warnings" "$warnings" ""
usage=$("$trials" --help)
entries=$(grep -E '^\.(B|BI|BR|IB) ' "$page" | sed -E 's/^\.[A-Z]+ +//; s/\\-/-/g; s/"//g')
for option in $(grep -oE '(^|[ [|])-{1,2}[A-Za-z][A-Za-z-]*' <<<"$usage" | tr -d ' [|' | sort -u); do
	grep -qE "^$option( |$)" <<<"$entries" || Fail "the manual has no entry for $option"
done
# The columns of both kinds of table (an outcome's _fraction, _low95 and
# _high95 under its name) and of both kinds of log.
"$trials" -n 1 -r 0 -f tsv -t 1 -c -P 0.1 -l "$tmp/log" -i "$tmp/plain" -- true >"$tmp/tsv"
"$trials" -n 1 --flips 1 -f tsv -e "$tmp/plain" -l "$tmp/flips.log" -i "$tmp/plain" -- true >>"$tmp/tsv"
for word in undamaged detected passed right silent killed timeout $(grep '^[a-zA-Z]' "$tmp/tsv" |
	sed -E 's/_(fraction|low95|high95)\b//g' | tr '\t' '\n') $(grep -hv '^#' "$tmp/log" "$tmp/flips.log" | grep '^[a-z]'); do
	tr ', ' '\n\n' <<<"$entries" | grep -qxF "$word" || Fail "the manual has no entry for $word"
done

# Every trial of a check gets one outcome, counted once, with the interval
# of 3 of 3 (and 0 of 3 for the other outcomes).
Outcome() {  # what, rate, outcome, options... -- check...
	local what=$1 rate=$2 want=$3 out status outcome got
	shift 3
	out=$("$trials" -n 3 -j 3 -f tsv -r "$rate" -i "$tmp/plain" "$@" 2>"$tmp/err")
	status=$?
	Expect "$what: status" "$status" 0
	Expect "$what: standard error" "$(cat "$tmp/err")" ""
	Expect "$what: undamaged" "$(Column "$out" "$rate" undamaged)" "$([ "$want" = undamaged ] && echo 3 || echo 0)"
	[ "$want" = undamaged ] || [ -n "$(Column "$out" "$rate" "$want")" ] || Fail "$what: no column $want in: $out"
	for outcome in detected passed right silent killed timeout; do
		got=$(Column "$out" "$rate" "$outcome")
		[ -n "$got" ] || continue
		if [ "$outcome" = "$want" ]; then
			got="$got $(Column "$out" "$rate" "${outcome}_fraction") $(Column "$out" "$rate" "${outcome}_low95")"
			Expect "$what: $outcome" "$got $(Column "$out" "$rate" "${outcome}_high95")" "3 1.0000 0.4385 1.0000"
		elif [ "$want" = undamaged ]; then
			Expect "$what: $outcome" "$got $(Column "$out" "$rate" "${outcome}_fraction")" "0 -"
		else
			got="$got $(Column "$out" "$rate" "${outcome}_fraction") $(Column "$out" "$rate" "${outcome}_low95")"
			Expect "$what: $outcome" "$got $(Column "$out" "$rate" "${outcome}_high95")" "0 0.0000 0.0000 0.5615"
		fi
	done
}
echo fixed >"$tmp/fixed"
Outcome "check exits 0" 0.01 passed -- true
Outcome "check exits 1" 0.01 detected -- false
Outcome "check killed" 0.01 killed -- sh -c 'kill -KILL $$'
Outcome "check hangs" 0.01 timeout -t 1 -- sh -c 'sleep 10; : >"$0"' "$tmp/finished"
[ ! -e "$tmp/finished" ] || Fail "a check that ran out of time was not ended"
Outcome "check right" 0.01 right -e "$tmp/fixed" -- echo fixed
Outcome "check silent" 0.01 silent -e "$tmp/fixed" -- echo other
Outcome "check writes a prefix of -e" 0.01 silent -e "$tmp/fixed" -- printf fix
Outcome "no bit changed" 0 undamaged -- cmp -s - "$tmp/plain"
Outcome "check reads 10 bytes" 0.01 passed -- head -c 10
Outcome "{} is the damaged file" 0.01 detected -- sh -c '[ -z "$(cat)" ] && cmp -s "$1" "$2"' sh {} "$tmp/plain"
Outcome "{} undamaged, empty input" 0 undamaged -- sh -c '[ -z "$(cat)" ] && cmp -s "$1" "$2"' sh {} "$tmp/plain"
Outcome "{} inside a word" 0 undamaged -- sh -c 'cmp -s "${1#file=}" "$2"' sh file={} "$tmp/plain"

# A check that fails on undamaged data is named after the table; one that
# gives the expected output on it is right, not broken.
"$trials" -n 3 -r 0 -e "$tmp/fixed" -i "$tmp/plain" -- echo fixed >/dev/null 2>"$tmp/err"
Expect "right on undamaged data: status and errors" "$? $(cat "$tmp/err")" "0 "
"$trials" -n 4 -r 0 -i "$tmp/plain" -- false >/dev/null 2>"$tmp/err"
Expect "broken check: status" $? 0
Expect "broken check: the line" "$(cat "$tmp/err")" \
	"noisyline-trials: the check failed on 4 of 4 undamaged trials (rate 0, trial 0: detected), so it is broken: it must pass data that no bit was changed in"

# T/32768 is the threshold the program applies, for every spelling of a
# rate in the table of thresholds (those of -r's form), beyond 0 .. 1 too.
while read -r rate threshold; do
	case $rate in '#'* | inf | -inf | nan) continue ;; esac
	out=$("$trials" -n 1 -f tsv -r "$rate" -i "$tmp/plain" -- true)
	Expect "T/32768 of $rate" "$(awk -F '\t' 'NR == 2 { printf "%.0f", $2 * 32768 }' <<<"$out")" "$threshold"
done <"$(dirname "$0")/thresholds.tsv"
# Rates that give one threshold are one rate.
Refused "two spellings of a rate" 2 "^noisyline-trials: -r: the rates 0.001 and 1e-3 give the same threshold, 32/32768: they are one rate$" \
	"$trials" -r 0.001,1e-3 -i "$tmp/plain" -- true

# Each trial's damaged file is, byte for byte, what the program writes
# with its seed and rate: inputs around a block and a lap, rates from 0 and
# the floor to beyond 1, seeds that wrap past 65535, and every injection
# path the program runs here.
kinds=(undamaged,detected,passed,right,silent,killed,timeout)
paths=()
for path in plain portable sse2 avx2 avx512; do
	NOISYLINE_KERNEL=$path "$noisyline" </dev/null 2>/dev/null && paths+=("$path")
done
mkdir "$tmp/same"
for size in 0 1 1024 1025 1026 64575 64576 100000; do
	head -c "$size" /dev/urandom >"$tmp/same/in"
	for rate in 0 0.000031 0.001 0.5 1 2; do
		path=${paths[$(((size + ${#rate}) % ${#paths[@]}))]}
		rm -rf "$tmp/same/kept"
		NOISYLINE_KERNEL=$path "$trials" -n 3 -b 65534 -r "$rate" -k "$tmp/same/kept" -K "$kinds" \
			-i "$tmp/same/in" -- true >/dev/null
		for i in 0 1 2; do
			NOISYLINE_SEED=$(Seed $(((65534 + i) % 65536))) "$noisyline" -p "$rate" <"$tmp/same/in" >"$tmp/same/out" 2>/dev/null
			cmp -s "$tmp/same/out" "$tmp/same/kept/$rate-$i.damaged" ||
				Fail "trial $i of $size bytes at rate $rate on the $path path is not noisyline's"
		done
	done
done

# The mean bits changed is the mean of the block reports of trials run by
# hand with the seeds of base + i.
out=$("$trials" -n 5 -b 100 -f tsv -r 0.001 -i "$tmp/plain" -- true)
total=0
for i in 0 1 2 3 4; do
	NOISYLINE_SEED=$(Seed $((100 + i))) "$noisyline" -p 0.001 <"$tmp/plain" 2>"$tmp/report" >/dev/null
	total=$((total + $(awk '/bits changed$/ { n += $2 } END { print n + 0 }' "$tmp/report")))
done
Expect "mean bits against the reports" "$(Column "$out" 0.001 mean_bits)" "$(awk -v t="$total" 'BEGIN { printf "%.2f", t / 5 }')"

# The same counts and log for any number of jobs, with a check that stops
# reading early; the base counts modulo 65536; another base, other trials.
run=(-n 16 -f tsv -r 0.0001,0.001,0.003 -i "$tmp/plain")
one=$("$trials" -j 1 -l "$tmp/one.log" "${run[@]}" -- head -c 10)
eight=$("$trials" -j 8 -l "$tmp/eight.log" "${run[@]}" -- head -c 10)
wrapped=$("$trials" -j 8 -b 65536 "${run[@]}" -- head -c 10)
other=$("$trials" -j 8 -b 1000 "${run[@]}" -- head -c 10)
Expect "-j 1 and -j 8" "$eight" "$one"
Expect "-j 1 and -j 8, logs" "$(Trials "$tmp/eight.log")" "$(Trials "$tmp/one.log")"
Expect "-b 65536 and -b 0" "$wrapped" "$eight"
[ "$(Column "$eight" 0.003 mean_bits)" != "$(Column "$other" 0.003 mean_bits)" ] || Fail "-b 1000 gave the same bits as -b 0"

# The log: a header, then one line per trial in trial order, with the
# seed of each.
"$trials" -n 4 -j 4 -b 65534 -r 0,0.01 -l "$tmp/log" -i "$tmp/plain" -- sh -c 'exec cmp -s - "$0"' "$tmp/plain" >/dev/null
Expect "log, trials in order" "$(Trials "$tmp/log")" "$(printf '%s\n' \
	"rate	trial	seed	bits	status	check	outcome" \
	"$(for i in 0 1 2 3; do
		printf '0\t%d\t%d\t0\t0\tpassed\tundamaged\n' "$i" "$(Seed $(((65534 + i) % 65536)))"
	done)" \
	"$(for i in 0 1 2 3; do
		seed=$(Seed $(((65534 + i) % 65536)))
		bits=$(NOISYLINE_SEED=$seed "$noisyline" -p 0.01 <"$tmp/plain" 2>&1 >/dev/null |
			awk '/bits changed$/ { n += $2 } END { print n + 0 }')
		printf '0.01\t%d\t%d\t%d\t1\tdetected\tdetected\n' "$i" "$seed" "$bits"
	done)")"
Expect "log, seconds" "$(grep -v '^#' "$tmp/log" | cut -f 8 | grep -cvE '^(seconds|[0-9]+\.[0-9]{3})$')" 0
# The seconds are the check's time: a check that sleeps 0.3 s takes that
# long, and not much longer.
"$trials" -n 2 -r 0.01 -l "$tmp/slept.log" -i "$tmp/plain" -- sleep 0.3 >/dev/null
Expect "seconds of checks that sleep 0.3 s" "$(awk -F '\t' '!/^#/ && $8 != "seconds" { print ($8 >= 0.3 && $8 < 2) }' "$tmp/slept.log" | tr '\n' ' ')" "1 1 "
grep -q "^# input	plain	$(stat -c %s "$tmp/plain")	$(sha256sum <"$tmp/plain" | cut -d ' ' -f 1)\$" "$tmp/log" ||
	Fail "the log's header does not name the input: $(grep '^#' "$tmp/log")"

# A new log or plot has what the umask leaves of mode 0666; a file
# replaced keeps its mode.
while IFS='|' read -r what mask before file want; do
	case $file in
	*.svg) command -v gnuplot >/dev/null || continue; option=-o ;;
	*) option=-l ;;
	esac
	rm -f "$tmp/$file"
	if [ "$before" != - ]; then
		: >"$tmp/$file"
		chmod "$before" "$tmp/$file"
	fi
	(umask "$mask" && "$trials" -n 2 -r 0.01 "$option" "$tmp/$file" -i "$tmp/plain" -- false >/dev/null)
	Expect "mode of $what" "$(stat -c %a "$tmp/$file")" "$want"
done <<'EOF'
a new log under umask 022|022|-|mode.log|644
a new log under umask 077|077|-|mode.log|600
a new plot under umask 022|022|-|mode.svg|644
a log replaced, of mode 640|022|640|mode.log|640
a plot replaced, of mode 604|077|604|mode.svg|604
EOF

# Kept trials: the outcomes asked for, each with its damaged file, the
# check's output and errors, and a replay that makes the same file again.
mkdir "$tmp/keep"
"$trials" -n 3 -r 0,0.01 -k "$tmp/keep" -K undamaged,detected -i "$tmp/plain" -- \
	sh -c 'echo out; echo err >&2; cmp -s - "$0"' "$tmp/plain" >/dev/null
Expect "kept files" "$(cd "$tmp/keep" && ls | tr '\n' ' ')" "$(for n in 0-0 0-1 0-2 0.01-0 0.01-1 0.01-2; do
	printf '%s ' "$n.damaged" "$n.err" "$n.out" "$n.replay"; done)"
Expect "kept output and errors" "$(cat "$tmp/keep/0.01-1.out" "$tmp/keep/0.01-1.err")" "out"$'\n'"err"
cmp -s "$tmp/keep/0-2.damaged" "$tmp/plain" || Fail "an undamaged trial's file differs from the input"
cmp -s "$tmp/keep/0.01-0.damaged" "$tmp/keep/0.01-2.damaged" && Fail "two trials kept the same damaged file"
# A replay makes the damaged file again, in a directory of its own, and
# says so when it is not the kept one.
for n in 0.01-0 0.01-2; do
	(cd / && sh "$tmp/keep/$n.replay" >"$tmp/replay.out" 2>"$tmp/replay.err")
	Expect "replay $n: the check's status" $? 1
	Expect "replay $n: the check's output and errors" "$(cat "$tmp/replay.out" "$tmp/replay.err")" out$'\n'err
done
# A replay that cannot make the file again says so, and ends with 125.
NOISYLINE_KERNEL=bogus sh "$tmp/keep/0.01-2.replay" >/dev/null 2>"$tmp/replay.err"
Expect "replay that cannot make the file: status" $? 125
grep -q "invalid NOISYLINE_KERNEL 'bogus'" "$tmp/replay.err" &&
	grep -q "0.01-2.replay: the damaged file could not be made again$" "$tmp/replay.err" ||
	Fail "replay that cannot make the file: said '$(cat "$tmp/replay.err")'"
printf x >>"$tmp/keep/0.01-2.damaged"
sh "$tmp/keep/0.01-2.replay" >/dev/null 2>"$tmp/replay.err"
Expect "replay of a changed kept file" "$(head -n 1 "$tmp/replay.err")" \
	"$tmp/keep/0.01-2.replay: noisyline made another file than the one kept beside this script"
# A replay runs the check where the study ran, so that relative words
# work.
mkdir -p "$tmp/study/keep"
cp "$tmp/plain" "$tmp/study/plain"
printf '#!/bin/sh\n[ -z "$1" ] || exec <"$1"\necho out; exec cmp -s - plain\n' >"$tmp/study/check"
chmod +x "$tmp/study/check"
for check in "./check" "./check {}"; do
	rm -f "$tmp/study/keep/"*
	(cd "$tmp/study" && "$trials" -n 1 -r 0.01 -k keep -K detected -i plain -- $check >/dev/null)
	(cd / && sh "$tmp/study/keep/0.01-0.replay" >"$tmp/replay.out" 2>"$tmp/replay.err")
	Expect "replay of $check: the check's status" $? 1
	Expect "replay of $check: the check's output and errors" "$(cat "$tmp/replay.out" "$tmp/replay.err")" out
done
# Replays of checks that remove the directory of {}, with an empty word
# and a quote in their words, from a -k whose name ends in a line break,
# and of trials whose seeds wrap past 65535: each does what its trial did,
# and leaves the kept files as they were.
keep=$tmp/kept$'\n'
"$trials" -n 3 -b 65535 -r 0.01 -k "$keep" -K detected -l "$tmp/replay.log" -i "$tmp/plain" -- sh -c \
	'printf "%s|" "$#" "$1" "$2" "$(wc -c)"; cmp -s "$3" "$4"; s=$?; rm -rf "$(dirname "$3")"; exit $s' sh '' "it's" {} "$tmp/plain" \
	>/dev/null
Expect "kept, for the replays" "$(ls "$keep" | wc -l)" 12
for i in 0 1 2; do
	Expect "replay of trial $i" "$(sh "$keep/0.01-$i.replay" 2>&1; echo " $?")" "$(cat "$keep/0.01-$i.out") 1"
	grep -q "^NOISYLINE_SEED=$(Seed $(((65535 + i) % 65536))) " "$keep/0.01-$i.replay" ||
		Fail "replay of trial $i: not the seed of the log's $(awk -F '\t' -v i="$i" '$1 == "0.01" && $2 == i { print $3 }' "$tmp/replay.log")"
done
Expect "kept, after the replays" "$(ls "$keep" | wc -l)" 12
printf x >>"$keep/0.01-0.damaged"
sh "$keep/0.01-0.replay" >/dev/null 2>"$tmp/replay.err"
Expect "replay of a changed kept file, from -k with a line break" "$(cat "$tmp/replay.err")" \
	"$keep/0.01-0.replay: noisyline made another file than the one kept beside this script"
# A check that changes, moves or removes {} neither spoils the kept file
# nor ends the run.
for check in 'echo x >>"$1"' 'mv "$1" "$1.moved"' 'rm "$1"'; do
	rm -rf "$tmp/keep3"
	mkdir "$tmp/keep3"
	"$trials" -n 2 -r 0.01 -k "$tmp/keep3" -K passed -i "$tmp/plain" -- sh -c "$check" sh {} >/dev/null 2>"$tmp/err"
	Expect "check that does $check: status" $? 0
	Expect "check that does $check: errors" "$(cat "$tmp/err")" ""
	NOISYLINE_SEED=$(Seed 1) "$noisyline" -p 0.01 <"$tmp/plain" >"$tmp/made" 2>/dev/null
	cmp -s "$tmp/keep3/0.01-1.damaged" "$tmp/made" || Fail "check that does $check: the kept file is not noisyline's"
done
# A first word with = is a program's name in the replay, not an assignment.
mkdir "$tmp/bin" "$tmp/keep4"
printf '#!/bin/sh\necho ran\nexit 1\n' >"$tmp/bin/X=1"
chmod +x "$tmp/bin/X=1"
PATH=$tmp/bin:$PATH "$trials" -n 1 -r 0.01 -k "$tmp/keep4" -K detected -i "$tmp/plain" -- X=1 >/dev/null
Expect "replay of X=1" "$(PATH=$tmp/bin:$PATH sh "$tmp/keep4/0.01-0.replay")" ran
mkdir "$tmp/keep2"
"$trials" -n 3 -r 0.01 -k "$tmp/keep2" -i "$tmp/plain" -- false >/dev/null
Expect "by default, detected trials are not kept" "$(ls "$tmp/keep2")" ""

# -j 1 runs one check at a time: a check that fails when another one runs.
lock=(sh -c 'mkdir "$0" 2>/dev/null || exit 3; sleep 0.05; rmdir "$0"' "$tmp/lock")
out=$("$trials" -n 12 -j 1 -f tsv -r 0.01 -i "$tmp/plain" -- "${lock[@]}")
Expect "-j 1, checks one at a time" "$(Column "$out" 0.01 passed)" 12

# The default rates, from the first that changes anything to 0.1, each
# with T/32768 exactly (T/32768 = T 5^15 / 10^15), for the thresholds of
# noisyline's table.
out=$("$trials" -n 2 -f tsv -i "$tmp/plain" -- true)
Expect "default rates" "$(tail -n +2 <<<"$out" | cut -f 1,2 | tr '\t\n' ' ;')" "$(paste -d ' ' \
	<(printf '%s\n' 0.000031 0.0001 0.0003 0.001 0.003 0.01 0.03 0.1) \
	<(for t in 1 3 9 32 98 327 983 3276; do printf '0.%015d\n' $((t * 30517578125)) | sed 's/0*$//'; done) | tr '\n' ';')"

# The text table: the same counts as the tab-separated one, aligned.
text=$("$trials" -n 3 -r 0,0.01 -e "$tmp/fixed" -i "$tmp/plain" -- echo fixed)
Expect "text table" "$text" "$(printf '%s\n' \
	"rate      T/32768           trials mean_bits undamaged damaged detected   frac  low95 high95  right   frac  low95 high95 silent   frac  low95 high95 killed   frac  low95 high95 failed      F  low95 high95" \
	"0         0                      3      0.00         3       0        0      -      -      -      0      -      -      -      0      -      -      -      0      -      -      -      0 0.0000 0.0000 0.5615" \
	"0.01      0.009979248046875      3 $(printf %9s "$(Column "$("$trials" -n 3 -f tsv -r 0.01 -i "$tmp/plain" -- true)" 0.01 mean_bits)")         0       3        0 0.0000 0.0000 0.5615      3 1.0000 0.4385 1.0000      0 0.0000 0.0000 0.5615      0 0.0000 0.0000 0.5615      0 0.0000 0.0000 0.5615")"

# Installed layout: a replay runs the noisyline next to the program, PATH
# or not.
if Native "a copy of the program"; then
	mkdir "$tmp/inst" "$tmp/tools" "$tmp/keep5"
	cp "$trials" "$tmp/inst/noisyline-trials"
	ln -s "$noisyline" "$tmp/inst/noisyline"
	ln -s "$(type -P true)" "$tmp/tools/true"
	PATH=$tmp/tools "$tmp/inst/noisyline-trials" -n 1 -r 0.01 -k "$tmp/keep5" -K passed -i "$tmp/plain" -- true >/dev/null
	grep -qxF "made=$tmp/inst/noisyline" "$tmp/keep5/0.01-0.replay" &&
		grep -qF "NOISYLINE_SEED=$(Seed 0) \"\$made\" -p 0.01 " "$tmp/keep5/0.01-0.replay" ||
		Fail "the replay does not run the noisyline next to the program: $(cat "$tmp/keep5/0.01-0.replay")"
fi

# Progress goes to a terminal, with the time left, and is cleared before
# each row; nothing else appears there.
if command -v script >/dev/null; then
	printf -v line '%q ' "$trials" -n 40 -j 2 -r 0,0.01 -i "$tmp/plain" -- sh -c 'sleep 0.05'
	script -qec "$line" /dev/null >"$tmp/tty" </dev/null
	grep -q 'trials 80/80, [0-9]* s, about 0 s left' "$tmp/tty" || grep -q 'about [0-9]* s left' "$tmp/tty" ||
		Fail "no progress on a terminal: $(cat -v "$tmp/tty")"
	# What each line shows last, after carriage returns and clearing.
	shown=$(tr -d '\n' <"$tmp/tty" | sed 's/\r*$//' | tr '\r' '\n' | sed 's/^\x1b\[K//' | grep -v '^noisyline-trials: rates' | grep .)
	Expect "terminal, rows" "$(awk '{ print $1 }' <<<"$shown" | tr '\n' ' ')" "rate 0 0.01 "
	# The time left is the time so far for each trial ended, for each trial
	# not yet ended, to the nearest second.
	printf -v line '%q ' "$trials" -n 8 -j 1 -r 0.01 -i "$tmp/plain" -- sleep 0.3
	script -qec "$line" /dev/null >"$tmp/tty" </dev/null
	Expect "terminal, time left (lines shown, wrong)" "$(tr '\r' '\n' <"$tmp/tty" |
		grep -oE 'trials [0-9]+/[0-9]+, [0-9]+ s, about [0-9]+ s left' | tr '/,' '  ' | awk '
			$2 > 0 && $4 > 0 { shown++; wrong += $7 != int($4 * ($3 - $2) / $2 + 0.5) }
			END { print (shown > 0), wrong + 0 }')" "1 0"
fi

if command -v gnuplot >/dev/null; then
	mkdir "$tmp/plot"
	cd "$tmp/plot" || exit 1
	"$trials" -n 4 -r 0.0001,0.001,0.01 -o "$tmp/plot/plot.svg" -i "$tmp/plain" -- \
		sh -c 'cmp -s - "$0"' "$tmp/plain" "x'"$'\n! touch INJECTED\n'"'" >/dev/null || Fail "-o plot.svg failed"
	Expect "nothing from the command line runs in gnuplot" "$(ls)" plot.svg
	for tick in 1e-4 1e-3 1e-2; do
		grep -q ">$tick<" plot.svg || Fail "no tick $tick on the x axis of the plot"
	done
	for outcome in detected passed killed; do
		grep -q ">$outcome<" plot.svg || Fail "the legend does not name $outcome"
	done
	grep -qF "<text>plain (2692 bytes), check: sh -c cmp -s - \"\$0\" $tmp/plain x'\\x0a! touch INJECTED\\x0a', 4 trials per rate<" plot.svg ||
		Fail "the title does not name the input and the check: $(grep -o '<text>plain.*' plot.svg)"
	grep -q 'fill="white"\|fill:white\|fill="#ffffff"' plot.svg || Fail "the SVG has no white background"
	if command -v xmllint >/dev/null; then
		xmllint --noout plot.svg || Fail "plot.svg is not well-formed XML"
	fi
	"$trials" -n 4 -y log -r 0.0001,0.001 -o plot.png -i "$tmp/plain" -- cmp -s - "$tmp/plain" >/dev/null ||
		Fail "-o plot.png failed"
	[ "$(head -c 8 plot.png | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || Fail "plot.png is no PNG"
	cd / || exit 1
else
	echo "gnuplot is not installed: the plot is not checked"
fi
# The progress line when standard error is a file: at most once a minute,
# a line of its own with the trials done and left and the time left; -q
# turns it off.  Under a clock a hundred times as fast, three trials of
# 70 s each, one at a time, show a line at 60, 120 and 180 s, each when it
# is due, with the trials ended by then.
if command -v faketime >/dev/null && Native "the progress line under faketime, which preloads a library of this CPU's"; then
	line='noisyline-trials: trials %s done, %s left, N s, about N s left;'
	for quiet in "" -q; do
		wanted=$([ -n "$quiet" ] || printf "$line$line$line" 0 3 1 2 2 1)
		# shellcheck disable=SC2086  # -q or nothing
		ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" faketime -f '+0 x100' "$trials" $quiet --flips 1 -n 3 -j 1 -i "$tmp/plain" -- sleep 70 >/dev/null 2>"$tmp/progress"
		Expect "progress to a file${quiet:+, $quiet}" "$(sed -E 's/[0-9]+ s/N s/g' "$tmp/progress" | tr '\n' ';')" "$wanted"
	done
fi
Finish

#!/usr/bin/env bash
# noisyline-trials on the built noisyline, through real pipes and files: the
# table against exact checks and against block reports collected by hand,
# repeatability, the jobs not mattering, the error cases and the plot.
# Also lints its manual page.
#   trials_test.sh TRIALS_SCRIPT NOISYLINE PAGE
# Exits 77 (skipped) without faketime.
set -u
trials=$1
noisyline=$2
page=$3
warnings=$(groff -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || { printf 'groff warns about %s:\n%s\n' "$page" "$warnings"; exit 1; }
command -v faketime >/dev/null || { echo "faketime is not installed: skipped"; exit 77; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export PATH="$(dirname "$noisyline"):$PATH"
failed=0
Fail() { echo "FAIL: $*"; failed=1; }

seq 1 700 >"$tmp/plain"                 # 2.6 KB
seq 1 3000 | gzip -9n >"$tmp/plain.gz"  # about 6 KB
# Field N of the row for a rate: 1 rate, 2 T/32768, 3 trials, 4 mean_bits,
# 5 coped, 6 fraction, 7 low95, 8 high95, 9 killed.
Field() { awk -v rate="$2" -v n="$3" 'NR > 1 && $1 == rate { print $n }' <<<"$1"; }
Row() { awk -v rate="$2" 'NR > 1 && $1 == rate { $1 = $1; print }' <<<"$1"; }
Expect() {  # what, got, wanted
	[ "$2" = "$3" ] || Fail "$1: got '$2', wanted '$3'"
}

# Rate 0 changes nothing and 0.01 always something; both ends of the Wilson
# interval for 10 of 10 and 0 of 10.
table=$("$trials" -n 10 -r 0,0.01 -i "$tmp/plain" -- cmp -s - "$tmp/plain" 2>"$tmp/err")
Expect "status of an exact check" $? 0
Expect "standard error off a terminal" "$(cat "$tmp/err")" ""
Expect "header" "$(head -n 1 <<<"$table" | tr -s ' ')" "rate T/32768 trials mean_bits coped fraction low95 high95 killed"
Expect "rows" "$(tail -n +2 <<<"$table" | wc -l)" 2
Expect "rate 0" "$(Row "$table" 0)" "0 0.0000000 10 0.00 10 1.0000 0.7225 1.0000 0"
Expect "rate 0.01, T/32768" "$(Field "$table" 0.01 2)" 0.0099792
Expect "rate 0.01, coped/fraction/interval" "$(Field "$table" 0.01 5) $(Field "$table" 0.01 6) $(Field "$table" 0.01 7) $(Field "$table" 0.01 8)" \
	"0 0.0000 0.0000 0.2775"

# The mean bits changed is the mean of the block reports of trials run by
# hand under the clock base + i.
table=$("$trials" -n 5 -b 100 -r 0.001 -i "$tmp/plain" -- cmp -s - "$tmp/plain")
total=0
for i in 0 1 2 3 4; do
	# The library preloaded as the faketime command does it, without the
	# command's semaphore, whose name a stale one can already hold.
	LD_PRELOAD='/usr/$LIB/faketime/libfaketime.so.1' FAKETIME_FMT=%s FAKETIME=$((100 + i)) \
		"$noisyline" -p 0.001 <"$tmp/plain" 2>"$tmp/report" >/dev/null
	bits=$(awk '/bits changed$/ { n += $2 } END { print n + 0 }' "$tmp/report")
	total=$((total + bits))
done
Expect "mean bits against the reports" "$(Field "$table" 0.001 4)" "$(awk -v t="$total" 'BEGIN { printf "%.2f", t / 5 }')"
Expect "coped at 0.001" "$(Field "$table" 0.001 5)" 0

# The same trials every time, whatever the number of jobs; the clock counts
# modulo 65536 like the seed; another base gives other trials.
run=(-n 16 -r 0.0001,0.001,0.003 -i "$tmp/plain" -- cmp -s - "$tmp/plain")
one=$("$trials" -j 1 "${run[@]}")
eight=$("$trials" -j 8 "${run[@]}")
again=$("$trials" -j 8 "${run[@]}")
wrapped=$("$trials" -j 8 -b 65536 "${run[@]}")
other=$("$trials" -j 8 -b 1000 "${run[@]}")
[ "$one" = "$eight" ] || Fail "-j 1 and -j 8 differ:"$'\n'"$one"$'\n'"$eight"
[ "$eight" = "$again" ] || Fail "the same command gave two tables:"$'\n'"$eight"$'\n'"$again"
[ "$eight" = "$wrapped" ] || Fail "-b 65536 differs from -b 0:"$'\n'"$eight"$'\n'"$wrapped"
[ "$(Field "$eight" 0.003 4)" != "$(Field "$other" 0.003 4)" ] || Fail "-b 1000 gave the same bits as -b 0"

# A checksum: gzip -t passes every undamaged stream and no damaged one.
table=$("$trials" -n 10 -r 0,0.001 -i "$tmp/plain.gz" -- gzip -t)
Expect "gzip -t at 0, coped" "$(Field "$table" 0 5)" 10
Expect "gzip -t at 0.001, coped" "$(Field "$table" 0.001 5)" 0

# The default rates, from the first that changes anything to 0.1.
table=$("$trials" -n 2 -i "$tmp/plain" -- true)
Expect "default rates" "$(tail -n +2 <<<"$table" | awk '{ printf "%s %s;", $1, $2 }')" \
	"0.000031 0.0000305;0.0001 0.0000916;0.0003 0.0002747;0.001 0.0009766;0.003 0.0029907;0.01 0.0099792;0.03 0.0299988;0.1 0.0999756;"

# A check that is killed does not cope and is counted; a check that stops
# reading early ends noisyline through SIGPIPE, which is no error.
table=$("$trials" -n 4 -r 0 -i "$tmp/plain" -- sh -c 'kill -KILL $$')
Expect "killed check, coped and killed" "$(Field "$table" 0 5) $(Field "$table" 0 9)" "0 4"
head -c 300000 /dev/zero >"$tmp/big"
table=$("$trials" -n 4 -r 0 -i "$tmp/big" -- true 2>"$tmp/err")
Expect "check that reads nothing, status" $? 0
Expect "check that reads nothing, coped" "$(Field "$table" 0 5)" 4

# Installed layout: the noisyline next to the program is used, PATH or not.
mkdir "$tmp/inst" "$tmp/tools"
cp "$trials" "$tmp/inst/noisyline-trials"
ln -s "$noisyline" "$tmp/inst/noisyline"
for tool in faketime cmp sh nproc true; do ln -s "$(type -P "$tool")" "$tmp/tools/$tool"; done
table=$(PATH=$tmp/tools /usr/bin/perl "$tmp/inst/noisyline-trials" -n 2 -r 0 -i "$tmp/plain" -- cmp -s - "$tmp/plain")
Expect "noisyline next to the program, coped" "$(Field "$table" 0 5)" 2

# A noisyline that fails on input is an error, not a trial that failed.
mkdir "$tmp/broken"
cp "$trials" "$tmp/broken/noisyline-trials"
printf '#!/bin/sh\nif read line; then echo "$0: error reading standard input: Input/output error" >&2; exit 1; fi\n' \
	>"$tmp/broken/noisyline"
chmod +x "$tmp/broken/noisyline"

# Each error: one line naming the problem, status 2, nothing on standard output.
mkdir "$tmp/nofaketime"
ln -s "$noisyline" "$tmp/nofaketime/noisyline"
ln -s "$(type -P nproc)" "$tmp/nofaketime/nproc"
Refused() {  # what, pattern of the line after "noisyline-trials: ", PATH, command...
	local what=$1 pattern=$2 path=$3
	shift 3
	local out status err
	out=$(PATH=$path /usr/bin/perl "$@" 2>"$tmp/err")
	status=$?
	err=$(cat "$tmp/err")
	Expect "$what: status" "$status" 2
	Expect "$what: standard output" "$out" ""
	Expect "$what: lines on standard error" "$(wc -l <"$tmp/err")" 1
	grep -qE "^noisyline-trials: $pattern" <<<"$err" || Fail "$what: said '$err'"
}
in=(-i "$tmp/plain")
Refused "no -i" "no input file" "$PATH" "$trials" -- true
Refused "missing input" "cannot read input '$tmp/none': No such file" "$PATH" "$trials" -i "$tmp/none" -- true
Refused "directory input" "input '$tmp' is a directory" "$PATH" "$trials" -i "$tmp" -- true
Refused "no check command" "no check command" "$PATH" "$trials" "${in[@]}" --
Refused "check that cannot start" \
	"cannot run the check command '$tmp/none': No such file or directory \\(rate 0, trial 0\\)$" \
	"$PATH" "$trials" -n 3 -j 1 -r 0 "${in[@]}" -- "$tmp/none"
Refused "no faketime" "faketime is not installed" "$tmp/nofaketime" "$trials" "${in[@]}" -- true
Refused "rate beyond single precision" \
	"noisyline refuses the rate 1e39: invalid bit error rate '1e39': the rate must be a finite number$" \
	"$PATH" "$trials" -r 0.1,1e39 "${in[@]}" -- true
Refused "rate that is no number" "-r: 'abc' is not a plain decimal number" "$PATH" "$trials" -r abc "${in[@]}" -- true
Refused "rate with a tail" "-r: '0.01x' is not a plain decimal number" "$PATH" "$trials" -r 0.01x "${in[@]}" -- true
Refused "empty rate in a list" "-r: '' is not a plain decimal number" "$PATH" "$trials" -r 0.1, "${in[@]}" -- true
Refused "no trials" "-n 0: at least one trial" "$PATH" "$trials" -n 0 "${in[@]}" -- true
Refused "more trials than runs" "-n 65537: at most 65536 trials" "$PATH" "$trials" -n 65537 "${in[@]}" -- true
Refused "trials no number" "-n '1.5': not a whole number" "$PATH" "$trials" -n 1.5 "${in[@]}" -- true
Refused "negative base" "-b '-1': not a whole number" "$PATH" "$trials" -b -1 "${in[@]}" -- true
Refused "no jobs" "-j 0: at least one job" "$PATH" "$trials" -j 0 "${in[@]}" -- true
Refused "option without value" "-i needs a value" "$PATH" "$trials" -i
Refused "unknown option" "unknown option -x" "$PATH" "$trials" -x "${in[@]}" -- true
Refused "plot of another kind" "-o '$tmp/plot.pdf': the plot file must end in .svg or .png" \
	"$PATH" "$trials" -o "$tmp/plot.pdf" "${in[@]}" -- true
Refused "plot without gnuplot" "-o needs gnuplot" "$tmp/tools" "$trials" -o "$tmp/plot.svg" "${in[@]}" -- true
Refused "noisyline failing" \
	"noisyline failed: error reading standard input: Input/output error \\(rate 0, trial 0\\)$" \
	"$tmp/tools" "$tmp/broken/noisyline-trials" -n 1 -r 0 "${in[@]}" -- true

# Progress goes to a terminal.
if command -v script >/dev/null; then
	printf -v line '%q ' "$trials" -n 3 -r 0 -i "$tmp/plain" -- true
	script -qec "$line >/dev/null" /dev/null >"$tmp/tty" </dev/null
	grep -q 'rates 1/1, trials 3/3' "$tmp/tty" || Fail "no progress on a terminal: $(cat -v "$tmp/tty")"
fi

if command -v gnuplot >/dev/null; then
	"$trials" -n 4 -r 0.0001,0.001 -o "$tmp/plot.svg" -i "$tmp/plain" -- cmp -s - "$tmp/plain" >/dev/null ||
		Fail "-o plot.svg failed"
	grep -q '<svg' "$tmp/plot.svg" || Fail "plot.svg is no SVG"
	if command -v xmllint >/dev/null; then
		xmllint --noout "$tmp/plot.svg" || Fail "plot.svg is not well-formed XML"
	fi
	"$trials" -n 4 -r 0.0001,0.001 -o "$tmp/plot.png" -i "$tmp/plain" -- cmp -s - "$tmp/plain" >/dev/null ||
		Fail "-o plot.png failed"
	[ "$(head -c 8 "$tmp/plot.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || Fail "plot.png is no PNG"
else
	echo "gnuplot is not installed: the plot is not checked"
fi

[ "$failed" -eq 0 ] && echo "noisyline-trials: all checks passed"
exit "$failed"

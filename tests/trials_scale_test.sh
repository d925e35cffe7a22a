#!/usr/bin/env bash
# noisyline-trials at scale: shards merged from their logs give the bytes
# of one run, and foreign, missing or repeated shards are refused; the
# counts by bits changed; predictions for rates below those measured.
#   trials_scale_test.sh NOISYLINE_TRIALS NOISYLINE
. "$(dirname "$0")/trials_lib.sh"

# Shards: one run, then four shards one by one, merged.
run=(-n 10 -r 0,0.001,0.003 -i "$tmp/plain")
table=(-c -P 1e-6,0.0003)
check=(-- cmp -s -n 1000 - "$tmp/plain")
whole=$("$trials" "${table[@]}" "${run[@]}" "${check[@]}")
for k in 0 1 2 3; do
	Expect "shard $k/4 prints nothing" "$("$trials" --shard "$k/4" -l "$tmp/shard$k.log" "${run[@]}" "${check[@]}" 2>&1)" ""
done
s=$tmp/shard
Expect "merged shards" "$("$trials" "${table[@]}" --merge "$s"0.log "$s"1.log "$s"2.log "$s"3.log)" "$whole"
Expect "merged shards, in another order" "$("$trials" "${table[@]}" --merge "$s"3.log "$s"1.log "$s"0.log "$s"2.log)" "$whole"
Expect "merged shards, tab-separated" "$("$trials" -f tsv "${table[@]}" --merge "$s"?.log)" \
	"$("$trials" -f tsv "${table[@]}" "${run[@]}" "${check[@]}")"
if command -v parallel >/dev/null; then
	parallel -j4 "$trials" --shard {}/4 -l "$tmp/p{}.log" "${run[@]}" "${check[@]}" ::: 0 1 2 3
	Expect "shards through GNU parallel" "$("$trials" "${table[@]}" --merge "$tmp"/p[0-3].log)" "$whole"
else
	echo "GNU parallel is not installed: shards are run one by one only"
fi

# Logs that do not make one run are refused with one line.
"$trials" --shard 1/4 -b 7 -l "$tmp/base.log" -n 10 -r 0,0.001,0.003 -i "$tmp/plain" "${check[@]}"
"$trials" --shard 1/4 -l "$tmp/check.log" -n 10 -r 0,0.001,0.003 -i "$tmp/plain" -- true
seq 1 701 >"$tmp/other"
"$trials" --shard 1/4 -l "$tmp/input.log" -n 10 -r 0,0.001,0.003 -i "$tmp/other" "${check[@]}"
MergeRefused() {  # what, line after "noisyline-trials: ", logs...
	Refused "$1" 2 "^$(Literal "noisyline-trials: $2")" "$trials" --merge "${@:3}"
}
MergeRefused "a missing shard" "shard 2/4 is missing: no log holds trial 2 of rate 0" \
	"$s"0.log "$s"1.log "$s"3.log
head -n -1 "$s"2.log >"$tmp/short.log"
MergeRefused "a shard cut short" "'$tmp/short.log' is cut short: its shard 2/4 holds trial 6 of rate 0.003, which it lacks" \
	"$s"0.log "$s"1.log "$tmp/short.log" "$s"3.log
"$trials" --shard 0/2 -l "$tmp/half.log" "${run[@]}" "${check[@]}"
MergeRefused "shards of two counts, one missing" "the logs miss trial 3 of rate 0 (and perhaps more): is a shard missing?" \
	"$tmp/half.log" "$s"1.log
MergeRefused "a repeated shard" "'$s""1.log' repeats trial 1 of rate 0, which '$s""1.log' has" \
	"$s"0.log "$s"1.log "$s"1.log "$s"2.log "$s"3.log
cp "$s"1.log "$tmp/again.log"
MergeRefused "a shard again under another name" "'$tmp/again.log' repeats trial 1 of rate 0, which '$s""1.log' has" \
	"$s"0.log "$s"1.log "$s"2.log "$s"3.log "$tmp/again.log"
MergeRefused "another base" "'$tmp/base.log' was made with another base than '$s""0.log'" \
	"$s"0.log "$tmp/base.log" "$s"2.log "$s"3.log
MergeRefused "another check" "'$tmp/check.log' was made with another check than '$s""0.log'" \
	"$s"0.log "$tmp/check.log" "$s"2.log "$s"3.log
MergeRefused "another input" "'$tmp/input.log' was made with another input than '$s""0.log'" \
	"$s"0.log "$tmp/input.log" "$s"2.log "$s"3.log
MergeRefused "no log" "'$tmp/plain' is not a log of noisyline-trials" "$tmp/plain"
"$trials" --shard 1/4 -t 10 -l "$tmp/timeout.log" "${run[@]}" "${check[@]}"
MergeRefused "shards with and without -t" "'$tmp/timeout.log' was made with another timeout than '$s""0.log'" \
	"$s"0.log "$tmp/timeout.log" "$s"2.log "$s"3.log
# The input is known by its size and digest, whatever its name.
cp "$tmp/plain" "$tmp/renamed"
"$trials" --shard 1/4 -l "$tmp/renamed.log" -n 10 -r 0,0.001,0.003 -i "$tmp/renamed" "${check[@]}"
Expect "shards of one input under two names" "$("$trials" "${table[@]}" --merge "$s"0.log "$tmp/renamed.log" "$s"2.log "$s"3.log)" "$whole"

# What a run writes merges back into its table: an exit status of 255, the
# last signal there is, a trial that flipped every bit of its input.
MergesBack() {  # what, the run's options and check...
	local table
	table=$("$trials" -l "$tmp/back.log" "${@:2}") || Fail "$1: the run failed"
	Expect "$1, merged" "$("$trials" --merge "$tmp/back.log" 2>&1)" "$table"
}
MergesBack "exit status 255" -n 4 -r 0.001 -i "$tmp/plain" -- sh -c 'exit 255'
printf x >"$tmp/byte"
MergesBack "every bit flipped" -n 2 -r 1 -i "$tmp/byte" -- true
if Native "a check killed by the last signal"; then
	# SIGRTMAX, 64 on Linux.
	MergesBack "the last signal" -n 2 -r 0.001 -i "$tmp/plain" -- sh -c 'kill -64 $$'
	Expect "the last signal, logged" "$(Trials "$tmp/back.log" | tail -n +2 | cut -f 5 | sort -u)" signal64
fi

# Logs changed by hand are refused before anything is printed: a header
# that no run writes, and trials that do not fit it.  Trial 4 of base 0 has
# the seed 23959.
"$trials" --shard 0/1 -l "$tmp/all.log" "${run[@]}" "${check[@]}"
f=$tmp/bad.log
while IFS='%' read -r what script line; do
	sed "$script" "$tmp/all.log" >"$f"
	MergeRefused "$what" "'$f': $line" "$f"
done <<'EOF'
trials not a number%s/^# trials\t.*/# trials\tabc/%the header's trials 'abc' is not one a run writes
no trials%s/^# trials\t.*/# trials\t0/%the header's trials '0' is not one a run writes
more trials than runs%s/^# trials\t.*/# trials\t65537/%the header's trials '65537' is not one a run writes
shard with K >= N%s/^# shard\t.*/# shard\t1\/1/%the header's shard '1/1' is not one a run writes
a rate twice%s/^# rates\t.*/# rates\t0,0/%the header's rates '0,0' is not one a run writes
only some header lines%/^# \(noisyline\|shard\)/!d%its header has no base line
a trial beyond the last%$s/$/\n0\t10\t10\t0\t0\tpassed\tundamaged\t0.000/%a line that is no trial: '0\x0910\x0910\x090\x090\x09passed\x09undamaged\x090.000'
a padded trial%s/^0\t4\t23959\t/0\t04\t4\t/%a line that is no trial: '0\x0904\x094\x09
a seed that is not trial i's%s/^0\t4\t23959\t/0\t4\t5\t/%a line that is no trial: '0\x094\x095\x09
an outcome that is not the check's%s/^0\t4\t23959\t0\t\([0-9]*\)\t\([a-z]*\)\t[a-z]*\t/0\t4\t23959\t0\t\1\t\2\tsilent\t/%a line that is no trial: '0\x094\x0923959\x09
a shard that is not the lines'%s/^# shard\t.*/# shard\t1\/4/%trial 0 does not belong to its shard 1/4
right without -e%s/^0\t4\t23959\t0\t0\tpassed\t/0\t4\t23959\t0\t0\tright\t/%trial 4 of rate 0 is right, but a check that ended with status 0 in a run without -e is passed
passed with -e%s/^# expected\t-$/# expected\t4deb68be910d88dbcffa31bb29be86dac090fd6a372d9512d94eb59ec106ad5d/%trial 0 of rate 0 is passed, but a check that ended with status 0 in a run with -e is silent
timeout without -t%s/^0.001\t4\t23959\t\([0-9]*\)\t1\tdetected\tdetected/0.001\t4\t23959\t\1\ttimeout\ttimeout\ttimeout/%trial 4 of rate 0.001 timed out, but the run had no -t
status 1, passed%s/^0\t4\t23959\t0\t0\t/0\t4\t23959\t0\t1\t/%trial 4 of rate 0 is passed, but a check that ended with status 1 in a run without -e is detected
status 0, detected%s/^0.001\t4\t23959\t\([0-9]*\)\t1\t/0.001\t4\t23959\t\1\t0\t/%trial 4 of rate 0.001 is detected, but a check that ended with status 0 in a run without -e is passed
bits at a rate that changes none%s/^0\t4\t23959\t0\t0\tpassed\tundamaged/0\t4\t23959\t3\t1\tdetected\tdetected/%trial 4 of rate 0 changed 3 bits, at a rate that changes none
more bits than the input has%s/^0.003\t4\t23959\t[0-9]*\t/0.003\t4\t23959\t99999\t/%trial 4 of rate 0.003 changed 99999 bits, more than the input's 21536
a status written otherwise%s/^0.001\t4\t23959\t\([0-9]*\)\t1\t/0.001\t4\t23959\t\1\t01\t/%a line that is no trial: '0.001\x094\x0923959\x09
a header line twice%s/^# base\t0$/# base\t0\n# base\t7/%its header has two base lines
a seeding no run writes%s/^# seeding\tmixed$/# seeding\tidentity/%the header's seeding 'identity' is not one a run writes
a header line after the trials%$s/$/\n# base\t0/%its header's base line comes after trials
a signal beyond the last%s/^0.001\t4\t23959\t\([0-9]*\)\t1\tdetected\tdetected/0.001\t4\t23959\t\1\tsignal65\tkilled\tkilled/%a line that is no trial: '0.001\x094\x0923959\x09
a signal, detected%s/^0.001\t4\t23959\t\([0-9]*\)\t1\t/0.001\t4\t23959\t\1\tsignal9\t/%trial 4 of rate 0.001 is detected, but a check that ended with status signal9 in a run without -e is killed
EOF
# A trial's flips at a rate are among those at a higher one: more bits at
# the lower rate make logs that no one run wrote.
sed 's/^0.001\t4\t23959\t[0-9]*\t/0.001\t4\t23959\t999\t/' "$tmp/all.log" >"$f"
MergeRefused "more bits at a lower rate" \
	"the logs give trial 4 999 bits at rate 0.001 and $(awk -F '\t' '$1 == "0.003" && $2 == 4 { print $4 }' "$tmp/all.log") at rate 0.003, whose flips include the other's: no one run made them" "$f"
# A log of an earlier version, whose trial i ran with the seed base + i
# and whose header has no seeding line, merges so, but not with the logs
# of a run of this version: no row is made of trials of two kinds.
Old() { awk -F '\t' -v OFS='\t' '/^# seeding\t/ { next } /^[0-9]/ { $3 = $2 } { print }' "$1"; }
Old "$tmp/all.log" >"$tmp/old.log"
Expect "a log of base + i alone: errors and status" "$("$trials" --merge "$tmp/old.log" 2>&1 >/dev/null; echo $?)" 0
Old "$s"1.log >"$tmp/old1.log"
MergeRefused "logs of two seedings" "'$tmp/old1.log' was made with another seeding than '$s""0.log'" \
	"$s"0.log "$tmp/old1.log" "$s"2.log "$s"3.log
# Shards checked against other expected outputs are of other runs.
"$trials" --shard 0/2 -l "$tmp/e1.log" -e "$tmp/plain" "${run[@]}" "${check[@]}"
"$trials" --shard 1/2 -l "$tmp/e2.log" -e "$tmp/other" "${run[@]}" "${check[@]}"
MergeRefused "shards of other -e" "'$tmp/e2.log' was made with another expected than '$tmp/e1.log'" "$tmp/e1.log" "$tmp/e2.log"
# A base of 65536 or more is the base modulo 65536, in the log too; every
# shard's log names its columns.
"$trials" --shard 0/2 -b 65537 -l "$tmp/b0.log" "${run[@]}" "${check[@]}"
"$trials" --shard 1/2 -b 1 -l "$tmp/b1.log" "${run[@]}" "${check[@]}"
Expect "shards of bases 65537 and 1" "$("$trials" --merge "$tmp/b0.log" "$tmp/b1.log")" \
	"$("$trials" -b 1 "${run[@]}" "${check[@]}")"
for log in "$tmp/b0.log" "$tmp/b1.log" "$s"3.log; do
	Expect "the column names in $log" "$(grep -c '^rate	trial	seed	bits	status	check	outcome	seconds$' "$log")" 1
done

# The tab-separated counts and predictions: their columns, and a row of
# each.
out=$("$trials" -n 20 -f tsv -c -P 1e-6 -r 0.001 -i "$tmp/plain" -- true | sed '1,/^$/d')
Expect "tab-separated counts, columns" "$(head -n 1 <<<"$out")" "k	trials	failures	fraction	low95	high95"
Expect "tab-separated counts, fields of every row" "$(sed '/^$/,$d' <<<"$out" | awk -F '\t' '{ print NF }' | sort -u)" 6
Expect "tab-separated predictions" "$(sed '1,/^$/d' <<<"$out" | cut -f 1-4)" "$(printf 'p\tapplied\tpredicted\tlow\n1e-6\t1e-6\t0.000e+00\t0.000e+00')"
Expect "tab-separated predictions, fields of every row" "$(sed '1,/^$/d' <<<"$out" | awk -F '\t' '{ print NF }' | sort -u)" 7

# The counts: each distinct damaged file once (trial i with the same bits
# changed at two rates is one file), adding up to the trials at one rate.
out=$("$trials" -n 40 -f tsv -c -r 0.0003 -i "$tmp/plain" -- true | sed '1,/^$/d')
Expect "counts at one rate add up" "$(awk -F '\t' 'NR > 1 { n += $2 } END { print n }' <<<"$out")" 40
"$trials" -n 40 -f tsv -c -r 0.0001,0.0003,0.001 -l "$tmp/c.log" -i "$tmp/plain" -- \
	sh -c 'cmp -s -n 100 - "$0"' "$tmp/plain" | sed '1,/^$/d' >"$tmp/counts"
Expect "counts pooled over rates" "$(tail -n +2 "$tmp/counts" | cut -f 1-3)" \
	"$(grep -v '^#' "$tmp/c.log" | tail -n +2 | sort -u -t "$(printf '\t')" -k 2,2n -k 4,4n |
		awk -F '\t' '{ !seen[$2 " " $4]++ } { n[$4]++; if ($7 == "detected") f[$4]++ } END {
			for (k in n) printf "%d\t%d\t%d\n", k, n[k], f[k] }' | sort -n)"

# Predictions at 1e-9: about n p f_1, inside its band.  The check fails
# when one of the first 10 bytes of 100 changed, so f_1 is about 0.1.
head -c 100 "$tmp/plain" >"$tmp/frame"
out=$("$trials" -n 400 -f tsv -c -P 1e-9 -r 0.0003,0.001,0.003 -i "$tmp/frame" -- \
	sh -c 'cmp -s -n 10 - "$0"' "$tmp/frame")
f1=$(awk -F '\t' '$1 == "k" { c = 1 } c && $1 == 1 { print $4 }' <<<"$out")
read -r p applied predicted low high unobserved note <<<"$(grep '^1e-9' <<<"$out" | tr '\t' ' ')"
awk -v f1="$f1" -v f="$predicted" -v low="$low" -v high="$high" 'BEGIN {
	want = 800 * 1e-9 * f1
	exit !(f1 > 0.05 && f1 < 0.2 && f > 0.99 * want && f < 1.01 * want && low <= f && f <= high && high < 2 * want) }' ||
	Fail "prediction at 1e-9: f_1 $f1, predicted $predicted, band $low .. $high"
Expect "prediction at 1e-9, remark" "$note" "-"
# A large input: at 1e-9 the weight of the damaged files falls on k that
# never occurred, all of it in the upper end, and said so.
head -c 100000 /dev/zero >"$tmp/large"
out=$("$trials" -n 4 -c -P 1e-9 -r 0.001 -i "$tmp/large" -- true)
grep -qE '^1e-9 +1e-9 +0.000e\+00 +0.000e\+00 +(7.997e-04) +\1 +100 % of the upper end is the weight of k that no trial measured$' <<<"$out" ||
	Fail "no remark on the band of a large input: $out"

# Predicting downwards from independent trials: a majority vote over three
# copies of a 32-byte frame, measured at 0.02 and 0.03 with one base,
# predicts the failures at 0.01, measured directly with another base.
head -c 32 "$tmp/plain" >"$tmp/copy"
cat "$tmp/copy" "$tmp/copy" "$tmp/copy" >"$tmp/copies"
vote=(perl -e 'local $/; my $d = <STDIN>; my ($a, $b, $c) = unpack "a32 a32 a32", $d;
	open my $f, "<", $ARGV[0] or exit 2; exit((($a & $b) | ($a & $c) | ($b & $c)) eq <$f> ? 0 : 1)' "$tmp/copy")
out=$("$trials" -n 600 -b 0 -f tsv -P rate:0.01 -r 0.02,0.03 -i "$tmp/copies" -- "${vote[@]}")
read -r _ applied predicted low high _ <<<"$(grep '^rate:0.01' <<<"$out" | tr '\t' ' ')"
Expect "-P rate:0.01, the probability applied" "$applied" 0.009979248046875
direct=$("$trials" -n 600 -b 10000 -f tsv -r 0.01 -i "$tmp/copies" -- "${vote[@]}")
# The direct measurement's 95 % Wilson interval among all 600 trials.
read -r fraction dlow dhigh <<<"$(awk -v k="$(Column "$direct" 0.01 detected)" -v n=600 'BEGIN {
	z = 1.959963984540054; p = k / n; s = 1 + z * z / n; c = (p + z * z / (2 * n)) / s
	h = z / s * sqrt(p * (1 - p) / n + z * z / (4 * n * n))
	printf "%.4f %.4f %.4f", p, c - h, c + h }')"
awk -v low="$low" -v high="$high" -v dlow="$dlow" -v dhigh="$dhigh" -v f="$fraction" 'BEGIN {
	exit !(f > 0.02 && low <= dhigh && dlow <= high) }' ||
	Fail "the prediction for 0.01 ($predicted, $low .. $high) misses the direct measurement ($fraction, $dlow .. $dhigh)"
Finish

#!/usr/bin/env bash
# noisyline-trials --flips: every trial inverts exactly k distinct bits,
# decided by its seed and k alone (the same for any -j, -n or shard), every
# subset once where there are no more than the trials; logs of both kinds
# merged into one set of counts; the prediction of a code whose failure
# rate is known in closed form; the refusals.
#   trials_flips_test.sh NOISYLINE_TRIALS NOISYLINE
. "$(dirname "$0")/trials_lib.sh"
t=$trials
head -c 100 "$tmp/plain" >"$tmp/frame"

# Bits DAMAGED ORIGINAL: how many bits differ.
Bits() {
	local n=0 offset a b d
	while read -r offset a b; do
		for ((d = 8#$a ^ 8#$b; d; d >>= 1)); do
			n=$((n + (d & 1)))
		done
	done < <(cmp -l "$1" "$2")
	echo "$n"
}

# Each trial's file: exactly k bits changed, the same file as the check got
# (its digest logged by the check), and the same for every -n that samples.
sums() {  # input, k, -n, -j: the check's digests of its file, one file per trial
	"$t" --flips "$2" -n "$3" -j "$4" -l "$tmp/sums.log" -i "$1" -- \
		sh -c 'cksum <"$1" >"$0/$(basename "$1")"' "$tmp/sums" {} >/dev/null
}
mkdir "$tmp/sums"
sums "$tmp/frame" 5 20 4
for i in 0 7 19; do
	"$t" --flips 5 -n 20 --damaged "$i" -i "$tmp/frame" >"$tmp/damaged"
	Expect "--flips 5, trial $i: bits changed" "$(Bits "$tmp/damaged" "$tmp/frame")" 5
	Expect "--flips 5, trial $i: the check's file" "$(cksum <"$tmp/damaged")" "$(cat "$tmp/sums/flips5-$i.damaged")"
done
# Trial i is decided by base + i and k: -b 3 trial 4 is -b 0 trial 7, and
# -n does not change a trial.
"$t" --flips 5 -n 20 -b 3 --damaged 4 -i "$tmp/frame" >"$tmp/b3"
"$t" --flips 5 -n 1000 --damaged 7 -i "$tmp/frame" >"$tmp/n1000"
cmp -s "$tmp/b3" "$tmp/n1000" || Fail "--flips 5: trial 4 of base 3 is not trial 7 of base 0"
"$t" --flips 6 -n 20 --damaged 7 -i "$tmp/frame" >"$tmp/k6"
cmp -s "$tmp/k6" "$tmp/n1000" && Fail "--flips 6 and 5 gave trial 7 the same file"
# A seed past 2^63.
"$t" --flips 3 -b 18446744073709551615 --damaged 0 -i "$tmp/frame" >"$tmp/top"
Expect "--flips 3, the last seed: bits changed" "$(Bits "$tmp/top" "$tmp/frame")" 3
# At a rate, --damaged writes what noisyline writes.
"$t" -r 0.01 -b 70000 --damaged 5 -i "$tmp/plain" >"$tmp/rate"
NOISYLINE_SEED=$(Seed $(((70000 + 5) % 65536))) "$noisyline" -p 0.01 <"$tmp/plain" >"$tmp/noisy" 2>/dev/null
cmp -s "$tmp/rate" "$tmp/noisy" || Fail "--damaged at a rate is not noisyline's file"

# Every subset once: -n 24 of a 3-byte input tries each single flip, and
# -n 300 each of the 276 pairs; each row's fractions are then exact.
head -c 3 "$tmp/plain" >"$tmp/three"
rm -rf "$tmp/sums"/*
sums "$tmp/three" 1 24 3
Expect "every single flip: distinct files" "$(sort -u "$tmp/sums"/* | wc -l)" 24
rm -rf "$tmp/sums"/*
sums "$tmp/three" 2 300 8
Expect "every pair: distinct files" "$(sort -u "$tmp/sums"/* | wc -l)" 276
Expect "every pair: the log's seeds" "$(grep -v '^#' "$tmp/sums.log" | tail -n +2 | cut -f 3 | sort -u)" -
for i in 0 1 2 275; do
	"$t" --flips 2 -n 300 --damaged "$i" -i "$tmp/three" >"$tmp/pair"
	Expect "pair $i: bits changed" "$(Bits "$tmp/pair" "$tmp/three")" 2
done
# Colexicographic order: trial 2 inverts bits 1 and 2 of byte 0 (0, 1; 0, 2;
# 1, 2; 0, 3 ...), and the last, 275, bits 22 and 23, the top two of byte 2.
read -r a b c < <(od -An -tu1 "$tmp/three")
for pair in "2 $((a ^ 6)) $b $c" "275 $a $b $((c ^ 192))"; do
	read -r i want <<<"$pair"
	Expect "pair $i" "$("$t" --flips 2 -n 300 --damaged "$i" -i "$tmp/three" | od -An -tu1 | xargs)" "$want"
done
Refused "--damaged beyond the subsets" 2 "^noisyline-trials: --damaged 276: 2 flips has 276 trials, from 0$" \
	"$t" --flips 2 -n 300 --damaged 276 -i "$tmp/three"
out=$("$t" --flips 0,1,2 -n 300 -f tsv -i "$tmp/three" -- sh -c 'cmp -s -n 1 - "$0"' "$tmp/three")
Expect "exhaustive rows" "$(cut -f 1-5,18-21 <<<"$out")" "$(printf '%s\n' \
	"flips	trials	subsets	undamaged	damaged	failed	F	F_low95	F_high95" \
	"0	1	1	1	0	0	0.0000	0.0000	0.0000" \
	"1	24	24	0	24	8	0.3333	0.3333	0.3333" \
	"2	276	276	0	276	$((276 - 120))	$(awk 'BEGIN { f = 156 / 276; printf "%.4f\t%.4f\t%.4f", f, f, f }')")"

# The failure column counts the trials whose outcome is in -F among all
# trials: an undamaged one fails only when -F names undamaged, whatever its
# check said.
Failed() {  # options...: the failed and F columns of the last row
	"$t" -n 4 -f tsv -i "$tmp/frame" "$@" 2>/dev/null | awk -F '\t' '
		NR == 1 { for (i = 1; i <= NF; i++) c[$i] = i } END { print $c["failed"], $c["F"] }'
}
Expect "failures: undamaged, -F undamaged" "$(Failed -r 0 -F undamaged -- true)" "4 1.0000"
Expect "failures: undamaged, a check that fails" "$(Failed -r 0 -- false)" "0 0.0000"
Expect "failures: damaged, a check that fails" "$(Failed -r 0.01 -- false)" "4 1.0000"
Expect "failures: 2 flips, a check that fails" "$(Failed --flips 0,2 -- false)" "4 1.0000"

# The same trials and log for any number of jobs, and shards merged give
# the bytes of one run.
run=(--flips 0,1,3,8 -n 12 -b 99 -c -i "$tmp/frame" -- cmp -s -n 10 - "$tmp/frame")
one=$("$t" -j 1 -l "$tmp/j1.log" "${run[@]}")
eight=$("$t" -j 8 -l "$tmp/j8.log" "${run[@]}")
Expect "--flips, -j 1 and -j 8" "$eight" "$one"
Expect "--flips, -j 1 and -j 8, logs" "$(Trials "$tmp/j8.log")" "$(Trials "$tmp/j1.log")"
Expect "--flips, the log's mode" "$(sed -n 2p "$tmp/j1.log")" "# mode	flips"
for k in 0 1 2; do
	"$t" --shard "$k/3" -l "$tmp/fs$k.log" "${run[@]:0:6}" -i "$tmp/frame" -- cmp -s -n 10 - "$tmp/frame"
done
Expect "--flips, shards merged" "$("$t" -c --merge "$tmp"/fs2.log "$tmp"/fs0.log "$tmp"/fs1.log)" "$one"

# A run of rates and runs of --flips merge into one set of counts: those
# of --flips added to the rates' at the same k, but for a count whose every
# subset was tried.
"$t" -n 40 -r 0.0003,0.001 -l "$tmp/rates.log" -i "$tmp/frame" -- cmp -s -n 10 - "$tmp/frame" >/dev/null
"$t" --flips 2,3 -n 50 -l "$tmp/flips.log" -i "$tmp/frame" -- cmp -s -n 10 - "$tmp/frame" >/dev/null
"$t" --flips 1 -n 800 -l "$tmp/single.log" -i "$tmp/frame" -- cmp -s -n 10 - "$tmp/frame" >/dev/null
merged=$("$t" -f tsv -c --merge "$tmp/rates.log" "$tmp/single.log" "$tmp/flips.log")
Expect "both kinds: the tables" "$(awk '/^(rate|flips|k)\t/ { print $1 }' <<<"$merged" | tr '\n' ' ')" "rate flips k "
Expect "both kinds: the rows of --flips, by count" "$(sed -n '/^flips/,/^$/p' <<<"$merged" | cut -f 1,2 | tr '\t\n' ' ;')" \
	"flips trials;1 800;2 50;3 50;;"
want=$( (grep -v '^#' "$tmp/rates.log" | tail -n +2 | sort -u -t "$(printf '\t')" -k 2,2n -k 4,4n |
	awk -F '\t' '!seen[$2 " " $4]++ && $4 != 1 { print $4, $7 }'
	grep -hv '^#' "$tmp/flips.log" "$tmp/single.log" | grep -v '^flips' | awk -F '\t' '{ print $4, $7 }') |
	awk '{ n[$1]++; f[$1] += $2 == "detected" } END { for (k in n) printf "%d\t%d\t%d\n", k, n[k], f[k] }' | sort -n)
Expect "both kinds: the counts" "$(sed -n '/^k\t/,$p' <<<"$merged" | tail -n +2 | cut -f 1-3)" "$want"
Expect "both kinds: the exact count" "$(awk -F '\t' '$1 == 1 && NF == 6 { print $2, $5, $6 }' <<<"$merged")" \
	"800 0.1000 0.1000"
MergeRefused() {  # what, start of the line after "noisyline-trials: ", logs...
	Refused "$1" 2 "^$(Literal "noisyline-trials: $2")" "$t" --merge "${@:3}"
}
"$t" --flips 3,4 -n 5 -l "$tmp/overlap.log" -i "$tmp/frame" -- cmp -s -n 10 - "$tmp/frame" >/dev/null
MergeRefused "a count in two runs" \
	"'$tmp/overlap.log' was made with another flips than '$tmp/flips.log', and both have 3: a count of bits is in one run only" \
	"$tmp/flips.log" "$tmp/overlap.log"
"$t" --flips 4 -n 5 -l "$tmp/check.log" -i "$tmp/frame" -- true >/dev/null
MergeRefused "runs of another check" "'$tmp/check.log' was made with another check than '$tmp/rates.log'" \
	"$tmp/rates.log" "$tmp/check.log"
"$t" --flips 0,1,3,8 -n 12 -b 100 --shard 1/3 -l "$tmp/base.log" -i "$tmp/frame" -- cmp -s -n 10 - "$tmp/frame"
MergeRefused "a shard of another base" "'$tmp/base.log' was made with another base than '$tmp/fs0.log'" \
	"$tmp/fs0.log" "$tmp/base.log"
f=$tmp/bad.log
while IFS='%' read -r what script line; do
	sed "$script" "$tmp/flips.log" >"$f"
	MergeRefused "$what" "'$f': $line" "$f"
done <<'EOF'
a seed that is not base + i%s/^2\t4\t4\t/2\t4\t5\t/%a line that is no trial: '2\x094\x095\x092\x09
bits that are not the count%s/^2\t4\t4\t2\t/2\t4\t4\t3\t/%a line that is no trial: '2\x094\x094\x093\x09
a count above the input's bits%s/^# flips\t.*/# flips\t2,801/%the header's flips '2,801' is not one a run writes
a base of 2^64%s/^# base\t.*/# base\t18446744073709551616/%the header's base '18446744073709551616' is not one a run writes
EOF

# Kept trials: the replay makes the file again with --damaged.
if Native "the program run by a replay"; then
	mkdir "$tmp/keep"
	"$t" --flips 2 -n 3 -b 5 -k "$tmp/keep" -K passed -i "$tmp/frame" -- true >/dev/null
	Expect "kept trials of --flips" "$(cd "$tmp/keep" && ls | tr '\n' ' ')" "$(for i in 0 1 2; do
		printf '%s ' "flips2-$i.damaged" "flips2-$i.err" "flips2-$i.out" "flips2-$i.replay"; done)"
	printf '#!/bin/sh\ncat "$1" >"%s"\n' "$tmp/replayed" >"$tmp/copy"
	chmod +x "$tmp/copy"
	sed -i "s|^true < |'$tmp/copy' |" "$tmp/keep/flips2-1.replay"
	sh "$tmp/keep/flips2-1.replay" 2>"$tmp/err"
	Expect "replay of --flips: status and errors" "$? $(cat "$tmp/err")" "0 "
	cmp -s "$tmp/replayed" "$tmp/keep/flips2-1.damaged" || Fail "the replay of --flips made another file"
	Expect "replay of --flips: the trial" "$(sed -n 2p "$tmp/keep/flips2-1.replay")" "# 2 flips, trial 1, seed 6: passed."
	# A row that tries every subset is made again as such: trial 5 of every
	# single flip inverts bit 5, which the check sees.
	mkdir "$tmp/keep1"
	"$t" --flips 1 -n 800 -k "$tmp/keep1" -K detected -i "$tmp/frame" -- \
		sh -c 'cmp -s -n 10 "$1" "$0"' "$tmp/frame" {} >/dev/null
	sh "$tmp/keep1/flips1-5.replay" 2>"$tmp/err"
	Expect "replay of every single flip: status and errors" "$? $(cat "$tmp/err")" "1 "
	Expect "replay of every single flip: the trial" "$(sed -n 2p "$tmp/keep1/flips1-5.replay")" \
		"# 1 flip, trial 5, every subset tried: detected."
fi

# A code whose failure rate is known: one byte sent three times, decoded by
# a majority vote of its bits, fails when two or three copies of a bit
# change: F(p) = 1 - (1 - q)^8 with q = 3 p^2 (1 - p) + p^3, f_1 = 0 and
# f_2 = 8 * 3 / C(24, 2).  Every single flip and pair, 400 trials of k = 3
# to 8: the prediction at 1e-3 and 1e-6 is F(p), inside a narrow band.
printf AAA >"$tmp/vote"
vote=(sh -c 'set -- $(od -An -tu1); [ $(( ($1 & $2) | ($1 & $3) | ($2 & $3) )) -eq 65 ]')
"$t" --flips 1,2 -n 400 -l "$tmp/exact.log" -i "$tmp/vote" -- "${vote[@]}" >/dev/null
"$t" --flips 3,4,5,6,7,8 -n 400 -l "$tmp/sampled.log" -i "$tmp/vote" -- "${vote[@]}" >/dev/null
out=$("$t" -f tsv -c -P 1e-3,1e-6 --merge "$tmp/exact.log" "$tmp/sampled.log")
Expect "vote: f_1, f_2" "$(awk -F '\t' '$1 ~ /^[12]$/ && NF == 6 { print $4, $5, $6 }' <<<"$out" | tr '\n' ';')" \
	"0.0000 0.0000 0.0000;0.0870 0.0870 0.0870;"
for p in 1e-3 1e-6; do
	read -r _ _ predicted low high unobserved note <<<"$(grep "^$p	" <<<"$out" | tr '\t' ' ')"
	awk -v p="$p" -v f="$predicted" -v low="$low" -v high="$high" -v note="$note" 'BEGIN {
		q = 3 * p * p * (1 - p) + p * p * p
		# 1 - (1 - q)^8 without the loss of 1 - (1 - q) in doubles.
		for (j = 1; j <= 8; j++) { c = 1; for (i = 0; i < j; i++) c = c * (8 - i) / (i + 1)
			truth += (j % 2 ? 1 : -1) * c * q ^ j }
		printf "p %s: closed form %.4e, predicted %s, band %s .. %s\n", p, truth, f, low, high
		# The band holds the truth to the 4 digits printed.
		exit !(low <= 1.0005 * truth && truth <= 1.0005 * high && f > 0.99 * truth && f < 1.01 * truth &&
			high < (p == 1e-6 ? 1.001 : 1.2) * truth && note == "-") }' ||
		Fail "vote: the prediction at $p misses F(p): $(grep "^$p	" <<<"$out")"
done

# Counts and ranges in one run, each with its trials: every single flip
# of the 800 bits, 30 trials of k = 2 and 3, -n's 7 for k = 4.  One log,
# whose header says each count's trials; it merges into the run's table,
# and so do two shards of it.  A count of every subset refuses more
# subsets than a count takes trials.
plan=(--flips 1:all,2-3:30,4 -n 7 -i "$tmp/frame" -- cmp -s -n 50 - "$tmp/frame")
"$t" -l "$tmp/plan.log" "${plan[@]}" >"$tmp/plan.table" 2>"$tmp/err"
Expect "counts and ranges: status and errors" "$? $(cat "$tmp/err")" "0 "
Expect "counts and ranges: the rows and their trials" "$(awk 'NR > 1 { print $1, $2, $3 }' "$tmp/plan.table" | tr '\n' ';')" \
	"1 800 800;2 30 319600;3 30 85013600;4 7 1.694e+10;"
Expect "counts and ranges: the log's header" "$(grep -E '^# (flips|trials|count-trials)	' "$tmp/plan.log" | tr '\t\n' ' ;')" \
	"# flips 1,2,3,4;# trials 7;# count-trials 800,30,30,7;"
Expect "counts and ranges: the trials logged" "$(grep -vc '^#' "$tmp/plan.log")" 868
"$t" --merge "$tmp/plan.log" >"$tmp/merged" && cmp -s "$tmp/merged" "$tmp/plan.table" ||
	Fail "counts and ranges: the log does not merge into the run's table: $(diff "$tmp/plan.table" "$tmp/merged")"
for k in 0 1; do "$t" --shard "$k/2" -l "$tmp/plan$k.log" "${plan[@]}" || Fail "counts and ranges: shard $k"; done
"$t" --merge "$tmp/plan0.log" "$tmp/plan1.log" >"$tmp/merged" && cmp -s "$tmp/merged" "$tmp/plan.table" ||
	Fail "counts and ranges: the shards do not merge into the run's table: $(diff "$tmp/plan.table" "$tmp/merged")"
"$t" --flips 4:all -i "$tmp/frame" -- true >/dev/null 2>"$tmp/err"
Expect "--flips 4:all of 800 bits: refused" "$? $(cat "$tmp/err")" \
	"2 noisyline-trials: --flips 4:all: the input's 800 bits have more than 100000000 subsets of 4"

# A plan aimed at a probability: three bytes (24 bits) at 1e-3 with 400
# trials, the counts that carry weight there, k = 1 and 2 whole.  --plan
# prints it alone; a run prints it on standard error before the first
# trial and runs it, and so does each shard, which merge into the run's
# table.
printf AAA >"$tmp/aaa"
aim=(--aim 1e-3 --budget 400 -i "$tmp/aaa")
wanted='plan: 400 of 400 trials, aimed at 1e-3
k         trials
1             24  every subset
2            276  every subset
3             91
4              8
5              1
--flips 1:all,2:all,3:91,4:8,5:1'
Expect "--plan: the plan" "$("$t" "${aim[@]}" --plan 2>&1)" "$wanted"
"$t" "${aim[@]}" -l "$tmp/aim.log" -- true >"$tmp/aim.table" 2>"$tmp/err"
Expect "--aim: the plan before the trials" "$(cat "$tmp/err")" "$wanted"
Expect "--aim: the rows run" "$(awk 'NR > 1 { print $1, $2 }' "$tmp/aim.table" | tr '\n' ';')" "1 24;2 276;3 91;4 8;5 1;"
Expect "--aim: the log's counts" "$(grep '^# count-trials' "$tmp/aim.log")" "# count-trials	24,276,91,8,1"
for k in 0 1; do
	"$t" "${aim[@]}" --shard "$k/2" -l "$tmp/aim$k.log" -- true 2>"$tmp/err"
	Expect "--aim, shard $k: the same plan" "$(cat "$tmp/err")" "$wanted"
done
"$t" --merge "$tmp/aim0.log" "$tmp/aim1.log" >"$tmp/merged" && cmp -s "$tmp/merged" "$tmp/aim.table" ||
	Fail "--aim: the shards do not merge into the run's table: $(diff "$tmp/aim.table" "$tmp/merged")"
"$t" --aim 1e-3 --budget 4 --plan -i "$tmp/aaa" >/dev/null 2>"$tmp/err"
Expect "--aim: a budget below a trial a count" "$? $(cat "$tmp/err")" \
	"2 noisyline-trials: --budget 4: fewer trials than the counts of the plan, a trial each"

# A measured k below the cut is bounded by its own interval, never counted
# as failing: a 21-byte message sent three times (504 bits), decoded by a
# bitwise majority vote, is silently wrong when two copies of a bit change:
# F(p) = 1 - (1 - q)^168 with q = 3 p^2 - 2 p^3.  At 1e-12 only k = 1
# carries weight (tried whole: f_1 = 0), and the failures are of k = 2,
# below the cut.  Every single flip and 3,000 trials of each k = 2 .. 10:
# the band holds F(1e-12) = 5.04e-22, its upper end within 10 times of it.
printf 'a ternary vote, 21 B.' >"$tmp/message"
cat "$tmp/message" "$tmp/message" "$tmp/message" >"$tmp/thrice"
majority=(sh -c 'set -- $(od -An -v -tu1); i=1; while [ $i -le 21 ]; do
	eval "a=\${$i} b=\${$((i + 21))} c=\${$((i + 42))}"; printf " %d" $(((a & b) | (a & c) | (b & c))); i=$((i + 1))
done')
"${majority[@]}" <"$tmp/thrice" >"$tmp/message.voted"
"$t" --flips 1 -n 504 -j 4 -l "$tmp/vote1.log" -e "$tmp/message.voted" -i "$tmp/thrice" -- "${majority[@]}" >/dev/null
"$t" --flips 2,3,4,5,6,7,8,9,10 -n 3000 -j 4 -l "$tmp/vote2.log" -e "$tmp/message.voted" -i "$tmp/thrice" -- \
	"${majority[@]}" >/dev/null
out=$("$t" -f tsv -F silent -P 1e-12 --merge "$tmp/vote1.log" "$tmp/vote2.log")
read -r _ _ predicted low high unobserved note <<<"$(grep '^1e-12	' <<<"$out" | tr '\t' ' ')"
awk -v f="$predicted" -v low="$low" -v high="$high" -v note="$note" 'BEGIN { p = 1e-12
	truth = 168 * (3 * p * p - 2 * p * p * p)  # 1 - (1 - q)^168, q^2 far below doubles
	printf "majority of three at 1e-12: closed form %.3e, predicted %s, band %s .. %s\n", truth, f, low, high
	exit !(low <= truth && truth <= high && high <= 10 * truth && note == "-") }' ||
	Fail "majority of three: the band at 1e-12 misses F(p) or is wide: $(grep '^1e-12	' <<<"$out")"

# The plot of --flips, against k; with -P the band, and the prediction
# left out where the band's upper end is mostly k no trial measured.
if command -v gnuplot >/dev/null; then
	"$t" --flips 1,2,3 -n 5 -o "$tmp/flips.svg" -i "$tmp/frame" -- cmp -s -n 10 - "$tmp/frame" >/dev/null &&
		grep -q '>bits changed (k)<' "$tmp/flips.svg" || Fail "no plot against k"
	# k is a whole number, and so is every tick along it.
	ticks=$(grep -A 1 'text-anchor="middle"' "$tmp/flips.svg" | sed -n 's/^\s*<text> *\(-\?[0-9][-0-9.e+]*\)<\/text>$/\1/p' |
		tr '\n' ' ')
	grep -qE '^(-?[0-9]+ ){2,}$' <<<"$ticks" || Fail "ticks along k that are not whole numbers: '$ticks'"
	"$t" -P 1e-3 -o "$tmp/band.svg" -y log --merge "$tmp/exact.log" "$tmp/sampled.log" >/dev/null &&
		grep -q '>band<' "$tmp/band.svg" && grep -q '>predicted<' "$tmp/band.svg" || Fail "no band and prediction drawn"
	"$t" -P 0.01 -o "$tmp/remark.svg" --merge "$tmp/exact.log" >/dev/null &&
		grep -q '>predicted, where bounded<' "$tmp/remark.svg" ||
		Fail "the plot does not say where it leaves the prediction out"
fi

# Refusals, before the first trial.
RefusedBeforeTrials "$tmp/frame" <<'EOF'
a count above the input's bits|--flips 801: more than the input's 800 bits|--flips 1,801
a count twice|--flips: 2 is given twice|--flips 2,3,2
a count that is no number|--flips: '-1' is not a number of bits, a range K-L, with :N or :all trials|--flips 1,-1
no count|--flips: no number of bits|--flips ''
--flips with -r|--flips and -r do not go together: a run is of rates or of counts of bits|--flips 1 -r 0.1
too many trials|-n 100000001: at most 100000000 trials per count|--flips 1 -n 100000001
a base of 2^64|-b '18446744073709551616': not a whole number below 2\^64|--flips 1 -b 18446744073709551616
EOF
Refused "--damaged of two counts" 2 \
	"^noisyline-trials: --damaged writes the trial of one row: give one rate \\(-r\\) or one count \\(--flips\\)$" \
	"$t" --flips 1,2 --damaged 0 -i "$tmp/frame"
Refused "--damaged with a check" 2 "^noisyline-trials: a check command does not go with --damaged" \
	"$t" --flips 1 --damaged 0 -i "$tmp/frame" -- true
Refused "--flips with --merge" 2 "^noisyline-trials: --flips belongs to the run that made the logs, not to --merge$" \
	"$t" --flips 1 --merge "$tmp/flips.log"
Finish

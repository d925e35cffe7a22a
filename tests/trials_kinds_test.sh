#!/usr/bin/env bash
# noisyline-trials --damage: k events of one kind (bursts, erased and dropped
# blocks, a cut) at distinct positions, decided by base + i and k through the
# manual's generator; the same for any -j, every subset once, shards and
# replays; a merge refuses two kinds; a CRC-32's burst guarantee.
#   trials_kinds_test.sh NOISYLINE_TRIALS NOISYLINE
. "$(dirname "$0")/trials_lib.sh"
t=$trials
model=$(dirname "$0")/trials_kinds_model.py
printf 'kinds, a frame' >"$tmp/frame"  # 14 bytes, none zero
kinds=(bit burst:5 erase:3 drop:3 cut)

# The positions of a few trials and the bytes they give, pinned: a sampled
# trial (-n 3) and, where -n is C(m, k) or more, one of every subset.
while read -r kind k n b i positions bytes; do
	got=$(python3 "$model" "$tmp/frame" "$kind" "$k" "$n" "$b" "$i" positions)
	Expect "$kind, $k, -n $n -b $b, trial $i: the positions" "$got" "${positions//,/ }"
	got=$("$t" --flips "$k" --damage "$kind" -n "$n" -b "$b" --damaged "$i" -i "$tmp/frame" | od -An -tx1 | tr -d ' \n')
	Expect "$kind, $k, -n $n -b $b, trial $i: the bytes" "$got" "$bytes"
done <<'EOF2'
bit 2 3 7 0 40,108 6b696e64732d2061206672616d75
bit 2 3 7 2 62,110 6b696e64732c2021206672616d25
burst:5 1 3 7 0 104 6b696e64732c2061206672616d72
burst:5 2 3 7 1 29,34 6b696e84042c2061206672616d65
burst:5 1 200 7 3 3 f3696e64732c2061206672616d65
burst:5 2 6000 7 1 0,2 06696e64732c2061206672616d65
erase:3 2 3 7 0 0,2 00000064732c0000006672616d65
erase:3 1 3 9 1 0 00000064732c2061206672616d65
erase:3 2 10 0 9 3,4 6b696e64732c2061200000000000
drop:3 2 3 7 0 0,2 64732c6672616d65
drop:3 1 1000 0 4 4 6b696e64732c206120667261
cut 1 3 7 0 4 6b696e64
cut 1 1000 0 5 5 6b696e6473
EOF2

# More trials of each kind, sampled and of every subset, against the model:
# the file the check got (its digest, kept by the check) is --damaged's, and
# the model's.
for kind in "${kinds[@]}"; do
	for n in 6 100000; do
		k=$([ "$kind" = cut ] && echo 1 || echo 2)
		rm -rf "$tmp/sums" && mkdir "$tmp/sums"
		"$t" --flips "$k" --damage "$kind" -n "$n" -b 11 -j 4 -i "$tmp/frame" -- \
			sh -c 'cksum <"$1" >"$0/$(basename "$1")"' "$tmp/sums" {} >/dev/null
		made=$(ls "$tmp/sums" | wc -l)
		for i in 0 3 $((made - 1)); do
			python3 "$model" "$tmp/frame" "$kind" "$k" "$n" 11 "$i" >"$tmp/model"
			"$t" --flips "$k" --damage "$kind" -n "$n" -b 11 --damaged "$i" -i "$tmp/frame" >"$tmp/damaged"
			cmp -s "$tmp/model" "$tmp/damaged" || Fail "$kind, $k, -n $n, trial $i: not the model's file"
			name=$([ "$kind" = bit ] && echo flips || echo "${kind/:/}_")$k-$i.damaged
			Expect "$kind, $k, -n $n, trial $i: the check's file" "$(cksum <"$tmp/damaged")" "$(cat "$tmp/sums/$name")"
		done
		# Every subset once: as many distinct files as subsets.
		if [ "$n" -gt 6 ]; then
			m=$(python3 -c "import math, sys; print(math.comb(int(sys.argv[1]), $k))" \
				"$(case $kind in bit) echo 112 ;; burst:5) echo 108 ;; cut) echo 14 ;; *) echo 5 ;; esac)")
			Expect "$kind, $k: every subset" "$made $(cat "$tmp/sums"/* | sort -u | wc -l)" "$m $m"
		fi
	done
done

# The same trials and log for any -j, and shards merged give the bytes of
# one run; the log names the kind.
for kind in "${kinds[@]}"; do
	counts=$([ "$kind" = cut ] && echo 0,1 || echo 0,1,3)
	run=(--flips "$counts" --damage "$kind" -n 12 -b 99 -c -i "$tmp/frame" -- cmp -s -n 6 - "$tmp/frame")
	one=$("$t" -j 1 -l "$tmp/j1.log" "${run[@]}")
	eight=$("$t" -j 8 -l "$tmp/j8.log" "${run[@]}")
	Expect "$kind, -j 1 and -j 8" "$eight" "$one"
	Expect "$kind, -j 1 and -j 8, logs" "$(Trials "$tmp/j8.log")" "$(Trials "$tmp/j1.log")"
	Expect "$kind: the log's damage line" "$(grep '^# damage' "$tmp/j1.log")" \
		"$([ "$kind" = bit ] || printf '# damage\t%s' "$kind")"
	for s in 0 1 2; do
		"$t" --shard "$s/3" -l "$tmp/s$s.log" "${run[@]:0:8}" -i "$tmp/frame" -- cmp -s -n 6 - "$tmp/frame"
	done
	Expect "$kind, shards merged" "$("$t" -c --merge "$tmp/s2.log" "$tmp/s0.log" "$tmp/s1.log")" "$one"
	cp "$tmp/j1.log" "$tmp/${kind%%:*}.log"
done

# The plot of a kind is against its events.
if command -v gnuplot >/dev/null; then
	"$t" --flips 1,2 --damage erase:3 -n 3 -o "$tmp/erase.svg" -i "$tmp/frame" -- true >/dev/null &&
		grep -q '>erasures (k)<' "$tmp/erase.svg" || Fail "no plot against the erasures"
fi

# The map puts each event at its start: every block erased once, every cut
# point once (those below 6 bytes detected), every burst start once.
"$t" --flips 1 --damage erase:3 -n 5 --map "$tmp/map" --map-unit byte -i "$tmp/frame" -- cmp -s -n 6 - "$tmp/frame" >/dev/null
Expect "the map of erased blocks" "$(awk -F '\t' 'NR > 1 && $3 { printf "%s:%s%s ", $1, $4, $5 }' "$tmp/map")" \
	"0:10 3:10 6:01 9:01 12:01 "
"$t" --flips 1 --damage cut -n 14 --map "$tmp/map" --map-unit byte -i "$tmp/frame" -- cmp -s -n 6 - "$tmp/frame" >/dev/null
Expect "the map of cuts" "$(awk -F '\t' 'NR > 1 { printf "%s%s", $4, $5 }' "$tmp/map")" "1010101010100101010101010101"
"$t" --flips 1 --damage burst:9 -n 104 --map "$tmp/map" -i "$tmp/frame" -- true >/dev/null
Expect "the map of bursts" "$(awk -F '\t' 'NR > 1 { printf "%s", $3 }' "$tmp/map")" "$(printf '1%.0s' $(seq 104))00000000"

# Logs of two kinds never make one row, nor a kind's with the bits of rates;
# a log of bits without a damage line is of the kind bit.
MergeRefused() {  # what, the line after "noisyline-trials: ", logs...
	Refused "$1" 2 "^$(Literal "noisyline-trials: $2")\$" "$t" --merge "${@:3}"
}
"$t" --flips 2 --damage burst:5 -n 4 -l "$tmp/other.log" -i "$tmp/frame" -- cmp -s -n 6 - "$tmp/frame" >/dev/null
"$t" -r 0.01 -n 4 -l "$tmp/rates.log" -i "$tmp/frame" -- cmp -s -n 6 - "$tmp/frame" >/dev/null
MergeRefused "a merge of bursts and bits" \
	"'$tmp/burst.log' counts events of --damage burst:5, '$tmp/bit.log' of bit: the logs of a merge are of one kind of damage" \
	"$tmp/bit.log" "$tmp/burst.log"
MergeRefused "a merge of rates and erasures" \
	"'$tmp/erase.log' counts events of --damage erase:3, '$tmp/rates.log' of bit: the logs of a merge are of one kind of damage" \
	"$tmp/rates.log" "$tmp/erase.log"
MergeRefused "a merge of erasures and drops" \
	"'$tmp/drop.log' counts events of --damage drop:3, '$tmp/erase.log' of erase:3: the logs of a merge are of one kind of damage" \
	"$tmp/erase.log" "$tmp/drop.log"
sed 's/^# damage\tburst:5$/# damage\tburst:6/' "$tmp/other.log" >"$tmp/other6.log"
MergeRefused "bursts of another length" \
	"'$tmp/other6.log' counts events of --damage burst:6, '$tmp/other.log' of burst:5: the logs of a merge are of one kind of damage" \
	"$tmp/other.log" "$tmp/other6.log"
Expect "bursts of two runs merged" "$("$t" -f tsv --merge "$tmp/burst.log" "$tmp/other.log" | cut -f 1,2 | tr '\t\n' ' ;')" \
	"bursts trials;0 1;1 12;3 12;2 4;"
f=$tmp/bad.log
while IFS='%' read -r what script line; do
	sed "$script" "$tmp/cut.log" >"$f"
	MergeRefused "$what" "'$f': $line" "$f"
done <<'EOF2'
a kind no run writes%s/^# damage\tcut/# damage\tcut:3/%the header's damage 'cut:3' is not one a run writes
two cuts a trial%s/^# flips\t.*/# flips\t0,2/%the header's flips '0,2' is not one a run writes
more erasures than blocks%s/^# damage\tcut/# damage\terase:4/;s/^# flips\t.*/# flips\t0,5/%the header's flips '0,5' is not one a run writes
EOF2

# Kept trials, a replay per kind: it makes the trial's file again with
# --damaged and --damage, and runs the check on it.
if Native "the program run by a replay"; then
	printf '#!/bin/sh\ncat "$1" >"%s"\n' "$tmp/replayed" >"$tmp/copy"
	chmod +x "$tmp/copy"
	for kind in "${kinds[@]}"; do
		rm -rf "$tmp/keep" "$tmp/replayed" && mkdir "$tmp/keep"
		"$t" --flips 1 --damage "$kind" -n 3 -b 5 -k "$tmp/keep" -K passed -i "$tmp/frame" -- true >/dev/null
		name=$([ "$kind" = bit ] && echo flips || echo "${kind/:/}_")1
		Expect "$kind: kept" "$(ls "$tmp/keep" | tr '\n' ' ')" "$(printf '%s ' "$name"-{0,1,2}.{damaged,err,out,replay})"
		name=$name-2
		sed -i "s|^true < |'$tmp/copy' |" "$tmp/keep/$name.replay"
		sh "$tmp/keep/$name.replay" 2>"$tmp/err"
		Expect "$kind: the replay's status and errors" "$? $(cat "$tmp/err")" "0 "
		cmp -s "$tmp/replayed" "$tmp/keep/$name.damaged" || Fail "$kind: the replay made another file"
		python3 "$model" "$tmp/frame" "$kind" 1 3 5 2 | cmp -s - "$tmp/replayed" || Fail "$kind: the replay's file is not trial 2"
	done
	Expect "the replay's trial" "$(sed -n 2p "$tmp/keep/cut_1-2.replay")" "# 1 cut, trial 2, seed 7: passed."
fi

# Refusals, before the first trial.
RefusedBeforeTrials "$tmp/frame" <<'EOF2'
no kind|--damage 'burst': the kinds are bit, burst:L, erase:B, drop:B and cut \(L bits, B bytes, from 1 to 999999999\)|--flips 1 --damage burst
a size of 0|--damage 'erase:0': the kinds are .*|--flips 1 --damage erase:0
a cut with a size|--damage 'cut:2': the kinds are .*|--flips 1 --damage cut:2
--damage without --flips|--damage needs --flips k\[,k...\] or --aim: the counts of its events|--damage cut
--damage with rates|--damage needs --flips k\[,k...\] or --aim: the counts of its events|-r 0.1 --damage cut
two cuts|--flips 2: the input is cut once, so --damage cut counts 0 or 1|--flips 1,2 --damage cut
more bursts than starts|--flips 11: more than the 10 positions of --damage burst:103 in the input's 14 bytes|--flips 1,11 --damage burst:103
a burst longer than the input|--flips 1: more than the 0 positions of --damage burst:113 in the input's 14 bytes|--flips 0,1 --damage burst:113
more drops than blocks|--flips 2: more than the 1 positions of --damage drop:14 in the input's 14 bytes|--flips 2 --damage drop:14
EOF2
Refused "--damage with --merge" 2 "^noisyline-trials: --damage belongs to the run that made the logs, not to --merge$" \
	"$t" --damage cut --merge "$tmp/cut.log"
# A plan counts the kind's events: the 8 blocks of erase:1 in 8 bytes.
printf 'ABCDEFGH' >"$tmp/eight"
Expect "a plan of erased blocks" "$("$t" --damage erase:1 --aim 0.1 --budget 100 --plan -i "$tmp/eight" | tail -n 1)" \
	"--flips 1:all,2:all,3:40,4:15,5:5,6:2,7:1,8:1"

# -P for a kind: q per position.  A check that fails when 3 or more of 8
# bytes are zero, under erase:1, fails at q with P(Bin(8, q) >= 3); every
# subset of k = 1 .. 3 tried, k = 4 .. 8 sampled (they all fail): the
# prediction is the closed form, inside its band.
printf 'ABCDEFGH' >"$tmp/eight"
zeros=(sh -c '[ "$(od -An -v -tu1 | tr -s " " "\n" | grep -c "^0$")" -lt 3 ]')
"$t" --flips 0,1,2,3 --damage erase:1 -n 56 -l "$tmp/e1.log" -i "$tmp/eight" -- "${zeros[@]}" >/dev/null
"$t" --flips 4,5,6,7 --damage erase:1 -n 20 -l "$tmp/e2.log" -i "$tmp/eight" -- "${zeros[@]}" >/dev/null
out=$("$t" -f tsv -c -P 0.01,0.1 --merge "$tmp/e1.log" "$tmp/e2.log")
Expect "zeros: f_k" "$(awk -F '\t' 'NF == 6 && $1 ~ /^[0-9]+$/ { printf "%s:%s ", $1, $4 }' <<<"$out")" \
	"0:0.0000 1:0.0000 2:0.0000 3:1.0000 4:1.0000 5:1.0000 6:1.0000 7:1.0000 "
for q in 0.01 0.1; do
	line=$(awk -F '\t' -v q="$q" '$1 == q' <<<"$out")
	read -r _ _ predicted low high _ <<<"${line//	/ }"
	awk -v q="$q" -v f="$predicted" -v low="$low" -v high="$high" 'BEGIN {
		for (j = 3; j <= 8; j++) { c = 1; for (i = 0; i < j; i++) c = c * (8 - i) / (i + 1)
			truth += c * q ^ j * (1 - q) ^ (8 - j) }
		printf "q %s: closed form %.4e, predicted %s, band %s .. %s\n", q, truth, f, low, high
		exit !(f > 0.999 * truth && f < 1.001 * truth && low <= 1.0005 * truth && truth <= 1.0005 * high) }' ||
		Fail "zeros: the prediction at $q misses P(Bin(8, q) >= 3): $line"
done

# A CRC-32 detects every burst of 32 bits or fewer: 64 bytes followed by
# their CRC-32 (as zlib and gzip store it, least significant byte first),
# checked by a program of the test's own; every burst of each length at
# every start once (k = 1, all of them), none passed.
cat >"$tmp/crc.c" <<'EOF2'
#include <stdio.h>
#include <stdint.h>
/* Exit 0 when the input is bytes followed by their CRC-32, else 1. */
int main(void)
{
	unsigned char data[4096];
	size_t n = fread(data, 1, sizeof data, stdin);
	if (n < 4)
		return 1;
	uint32_t crc = 0xFFFFFFFFu;
	for (size_t i = 0; i < n - 4; i++) {
		crc ^= data[i];
		for (int b = 0; b < 8; b++)
			crc = crc >> 1 ^ (0xEDB88320u & -(crc & 1));
	}
	crc ^= 0xFFFFFFFFu;
	uint32_t stored = data[n - 4] | data[n - 3] << 8 | data[n - 2] << 16 | (uint32_t)data[n - 1] << 24;
	return crc != stored;
}
EOF2
cc -O2 -o "$tmp/crc" "$tmp/crc.c" || Fail "cannot compile the CRC check"
python3 -c 'import sys, zlib; d = bytes(range(7, 71)); sys.stdout.buffer.write(d + zlib.crc32(d).to_bytes(4, "little"))' \
	>"$tmp/crc32"
"$tmp/crc" <"$tmp/crc32" || Fail "the CRC check refuses the undamaged file"
for L in $(seq 1 32); do
	m=$((544 - L + 1))
	row=$("$t" --flips 1 --damage "burst:$L" -n "$m" -f tsv -j 8 -i "$tmp/crc32" -- "$tmp/crc" | tail -n 1)
	Expect "bursts of $L: trials, detected, passed" "$(cut -f 2,6,10 <<<"$row")" "$m	$m	0"
done
# A burst of 33 is the first that the CRC may miss: one in 2^31 of them, the
# one whose bits are the polynomial's.  The base whose trial 0 (the burst
# from bit 0) draws those inner bits, found by running the generator
# backwards, gives it: passed, and every other start detected.
base=$(python3 - <<'EOF2'
M = (1 << 64) - 1
def unmix(z):
    def unshift(z, s):
        x = z
        for _ in range(64 // s + 1):
            x = z ^ (x >> s)
        return x & M
    z = unshift(z, 31)
    z = unshift(z * pow(0x94D049BB133111EB, -1, 1 << 64) & M, 27)
    return unshift(z * pow(0xBF58476D1CE4E5B9, -1, 1 << 64) & M, 30)
def mix(z):
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & M
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & M
    return z ^ (z >> 31)
# Inner bit j of the burst (1 .. 31) is bit j - 1 of the first draw: bits
# 0 .. 30 of the reflected polynomial 0xEDB88320.
state = unmix(0xEDB88320 & 0x7FFFFFFF)
print(((state - 0x9E3779B97F4A7C15) & M) ^ mix(1))
EOF2
)
row=$("$t" --flips 1 --damage burst:33 -n 512 -b "$base" -f tsv -j 8 -l "$tmp/b33.log" -i "$tmp/crc32" -- "$tmp/crc" |
	tail -n 1)
Expect "bursts of 33: trials, detected, passed" "$(cut -f 2,6,10 <<<"$row")" "512	511	1"
Expect "bursts of 33: the burst missed" "$(grep -v '^#' "$tmp/b33.log" | awk -F '\t' '$7 == "passed" { print $2 }')" 0
Finish

#!/bin/bash
# noisyline-trials by position: the map of --map against the trials' own
# damaged files, the table of --regions, the verdicts of --detected-if, the
# map of a merge of shards, and replays of a kept directory that moved.
#   trials_map_test.sh NOISYLINE_TRIALS NOISYLINE MANUAL
. "$(dirname "$0")/trials_lib.sh"
t=$trials
head -c 40 "$tmp/plain" >"$tmp/small"

# The bits that differ between two files of one size, one "offset bit" a
# line, bit 0 the least significant.
ChangedBits() {
	paste <(od -An -v -tu1 -w1 "$1") <(od -An -v -tu1 -w1 "$2") | awk '{
		for (b = 0; b < 8; b++)
			if (int($1 / 2 ^ b) % 2 != int($2 / 2 ^ b) % 2) print NR - 1, b }'
}

# The map that the trials' --damaged files give: for each bit of the input,
# how many of the trials changed it.  MapOf ROWS-OPTION TRIALS [OPTIONS...]
MapOf() {
	local rows=$1 n=$2 i
	shift 2
	for i in $(seq 0 $((n - 1))); do
		"$t" $rows -n "$n" "$@" --damaged "$i" -i "$tmp/small" >"$tmp/damaged"
		ChangedBits "$tmp/small" "$tmp/damaged"
	done | sort | uniq -c | awk '{ print $2 "\t" $3 "\t" $1 }' | sort -n -k1,1 -k2,2
}

# Positions: each case's map, its lines with trials, against the files.
while read -r what rows n base; do
	"$t" $rows -n "$n" -b "$base" --map "$tmp/map" -j 4 -i "$tmp/small" -- true >/dev/null
	Expect "$what: the map's columns" "$(head -n 1 "$tmp/map")" $'offset\tbit\ttrials\tdetected\tpassed\tkilled'
	Expect "$what: a line per bit" "$(($(wc -l <"$tmp/map") - 1))" 320
	got=$(awk -F '\t' 'NR > 1 && $3 > 0 { print $1 "\t" $2 "\t" $3 }' "$tmp/map")
	Expect "$what: the positions" "$got" "$(MapOf "$rows" "$n" -b "$base")"
	awk -F '\t' 'NR > 1 && $3 != $5 { exit 1 }' "$tmp/map" || Fail "$what: a trial of true that did not pass"
done <<'EOF'
rate-0.01 -r0.01 6 0
rate-0.1 -r0.1 3 7
flips-3 --flips=3 4 0
flips-2 --flips=2 5 11
flips-1-every --flips=1 320 0
EOF

# Two rows are counted together, trial by trial.
"$t" -r 0.03,0.1 -n 3 --map "$tmp/map" -i "$tmp/small" -- true >/dev/null
both=$( (MapOf -r0.03 3; MapOf -r0.1 3) | awk '{ n[$1 "\t" $2] += $3 } END { for (k in n) print k "\t" n[k] }' |
	sort -n -k1,1 -k2,2)
Expect "two rates: the positions" "$(awk -F '\t' 'NR > 1 && $3 > 0 { print $1 "\t" $2 "\t" $3 }' "$tmp/map")" "$both"

# Each single flip's own outcome: the check detects a change of the first
# byte alone.  The unit of bytes sums the bits; the regions count it.
first='test "$(head -c 1 "$1")" = 1'
"$t" --flips 1 -n 320 -f tsv --map "$tmp/map" --regions first:0-1,rest:1-40 -i "$tmp/small" -- sh -c "$first" sh {} >"$tmp/table"
Expect "single flips: the first byte's bits" "$(awk -F '\t' '$1 == 0 { print $2 $3 $4 $5 $7 }' "$tmp/map" | tr '\n' ' ')" \
	"0110first 1110first 2110first 3110first 4110first 5110first 6110first 7110first "
Expect "single flips: the others' passed" "$(awk -F '\t' 'NR > 1 && $1 > 0 && !($3 == 1 && $5 == 1 && $7 == "rest")' "$tmp/map")" ""
Expect "single flips: the table of regions" "$(sed -n '/^region/,$p' "$tmp/table")" \
	"$(printf 'region\tstart\tend\ttrials\tdetected\tpassed\tkilled\tfailed\tF\tF_low95\tF_high95\n%s\n%s' \
		$'first\t0\t1\t8\t8\t0\t0\t8\t1.0000\t1.0000\t1.0000' $'rest\t1\t40\t312\t0\t312\t0\t0\t0.0000\t0.0000\t0.0000')"
"$t" --flips 1 -n 320 --map "$tmp/bytes" --map-unit 4 -i "$tmp/small" -- sh -c "$first" sh {} >/dev/null
Expect "units of 4 bytes" "$(sed -n '1,3p;$p' "$tmp/bytes" | tr '\t\n' ', ')" \
	"offset,bit,trials,detected,passed,killed 0,-,32,8,24,0 4,-,32,0,32,0 36,-,32,0,32,0 "

# A trial that touches two regions counts in each: of the C(16, 2) = 120
# pairs of bits of two bytes, 120 - C(8, 2) = 92 touch each byte (64 both);
# of the C(24, 2) = 276 of three, 276 - C(16, 2) = 156, and the byte in no
# region has a line of its own.
head -c 2 "$tmp/plain" >"$tmp/two"
head -c 3 "$tmp/plain" >"$tmp/three"
for input in two three; do
	"$t" --flips 2 -n 276 -f tsv --regions a:0-1,b:1-2 -i "$tmp/$input" -- true |
		awk -F '\t' '/^(a|b|\(rest\))\t/ { print $1, $4, $6 }' >"$tmp/regions.$input"
done
Expect "pairs over two regions" "$(tr '\n' ' ' <"$tmp/regions.two")" "a 92 92 b 92 92 "
Expect "pairs over two regions and the rest" "$(tr '\n' ' ' <"$tmp/regions.three")" "a 156 156 b 156 156 (rest) 156 156 "

# The regions refused, each with its line, before any trial.
while IFS='|' read -r what regions pattern; do
	Refused "$what" 2 "^noisyline-trials: --regions$pattern" "$t" --flips 1 --regions "$regions" -i "$tmp/small" -- true
done <<'EOF'
not an item|a:0-x|: 'a:0-x' is not NAME:START-END
empty|a:5-5|: 'a:5-5' is empty
overlap|a:0-10,b:9-12|: 'a' and 'b' overlap
twice|a:0-1,a:2-3|: the name 'a' is given twice
past the end|a:0-41|: 'a' ends at 41, past the input's 40 bytes
no file|nowhere| 'nowhere': no NAME:START-END in it, and it cannot be read as a file
EOF
printf '# pages\nhead:0-10\n\n  body:10-40, \n' >"$tmp/regions.txt"
"$t" --flips 1 -n 320 -f tsv --regions "$tmp/regions.txt" -i "$tmp/small" -- true | awk -F '\t' '/^(head|body)\t/ { print $1, $4 }' >"$tmp/got"
Expect "regions from a file" "$(tr '\n' ' ' <"$tmp/got")" "head 80 body 240 "

# The verdict from the output: a line that matches is detected, though the
# check exited 0; none that matches leaves it passed; with -e a detected
# trial is not compared (it would be silent).  The log says the pattern,
# and a merge judges by it.
says='if cmp -s "$1" "$2"; then echo ok; else echo "not ok"; fi'
while IFS='|' read -r what pattern options want; do
	"$t" --flips 1 -n 20 -f tsv $options --detected-if "$pattern" -l "$tmp/says.log" -i "$tmp/small" -- \
		sh -c "$says" sh {} "$tmp/small" >"$tmp/table"
	Expect "$what: the outcomes" "$(Trials "$tmp/says.log" | tail -n +2 | cut -f 5,7 | sort | uniq -c | tr -s ' \t\n' '   ')" "$want"
	Expect "$what: the merge" "$("$t" -f tsv --merge "$tmp/says.log")" "$(cat "$tmp/table")"
done <<EOF
matched|^not ok$|| 20 0 detected 
no match|^damaged$|| 20 0 passed 
any line, with -e|.|-e $tmp/small| 20 0 detected 
EOF
Expect "the pattern in the log" "$(grep '^# detected-if' "$tmp/says.log")" $'# detected-if\t.'
# The lines are searched as they come: one written in pieces, a last one
# with no line feed, one after megabytes of a line with none; two lines
# are not one.
while IFS='%' read -r what check want; do
	"$t" --flips 1 -n 2 --detected-if '^not ok$' -l "$tmp/pieces.log" -i "$tmp/small" -- sh -c "$check" >/dev/null
	Expect "lines as they come: $what" "$(Trials "$tmp/pieces.log" | tail -n +2 | cut -f 7 | sort -u)" "$want"
done <<'EOF'
a line in two writes%printf 'not '; sleep 0.2; echo ok%detected
a last line with no line feed%printf 'not ok'%detected
after 3 MB of one line%head -c 3000000 /dev/zero | tr '\0' x; echo; echo 'not ok' >&2%detected
two lines%echo not; echo ok%passed
EOF
"$t" --flips 1 -n 20 -e "$tmp/small" -l "$tmp/cat.log" -i "$tmp/small" -- sh -c 'cat "$1"; echo damaged >&2' sh {} >/dev/null
"$t" --flips 1 -n 20 -e "$tmp/small" --detected-if '^damaged$' -l "$tmp/caterr.log" -i "$tmp/small" -- \
	sh -c 'cat "$1"; cmp -s "$1" "$2" || echo damaged >&2' sh {} "$tmp/small" >/dev/null
Expect "with -e: without the pattern" "$(Trials "$tmp/cat.log" | tail -n +2 | cut -f 7 | sort -u)" silent
Expect "with -e: a matched line" "$(Trials "$tmp/caterr.log" | tail -n +2 | cut -f 7 | sort -u)" detected
grep -v '^# detected-if' "$tmp/caterr.log" >"$tmp/nopattern.log"
Refused "a detected trial of status 0 without the pattern" 2 \
	"^noisyline-trials: '.*nopattern.log': trial 0 of 1 flip is detected, but a check that ended with status 0 in a run with -e is silent$" \
	"$t" --merge "$tmp/nopattern.log"
sed 's/^# detected-if\t.*/# detected-if\tx/' "$tmp/caterr.log" >"$tmp/other.log"
Refused "logs of two patterns" 2 "^noisyline-trials: '.*other.log' was made with another detected-if than" \
	"$t" --merge "$tmp/caterr.log" "$tmp/other.log"
Refused "a pattern that does not compile" 2 "^noisyline-trials: --detected-if '\(': " \
	"$t" --flips 1 --detected-if '(' -i "$tmp/small" -- true

# The map of a merge of shards is the map of one run, byte for byte.
for rows in "--flips 1,2 -n 50" "-r 0.01,0.1 -n 20"; do
	"$t" $rows --map "$tmp/one.map" --regions a:0-8,b:20-40 -i "$tmp/small" -- sh -c "$first" sh {} >"$tmp/one.table"
	for k in 0 1 2; do
		"$t" $rows --shard $k/3 -l "$tmp/shard$k.log" -i "$tmp/small" -- sh -c "$first" sh {}
	done
	"$t" --map "$tmp/merged.map" --regions a:0-8,b:20-40 --merge "$tmp/shard2.log" "$tmp/shard0.log" "$tmp/shard1.log" \
		>"$tmp/merged.table"
	cmp -s "$tmp/one.map" "$tmp/merged.map" || Fail "$rows: the merged map is not the one run's"
	Expect "$rows: the merged tables" "$(cat "$tmp/merged.table")" "$(cat "$tmp/one.table")"
done

# The map drawn: the bins said, the regions marked.
if type gnuplot >/dev/null 2>&1; then
	"$t" --flips 1 --map-plot "$tmp/map.svg" --regions first:0-1 -i "$tmp/small" -- sh -c "$first" sh {} >/dev/null
	grep -q 'each bit' "$tmp/map.svg" && grep -q '>first<' "$tmp/map.svg" || Fail "the map's plot: $(head -c 300 "$tmp/map.svg")"
	"$t" --flips 1 -n 100 --map-plot "$tmp/map.svg" -i "$tmp/plain" -- true >/dev/null
	grep -q 'bins of 5 bytes' "$tmp/map.svg" || Fail "the map's plot of $(wc -c <"$tmp/plain") bytes: not in bins of 5 bytes"
fi

# A format's pages: a 3-page SQLite database (1 KiB pages: the header and
# schema, the table, the index), whose integrity check exits 0 when it
# reports damage.  --detected-if with no wrapper gives the wrapper's table;
# the map summed by page is the table of the pages as regions.
if type sqlite3 >/dev/null 2>&1; then
	sqlite3 "$tmp/db" "PRAGMA page_size=1024; CREATE TABLE t(a, b); CREATE INDEX i ON t(a);
		INSERT INTO t VALUES (1, 'one'), (2, 'two'), (3, 'three'), (4, 'four'), (5, 'five');"
	Expect "the database's size" "$(wc -c <"$tmp/db")" 3072
	printf '#!/bin/sh\ntest "$(sqlite3 "$1" "PRAGMA integrity_check" 2>&1)" = ok\n' >"$tmp/ok.sh"
	pages=page1:0-1024,page2:1024-2048,page3:2048-3072
	"$t" --flips 1 -n 400 -j 4 -f tsv -i "$tmp/db" -- sh "$tmp/ok.sh" {} >"$tmp/wrapped"
	"$t" --flips 1 -n 400 -j 4 -f tsv --detected-if '^(.?|[^o].*|o[^k].*|ok..*)$' --regions "$pages" --map "$tmp/db.map" \
		-i "$tmp/db" -- sqlite3 {} 'PRAGMA integrity_check' >"$tmp/searched"
	Expect "SQLite: the pattern's table is the wrapper's" "$(sed '/^$/,$d' "$tmp/searched")" "$(cat "$tmp/wrapped")"
	Expect "SQLite: some flips detected, some passed" \
		"$(awk -F '\t' 'NR == 2 { print ($6 > 0 && $10 > 0) }' "$tmp/wrapped")" 1
	Expect "SQLite: the map by page is the table of the pages" \
		"$(awk -F '\t' 'NR > 1 { p = int($1 / 1024); for (c = 3; c <= 6; c++) n[p, c] += $c }
			END { for (p = 0; p < 3; p++) print "page" p + 1, n[p, 3], n[p, 4], n[p, 5], n[p, 6] }' "$tmp/db.map")" \
		"$(awk -F '\t' '/^page/ { print $1, $4, $5, $6, $7 }' "$tmp/searched")"
fi

# A kept directory moved with its input replays from there; moved alone,
# it replays the input given; another input is refused.
if Native "the replays of a moved directory"; then
	mkdir -p "$tmp/study/data"
	cp "$tmp/small" "$tmp/study/data/in"
	(cd "$tmp/study" && "$t" --flips 1 -n 3 --detected-if '^not ok$' -k keep -K detected -i data/in -- \
		sh -c "$says" sh {} "$tmp/small" >/dev/null)
	mv "$tmp/study" "$tmp/moved"
	sh "$tmp/moved/keep/flips1-2.replay" >"$tmp/replay.out" 2>"$tmp/replay.err"
	Expect "moved with its input: status, output, errors" "$? $(cat "$tmp/replay.out" "$tmp/replay.err")" \
		"1 not ok
$tmp/moved/keep/flips1-2.replay: the study ran in $tmp/study, which is not here: the check runs in $PWD
$tmp/moved/keep/flips1-2.replay: a line the check wrote matches --detected-if: detected"
	mv "$tmp/moved/keep" "$tmp/alone"
	(cd "$tmp" && sh alone/flips1-1.replay "$tmp/small" >/dev/null 2>&1)
	Expect "moved alone, the input given" $? 1
	sh "$tmp/alone/flips1-1.replay" "$tmp/three" >/dev/null 2>"$tmp/replay.err"
	Expect "another input: status" $? 125
	Expect "another input: said" "$(cat "$tmp/replay.err")" \
		"$tmp/alone/flips1-1.replay: no input with the study's SHA-256 $(sha256sum <"$tmp/small" | cut -d ' ' -f 1) (looked at: $tmp/three)"
	sh "$tmp/alone/flips1-1.replay" >/dev/null 2>"$tmp/replay.err"
	Expect "moved alone, no input: status" $? 125
fi
Finish

#!/usr/bin/env bash
# noisyline-trials prints what it printed before it was rewritten, to the
# byte: the logs of a few fixed runs recorded then, in trials_golden/, merge
# into the tables, counts and predictions recorded with them.  Those runs
# gave trial i the seed (base + i) mod 65536 itself, and their logs say so
# by having no seeding line.  The same runs of this version, whose seeds
# come through the mixer, print what trials_golden/mixed/ recorded, and
# their logs merge into their tables.
#   trials_golden_test.sh NOISYLINE_TRIALS NOISYLINE
. "$(dirname "$0")/trials_lib.sh"
golden=$(cd "$(dirname "$0")/trials_golden" && pwd)
cd "$tmp" || exit 1
seq 1 700 >plain  # the input the recordings were made with, by its name
head -c 200 plain >expected

# Two studies, each in text and tab-separated form: one with a check that
# reads standard input, one with {}, -e, every outcome but timeout, a base
# that wraps past 65535, and -F.
check='cmp -s -n 100 "$1" "$0" || exit 1; cmp -s -n 150 "$1" "$0" || kill -KILL $$; head -c 200 "$1"'
table_one=(-c -P 1e-9,1e-6,0.0003)
table_two=(-c -F silent,killed -P 1e-7,0.001)
one=(-n 40 -r 0,0.0001,0.001,0.003 "${table_one[@]}")
two=(-n 30 -b 65530 -r 0.001,0.01,0.03 -e expected "${table_two[@]}")
while read -r name format log; do
	case $name in one) study=("${one[@]}" -i plain -- cmp -s -n 300 - plain) ;;
	two) study=("${two[@]}" -i plain -- sh -c "$check" plain {}) ;;
	esac
	logged=()
	[ "$log" = - ] || logged=(-l "$log")
	"$trials" -f "$format" "${logged[@]}" "${study[@]}" >"$name.$format" 2>err
	Expect "$name, $format: status and errors" "$? $(cat err)" "0 "
	cmp -s "$name.$format" "$golden/mixed/$name.$format" ||
		Fail "$name, $format: the table differs from the recording: $(diff "$golden/mixed/$name.$format" "$name.$format")"
	if [ "$log" != - ]; then
		Expect "$name: the log, but for the seconds" "$(cut -f 1-7 "$log")" "$(cut -f 1-7 "$golden/mixed/$log")"
	fi
done <<'EOF2'
one text one.log
one tsv -
two text two.log
two tsv -
EOF2

# The default rates.
"$trials" -n 3 -i plain -- true >defaults.text
cmp -s defaults.text "$golden/mixed/defaults.text" || Fail "default rates: $(diff "$golden/mixed/defaults.text" defaults.text)"

# The logs recorded before the rewrite, and those of this version, merge
# into the tables recorded with them.
for run in "one ${table_one[*]}" "two ${table_two[*]}"; do
	read -r name options <<<"$run"
	for recorded in "$golden" "$golden/mixed"; do
		for format in text tsv; do
			# shellcheck disable=SC2086  # the options are split on purpose
			"$trials" -f "$format" $options --merge "$recorded/$name.log" >merged 2>err
			Expect "$name: merging $recorded/$name.log" "$? $(cat err)" "0 "
			cmp -s merged "$recorded/$name.$format" ||
				Fail "$name: $recorded/$name.log merges into: $(diff "$recorded/$name.$format" merged)"
		done
	done
done
cd / || exit 1
Finish

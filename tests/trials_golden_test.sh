#!/usr/bin/env bash
# noisyline-trials prints what it printed before it was rewritten, to the
# byte: the tables, counts, predictions and logs of a few fixed runs were
# recorded then, in trials_golden/, and the logs recorded then still merge
# into the same tables.
#   trials_golden_test.sh NOISYLINE_TRIALS NOISYLINE
. "$(dirname "$0")/trials_lib.sh"
golden=$(dirname "$0")/trials_golden
cd "$tmp" || exit 1
seq 1 700 >plain  # the input the recordings were made with, by its name
head -c 200 plain >expected

# Two studies, each in text and tab-separated form: one with a check that
# reads standard input, one with {}, -e, every outcome but timeout, a base
# that wraps past 65535, and -F.
check='cmp -s -n 100 "$1" "$0" || exit 1; cmp -s -n 150 "$1" "$0" || kill -KILL $$; head -c 200 "$1"'
one=(-n 40 -r 0,0.0001,0.001,0.003 -c -P 1e-9,1e-6,0.0003)
two=(-n 30 -b 65530 -r 0.001,0.01,0.03 -e expected -c -F silent,killed -P 1e-7,0.001)
while read -r name format log; do
	case $name in one) study=("${one[@]}" -i plain -- cmp -s -n 300 - plain) ;;
	two) study=("${two[@]}" -i plain -- sh -c "$check" plain {}) ;;
	esac
	logged=()
	[ "$log" = - ] || logged=(-l "$log")
	"$trials" -f "$format" "${logged[@]}" "${study[@]}" >"$name.$format" 2>err
	Expect "$name, $format: status and errors" "$? $(cat err)" "0 "
	cmp -s "$name.$format" "$golden/$name.$format" ||
		Fail "$name, $format: the table differs from the recording: $(diff "$golden/$name.$format" "$name.$format")"
	if [ "$log" != - ]; then
		Expect "$name: the log, but for the seconds" "$(cut -f 1-7 "$log")" "$(cut -f 1-7 "$golden/$log")"
	fi
done <<'EOF2'
one text one.log
one tsv -
two text two.log
two tsv -
EOF2

# The default rates.
"$trials" -n 3 -i plain -- true >defaults.text
cmp -s defaults.text "$golden/defaults.text" || Fail "default rates: $(diff "$golden/defaults.text" defaults.text)"

# The recorded logs merge into the recorded tables.
for run in "one -c -P 1e-9,1e-6,0.0003" "two -c -F silent,killed -P 1e-7,0.001"; do
	read -r name options <<<"$run"
	# shellcheck disable=SC2086  # the options are split on purpose
	"$trials" $options --merge "$golden/$name.log" >merged 2>err
	Expect "$name: merging the recorded log" "$? $(cat err)" "0 "
	cmp -s merged "$golden/$name.text" || Fail "$name: the recorded log merges into: $(cat merged)"
done
cd / || exit 1
Finish

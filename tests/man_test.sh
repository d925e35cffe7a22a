#!/usr/bin/env bash
# The manual page lints clean, and every line the program can write on
# standard error is in its DIAGNOSTICS, as the program writes it.
# Exits 77 (skipped) where groff is missing.
#   man_test.sh PAGE MESSAGES_CPP COUNT
# COUNT is how many formats messages.cpp holds: finding fewer fails.
set -u
page=$1
source=$2
expected=$3
failed=0
command -v groff >/dev/null || { echo "skipped: no groff here"; exit 77; }
diagnostics=$(mktemp)
trap 'rm -f "$diagnostics"' EXIT

warnings=$(groff -man -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
	printf 'groff warns about %s:\n%s\n' "$page" "$warnings"
	failed=1
fi

# Wide enough that no diagnostic wraps; blanks at either end of a line dropped.
text=$(groff -man -Tascii -P-cbou -rLL=1000n "$page" 2>/dev/null | sed 's/^ *//; s/ *$//')

# Every line the program writes is formatted in messages.cpp from a string
# literal: a pattern in which the placeholders match anything.
grep -ohE '"[^"]*%[sdf][^"]*\\n"' "$source" | sed 's/^"//; s/\\n"$//' | sort -u >"$diagnostics"
checked=0
while IFS= read -r format; do
	pattern=$(printf '%s' "$format" | sed 's/ *$//; s/[][\.*^$()+?{}|]/\\&/g; s/%[sdf]/.+/g')
	if ! grep -qE "^$pattern\$" <<<"$text"; then
		echo "not in $page: \"$format\""
		failed=1
	fi
	checked=$((checked + 1))
done <"$diagnostics"

# A format that stopped being a literal here (wrapped, renamed, moved)
# would otherwise go unchecked.
if [ "$checked" -lt "$expected" ]; then
	echo "found $checked formats in $source, not the $expected expected"
	failed=1
fi
[ "$failed" -eq 0 ] && echo "$page: lints clean and documents all $checked diagnostics"
exit "$failed"

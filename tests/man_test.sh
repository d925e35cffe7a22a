#!/usr/bin/env bash
# The manual page lints clean, and every line the program can write on
# standard error is in its DIAGNOSTICS, as the program writes it.
# Exits 77 (skipped) where groff is missing.
#   man_test.sh PAGE MESSAGES_H MESSAGES_CPP
set -u
page=$1
header=$2
source=$3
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

# Every line the program writes is formatted in messages.cpp, one Say...
# function a line, each with its format as a string literal: a pattern in
# which the placeholders match anything.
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

# A format that is not a literal here (wrapped, renamed, moved) is not
# checked; it shows as a Say function without its format.
expected=$(grep -cE '^void Say[A-Za-z]*\(' "$header")
if [ "$expected" -eq 0 ] || [ "$checked" -lt "$expected" ]; then
	echo "found $checked formats in $source for the $expected Say functions of $header"
	failed=1
fi
[ "$failed" -eq 0 ] && echo "$page: lints clean and documents all $checked diagnostics"
exit "$failed"

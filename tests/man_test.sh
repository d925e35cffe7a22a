#!/usr/bin/env bash
# The manual page lints clean, and every line the program can write on
# standard error is in its DIAGNOSTICS, as the program writes it.
# Exits 77 (skipped) where groff is missing.
#   man_test.sh PAGE MESSAGES_CPP COUNT
# COUNT is how many formats messages.cpp holds: finding fewer fails.
. "$(dirname "$0")/lib.sh"
page=$1
source=$2
expected=$3
Needs groff

Expect "groff's warnings about $page" "$(groff -man -ww -z "$page" 2>&1)" ""

# Wide enough that no diagnostic wraps; blanks at either end of a line dropped.
text=$(groff -man -Tascii -P-cbou -rLL=1000n "$page" 2>/dev/null | sed 's/^ *//; s/ *$//')

# Every line the program writes is formatted in messages.cpp from a string
# literal: a pattern in which the placeholders match anything.
grep -ohE '"[^"]*%[sdf][^"]*\\n"' "$source" | sed 's/^"//; s/\\n"$//' | sort -u >"$tmp/formats"
checked=0
while IFS= read -r format; do
	pattern=$(Literal "$format" | sed 's/ *$//; s/%[sdf]/.+/g')
	grep -qE "^$pattern\$" <<<"$text" || Fail "not in $page: \"$format\""
	checked=$((checked + 1))
done <"$tmp/formats"

# A format that stopped being a literal here (wrapped, renamed, moved)
# would otherwise go unchecked.
[ "$checked" -ge "$expected" ] || Fail "found $checked formats in $source, not the $expected expected"
Finish "$page: lints clean and documents all $checked diagnostics"

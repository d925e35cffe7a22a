#!/usr/bin/env bash
# The manual page lints clean, and every line the program can write on
# standard error is in its DIAGNOSTICS, as the program writes it.
# Exits 77 (skipped) where groff is missing.
#   man_test.sh PAGE SOURCE...
set -u
page=$1
shift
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

# Every printf format that writes a whole line, and every message given to
# SayFailure, as a pattern in which the placeholders match anything.
{
	grep -ohE '"[^"]*%[sdf][^"]*\\n"' "$@" | sed 's/^"//; s/\\n"$//'
	grep -ohE 'SayFailure\(&diagnostics, "[^"]*"' "$@" | sed 's/^SayFailure(&diagnostics, "/%s: /; s/"$/: %s/'
} | sort -u >"$diagnostics"
checked=0
while IFS= read -r format; do
	pattern=$(printf '%s' "$format" | sed 's/ *$//; s/[][\.*^$()+?{}|]/\\&/g; s/%[sdf]/.+/g')
	if ! grep -qE "^$pattern\$" <<<"$text"; then
		echo "not in $page: \"$format\""
		failed=1
	fi
	checked=$((checked + 1))
done <"$diagnostics"

if [ "$checked" -eq 0 ]; then
	echo "found no diagnostics in $*"
	failed=1
fi
[ "$failed" -eq 0 ] && echo "$page: lints clean and documents all $checked diagnostics"
exit "$failed"

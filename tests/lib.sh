# What the shell tests share; each sources it first:
#   . "$(dirname "$0")/lib.sh"
# Sets tmp, a directory of the test's own that is removed at exit, and
# failed, which Fail sets to 1.  A test checks on after a failure and ends
# with Finish, or with Skip where it cannot run here.
set -u
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0

# Fail MESSAGE...: says what went wrong; the test goes on, and fails.
Fail() {
	echo "FAIL: $*"
	failed=1
}

# Expect WHAT GOT WANTED
Expect() {
	[ "$2" = "$3" ] || Fail "$1: got '$2', wanted '$3'"
}

# Literal TEXT: TEXT as an extended regular expression that matches it.
Literal() {
	printf '%s' "$1" | sed 's/[][\.*^$()+?{}|]/\\&/g'
}

# Refused WHAT STATUS PATTERN COMMAND [ARGUMENT...]: the command refuses to
# run: it ends with STATUS, writes nothing on standard output and one line
# on standard error, which the extended regular expression PATTERN matches.
# The command runs in a subshell; its standard error is left in
# $tmp/refused.err.
Refused() {
	local what=$1 status=$2 pattern=$3 out got
	shift 3
	out=$("$@" 2>"$tmp/refused.err") && got=0 || got=$?
	Expect "$what: status" "$got" "$status"
	Expect "$what: standard output" "$out" ""
	[ "$(wc -l <"$tmp/refused.err")" -eq 1 ] && grep -qE -- "$pattern" "$tmp/refused.err" ||
		Fail "$what: wrote '$(cat "$tmp/refused.err")', not one line that matches '$pattern'"
}

# WaitUntil COMMAND [ARGUMENT...]: runs the command every 50 ms until it
# succeeds, for at most 5 s; its status is the command's last.  For a test
# that must wait until a process it signals is where it should be.
WaitUntil() {
	for _ in $(seq 100); do
		"$@" && return 0
		sleep 0.05
	done
	"$@"
}

# Skip REASON: ends the test as skipped (status 77, which CTest shows as
# such), unless a check has failed already.
Skip() {
	echo "skipped: $*"
	[ "$failed" -eq 0 ] || { echo "FAIL: and checks failed before"; exit 1; }
	exit 77
}

# Needs COMMAND...: skips the test unless every command is there.
Needs() {
	local command
	for command; do
		command -v "$command" >/dev/null || Skip "no $command here"
	done
}

# Finish [SUMMARY]: ends the test, failed if a check failed; when none did,
# says SUMMARY (by default, that every check passed).
Finish() {
	[ "$failed" -eq 0 ] && echo "${1:-$(basename "$0"): all checks passed}"
	exit "$failed"
}

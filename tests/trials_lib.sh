# Sourced by the trials_*_test.sh scripts:
#   SCRIPT NOISYLINE_TRIALS NOISYLINE
# Sets trials, noisyline, tmp (removed at exit, and the temporary directory
# of every run, which must be empty again at the end), plain (2.6 KB of
# text) and the functions below.
set -u
trials=$1
noisyline=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/t"
export TMPDIR=$tmp/t
export PATH="$(dirname "$noisyline"):$PATH"
failed=0
Fail() { echo "FAIL: $*"; failed=1; }
# Under an emulator (a cross build, NOISYLINE_EMULATED set) the programs
# are wrappers that run it, and what needs the program itself is left out:
# Native WHAT says so and fails there.
Native() {
	[ -z "${NOISYLINE_EMULATED:-}" ] && return 0
	echo "under the emulator: $1 is not checked"
	return 1
}
Expect() {  # what, got, wanted
	[ "$2" = "$3" ] || Fail "$1: got '$2', wanted '$3'"
}
seq 1 700 >"$tmp/plain"

# Column NAME of the tab-separated table row for RATE.
Column() {  # table, rate, name
	awk -F '\t' -v rate="$2" -v name="$3" '
		NR == 1 { for (i = 1; i <= NF; i++) if ($i == name) c = i }
		NR > 1 && $1 == rate && c { print $c }' <<<"$1"
}

# The log's trial lines, without the seconds.
Trials() { grep -v '^#' "$1" | cut -f 1-7; }

# Ends the script: nothing left in the temporary directory of the runs.
Finish() {
	local left
	left=$(ls -A "$TMPDIR")
	[ -z "$left" ] || Fail "left in TMPDIR: $left"
	[ "$failed" -eq 0 ] && echo "$(basename "$0"): all checks passed"
	exit "$failed"
}

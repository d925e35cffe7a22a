# Sourced by the trials_*_test.sh scripts, after tests/lib.sh:
#   SCRIPT NOISYLINE_TRIALS NOISYLINE
# Sets trials, noisyline, TMPDIR (the temporary directory of every run,
# which must be empty again at the end), plain (2.6 KB of text) and the
# functions below.
. "$(dirname "$0")/lib.sh"
trials=$1
noisyline=$2
mkdir "$tmp/t"
export TMPDIR=$tmp/t
export PATH="$(dirname "$noisyline"):$PATH"
seq 1 700 >"$tmp/plain"

# Under an emulator (a cross build, NOISYLINE_EMULATED set) the programs
# are wrappers that run it, and what needs the program itself is left out:
# Native WHAT says so and fails there.
Native() {
	[ -z "${NOISYLINE_EMULATED:-}" ] && return 0
	echo "under the emulator: $1 is not checked"
	return 1
}

# Seed N: the seed of noisyline that trial i of a rate runs with, for
# N = (base + i) mod 65536, by the manual's mixer (modulo 65536 throughout).
Seed() {
	local x=$((($1 + 40503) % 65536))
	x=$((((x ^ (x >> 8)) * 34997) % 65536))
	x=$((((x ^ (x >> 7)) * 56109) % 65536))
	x=$((((x ^ (x >> 9)) * 11821) % 65536))
	echo $((x ^ (x >> 8)))
}

# Column NAME of the tab-separated table row for RATE.
Column() {  # table, rate, name
	awk -F '\t' -v rate="$2" -v name="$3" '
		NR == 1 { for (i = 1; i <= NF; i++) if ($i == name) c = i }
		NR > 1 && $1 == rate && c { print $c }' <<<"$1"
}

# The log's trial lines, without the seconds.
Trials() { grep -v '^#' "$1" | cut -f 1-7; }

# At the end: nothing left in the temporary directory of the runs.
LeftNothing() {
	local left
	left=$(ls -A "$TMPDIR")
	[ -z "$left" ] || Fail "left in TMPDIR: $left"
}
finishChecks+=(LeftNothing)

# Refusals before the first trial: each line of standard input is
# WHAT|PATTERN|ARGUMENTS, the arguments given before -i INPUT and a check
# that leaves a file; the run refuses with one line that PATTERN matches
# after "noisyline-trials: ", and no check runs.
RefusedBeforeTrials() {  # input
	local input=$1 what pattern args ran=(sh -c ': >"$0"' "$tmp/ran")
	while IFS='|' read -r what pattern args; do
		eval "set -- $args"
		rm -f "$tmp/ran"
		Refused "$what" 2 "^noisyline-trials: $pattern\$" "$trials" "$@" -i "$input" -- "${ran[@]}"
		[ ! -e "$tmp/ran" ] || Fail "$what: a check ran"
	done
}

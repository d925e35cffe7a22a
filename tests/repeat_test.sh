#!/usr/bin/env bash
# A run is repeated by giving it the same seed: NOISYLINE_SEED values that
# agree modulo 65536 give byte-identical standard output and standard error,
# and any others give other errors.  The pair 32768 apart differs only in
# bit 15 of the seed, which a mask narrower than 16 bits would drop.
# With --clock: NOISYLINE_SEED=N is the run of a clock stopped at second N
# by libfaketime (exits 77, skipped, where faketime is missing).
#   repeat_test.sh [--clock] PROGRAM [EMULATOR...]
. "$(dirname "$0")/lib.sh"
clock=false
if [ "${1:-}" = --clock ]; then
	clock=true
	shift
fi
program=$1
shift
emulator=("$@")

# Several full blocks and a partial one.
seq 1 1200 >"$tmp/in"
size=$(wc -c <"$tmp/in")

# Run HOW VALUE NAME: the program with the seed VALUE, or under a clock
# stopped at second VALUE, into $tmp/NAME.out and $tmp/NAME.err.
Run()
{
	local how=$1 value=$2 run=$tmp/$3 status
	if [ "$how" = seed ]; then
		NOISYLINE_SEED=$value "${emulator[@]}" "$program" -p 0.01 <"$tmp/in" >"$run.out" 2>"$run.err"
	else
		# The library preloaded as the faketime command does it; a timestamp
		# read with the format %s stops the clock, where "@N" lets it run on.
		LD_PRELOAD='/usr/$LIB/faketime/libfaketime.so.1' FAKETIME_FMT=%s FAKETIME=$value \
			ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
			"${emulator[@]}" "$program" -p 0.01 <"$tmp/in" >"$run.out" 2>"$run.err"
	fi
	status=$?
	Expect "$how $value: status and bytes out" "$status $(wc -c <"$run.out")" "0 $size"
	[ "$status" -eq 0 ] || cat "$run.err"
}

# Compare WHAT EXPECTED NAME NAME: whether two runs gave the same.
Compare()
{
	local got
	if cmp -s "$tmp/$3.out" "$tmp/$4.out" && cmp -s "$tmp/$3.err" "$tmp/$4.err"; then
		got=same
	elif cmp -s "$tmp/$3.out" "$tmp/$4.out"; then
		got="the same output but other reports"
	else
		got=differ
	fi
	Expect "$1" "$got" "$2"
}

if $clock; then
	Needs faketime
	for instant in 5 1767225600; do
		Run seed "$instant" a
		Run clock "$instant" b
		grep -q 'cannot be preloaded' "$tmp/b.err" && Skip "faketime's library does not load into $program"
		Compare "NOISYLINE_SEED=$instant and the clock at $instant" same a b
	done
	Finish
fi

# Two seeds, whether the two runs must be the same, and why.
while read -r first second expect why; do
	Run seed "$first" a
	Run seed "$second" b
	Compare "$first and $second ($why)" "$expect" a b
done <<'EOF_CASES'
5 5 same the same seed
5 65541 same 65536 apart
1767225600 1767225600 same the same seed, a clock reading in 2026
1767225600 1767291136 same 65536 apart
5 6 differ neighbouring seeds
1767225600 1767225601 differ neighbouring seeds
65535 65536 differ neighbouring seeds across the wrap
5 32773 differ 32768 apart, bit 15 of the seed
1767225600 1767258368 differ 32768 apart, bit 15 of the seed
EOF_CASES
Finish

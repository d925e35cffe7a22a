#!/usr/bin/env bash
# A run is repeated by starting it at the same instant under faketime: the
# seed is the clock's seconds modulo 65536, so instants that agree modulo
# 65536 give byte-identical standard output and standard error, and any
# others give other errors.  The pair 32768 s apart differs only in bit 15
# of the seed, which a mask narrower than 16 bits would drop.
#   repeat_test.sh PROGRAM [EMULATOR...]
# Exits 77 (skipped) when faketime is missing, or when its preload library
# cannot be loaded into the program (another architecture's build).
set -u
program=$1
shift
emulator=("$@")

if ! command -v faketime >/dev/null; then
	echo "faketime is not installed; skipped"
	exit 77
fi
# libfaketime is preloaded; an ASan runtime then no longer comes first.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# Several full blocks and a partial one.
seq 1 1200 >"$dir/in"
size=$(wc -c <"$dir/in")

# Runs the program at the instant $1 (seconds since 1970) into $dir/$2.out
# and $dir/$2.err.
RunAt()
{
	local instant=$1 run=$dir/$2
	# faketime "@N" lets the clock run on from N plus the real clock's
	# fraction of a second, so now and then a run starts in N + 1; a
	# timestamp read with the format %s stops the clock at N.  The library
	# is preloaded as the faketime command does it, without the command's
	# shared semaphore, whose name a stale one left by a killed run can take.
	LD_PRELOAD='/usr/$LIB/faketime/libfaketime.so.1' FAKETIME_FMT=%s FAKETIME="$instant" \
		"${emulator[@]}" "$program" -p 0.01 <"$dir/in" >"$run.out" 2>"$run.err"
	local status=$?
	if grep -q 'cannot be preloaded' "$run.err"; then
		echo "faketime's library does not load into $program; skipped"
		cat "$run.err"
		exit 77
	fi
	if [ "$status" -ne 0 ] || [ "$(wc -c <"$run.out")" -ne "$size" ]; then
		echo "at @$instant: status $status, $(wc -c <"$run.out") of $size bytes out"
		cat "$run.err"
		exit 1
	fi
}

failed=0
# An instant, another one, whether the two runs must be the same, and why.
while read -r first second expect why; do
	RunAt "$first" a
	RunAt "$second" b
	if cmp -s "$dir/a.out" "$dir/b.out" && cmp -s "$dir/a.err" "$dir/b.err"; then
		got=same
	elif cmp -s "$dir/a.out" "$dir/b.out"; then
		got="the same output but other reports"
	else
		got=differ
	fi
	if [ "$got" = "$expect" ]; then
		echo "ok   @$first and @$second ($why): $got"
	else
		echo "FAIL @$first and @$second ($why): expected $expect, got $got"
		failed=1
	fi
done <<'EOF'
5 5 same the same instant
5 65541 same 65536 s apart
1767225600 1767225600 same the same instant, a date in 2026
1767225600 1767291136 same 65536 s apart
5 6 differ neighbouring instants
1767225600 1767225601 differ neighbouring instants
65535 65536 differ neighbouring instants across the wrap of the seed
5 32773 differ 32768 s apart, bit 15 of the seed
1767225600 1767258368 differ 32768 s apart, bit 15 of the seed
EOF
exit "$failed"

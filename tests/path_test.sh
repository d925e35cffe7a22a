#!/usr/bin/env bash
# NOISYLINE_KERNEL on the built program.  An unknown name and a path this
# CPU cannot run are refused with one line, status 1, input unread.  Every
# path that runs gives the plain loop's bytes and reports.  Under gdb, each
# forced run calls its own kernel, and a run with nothing forced calls the
# kernel of the last path that runs: the fastest.  Where the environment
# names the path this CPU must take (NOISYLINE_TEST_FASTEST, set by
# scripts/cross for an emulated CPU model), that is checked too.  Under an
# emulator (the words after the program) gdb is not used; exits 77
# (skipped) when gdb cannot run the program natively.
#   path_test.sh PROGRAM [EMULATOR...]
. "$(dirname "$0")/lib.sh"
program=$1
shift
emulator=("$@")
head -c 5000 /dev/urandom >"$tmp/input"

# Program NAME [SEED ARGUMENT...]: the program with NOISYLINE_KERNEL=NAME
# (and NOISYLINE_SEED=SEED, 1234, and the arguments, -p 0.1, when not
# given), reading descriptor 3.
Program() {
	local name=$1 seed=${2:-1234}
	shift $(($# < 2 ? $# : 2))
	[ $# -gt 0 ] || set -- -p 0.1
	NOISYLINE_KERNEL=$name NOISYLINE_SEED=$seed "${emulator[@]}" "$program" "$@" <&3
}

# IntoTheInput NAME [SEED ARGUMENT...]: Program, appending to its input;
# should that not be refused, it stops at 100 KiB.
IntoTheInput() (
	ulimit -f 100
	Program "$@" >>"$tmp/input"
)

# Run NAME [SEED ARGUMENT...]: Program on the input, into $tmp/out and
# $tmp/err, with $status.
Run() {
	exec 3<"$tmp/input"
	Program "$@" >"$tmp/out" 2>"$tmp/err"
	status=$?
	exec 3<&-
}

# Refuses WHAT LINE COMMAND NAME [SEED ARGUMENT...]: Program or IntoTheInput
# refuses with LINE and status 1, and reads nothing of the input.
Refuses() {
	local what=$1 line=$2
	shift 2
	exec 3<"$tmp/input"
	Refused "$what" 1 "^$(Literal "$line")\$" "$@"
	Expect "$what: bytes left of the input" "$(wc -c <&3)" 5000
	exec 3<&-
}

# The refusal of an unknown name lists the paths of this build.
Run AVX2
paths=$(sed -n 's/.*: the paths of this build are //p' "$tmp/err")
IFS=', ' read -r -a names <<<"$paths"
[ "${names[0]:-}" = plain ] || Fail "no list of paths beginning with plain in \"$(cat "$tmp/err")\""
unknown="the paths of this build are $paths"
for name in AVX2 bogus "plain " " plain" avx; do
	Refuses "NOISYLINE_KERNEL='$name'" "$program: invalid NOISYLINE_KERNEL '$name': $unknown" Program "$name"
done

# The usage rule and the refusals of the rate and of the seed come first;
# an input that is the output, after.
Refuses "NOISYLINE_KERNEL=bogus, three arguments" "Usage: $program [-p bit_error_rate] " Program bogus 1234 a b c
Refuses "NOISYLINE_KERNEL=bogus, -p 1e39" "$program: invalid bit error rate '1e39': the rate must be a finite number" \
	Program bogus 1234 -p 1e39
Refuses "NOISYLINE_KERNEL=bogus, NOISYLINE_SEED=x" "$program: invalid NOISYLINE_SEED 'x': the seed must be a whole number" \
	Program bogus x
Refuses "NOISYLINE_KERNEL=plain, the output appending to the input" "$program: input file is output file" \
	IntoTheInput plain
Refuses "NOISYLINE_KERNEL=bogus, the output appending to the input" "$program: invalid NOISYLINE_KERNEL 'bogus': $unknown" \
	IntoTheInput bogus

# What each path gives, against the plain loop's.
Run plain
cp "$tmp/out" "$tmp/plain.out"
cp "$tmp/err" "$tmp/plain.err"
Expect "NOISYLINE_KERNEL=plain: status" "$status" 0
runnable=()
for name in "${names[@]}" ""; do
	Run "$name"
	if [ "$status" -eq 1 ] && grep -q 'this CPU cannot run that path$' "$tmp/err"; then
		Refuses "NOISYLINE_KERNEL=$name" "$program: invalid NOISYLINE_KERNEL '$name': this CPU cannot run that path" \
			Program "$name"
		continue
	fi
	cmp -s "$tmp/out" "$tmp/plain.out" && cmp -s "$tmp/err" "$tmp/plain.err" && [ "$status" -eq 0 ] ||
		Fail "NOISYLINE_KERNEL='$name': status $status, or output or reports not the plain loop's"
	[ -z "$name" ] || runnable+=("$name")
done
fastest=${runnable[${#runnable[@]} - 1]}
echo "paths of this build: $paths; this CPU runs ${runnable[*]}"
if [ -n "${NOISYLINE_TEST_FASTEST:-}" ] && [ "$fastest" != "$NOISYLINE_TEST_FASTEST" ]; then
	Fail "the last path this CPU runs is $fastest, not $NOISYLINE_TEST_FASTEST"
fi

# Kernel NAME: the kernel function a run with NOISYLINE_KERNEL=NAME calls
# first, or "none".
Kernel() {
	local breaks=()
	for function in FlipPortable FlipSse2 FlipAvx2 FlipAvx512; do
		breaks+=(-ex "break noisyline::$function")
	done
	NOISYLINE_KERNEL=$1 NOISYLINE_SEED=1234 gdb -nx -batch "${breaks[@]}" \
		-ex "run -p 0.1 <'$tmp/input' >/dev/null 2>&1" -ex 'info symbol $pc' "$program" 2>&1 |
		sed -n 's/^noisyline::\(Flip[A-Za-z0-9]*\)(.* in section .*/\1/p' | grep . || echo none
}
if [ ${#emulator[@]} -gt 0 ]; then
	Finish "under an emulator: which kernel runs is not looked at"
fi
Needs gdb
gdb -nx -batch -ex "run </dev/null >/dev/null 2>&1" "$program" 2>&1 | grep -q '^\[Inferior 1 .* exited' ||
	Skip "gdb cannot run $program here"
declare -A kernel=([plain]=none [portable]=FlipPortable [sse2]=FlipSse2 [avx2]=FlipAvx2 [avx512]=FlipAvx512)
for name in "${runnable[@]}"; do
	[ "$(Kernel "$name")" = "${kernel[$name]}" ] ||
		Fail "NOISYLINE_KERNEL=$name calls $(Kernel "$name"), not ${kernel[$name]}"
done
[ "$(Kernel "")" = "${kernel[$fastest]}" ] ||
	Fail "with nothing forced the run calls $(Kernel ""), not ${kernel[$fastest]} of the fastest path, $fastest"
Finish

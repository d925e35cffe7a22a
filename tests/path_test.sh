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
set -u
program=$1
shift
emulator=("$@")
failed=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 5000 /dev/urandom >"$work/input"

Fail() {
	echo "$*"
	failed=1
}

# Run NAME [SEED ARGUMENT...]: the program with NOISYLINE_KERNEL=NAME (and
# NOISYLINE_SEED=SEED, 1234, and the arguments, -p 0.1, when not given) on
# the input, read through a descriptor of this shell's, into $work/out and
# $work/err, with $status and $unread (the bytes it left of the input).
Run() {
	local name=$1 seed=${2:-1234}
	shift $(($# < 2 ? $# : 2))
	[ $# -gt 0 ] || set -- -p 0.1
	exec 3<"$work/input"
	NOISYLINE_KERNEL=$name NOISYLINE_SEED=$seed "${emulator[@]}" "$program" "$@" <&3 \
		>"$work/out" 2>"$work/err"
	status=$?
	unread=$(wc -c <&3)
	exec 3<&-
}

# Refused NAME REASON: one line ending in REASON, status 1, nothing read.
Refused() {
	Run "$1"
	local tail=": invalid NOISYLINE_KERNEL '$1': $2"
	[ "$status" -eq 1 ] || Fail "NOISYLINE_KERNEL=$1: status $status, not 1"
	[ "$(wc -l <"$work/err")" -eq 1 ] && [[ $(cat "$work/err") == *"$tail" ]] ||
		Fail "NOISYLINE_KERNEL=$1: wrote \"$(cat "$work/err")\", not one line ending in \"$tail\""
	[ ! -s "$work/out" ] || Fail "NOISYLINE_KERNEL=$1: wrote on standard output"
	[ "$unread" -eq 5000 ] || Fail "NOISYLINE_KERNEL=$1: read $((5000 - unread)) bytes of the input"
}

# The refusal of an unknown name lists the paths of this build.
Run AVX2
paths=$(sed -n 's/.*: the paths of this build are //p' "$work/err")
IFS=', ' read -r -a names <<<"$paths"
[ "${names[0]:-}" = plain ] || Fail "no list of paths beginning with plain in \"$(cat "$work/err")\""
for name in AVX2 bogus "plain " " plain" avx; do
	Refused "$name" "the paths of this build are $paths"
done

# The usage rule and the refusals of the rate and of the seed come first.
for arguments in "1234 a b c" "1234 -p 1e39" "x -p 0.1"; do
	# shellcheck disable=SC2086  # split on purpose
	Run bogus $arguments
	[ "$status" -eq 1 ] && [ "$(wc -l <"$work/err")" -eq 1 ] && ! grep -q NOISYLINE_KERNEL "$work/err" ||
		Fail "NOISYLINE_KERNEL=bogus, seed and arguments $arguments: \"$(cat "$work/err")\", status $status"
done

# What each path gives, against the plain loop's.
Run plain
cp "$work/out" "$work/plain.out"
cp "$work/err" "$work/plain.err"
[ "$status" -eq 0 ] || Fail "NOISYLINE_KERNEL=plain: status $status"
runnable=()
for name in "${names[@]}" ""; do
	Run "$name"
	if [ "$status" -eq 1 ] && grep -q 'this CPU cannot run that path$' "$work/err"; then
		Refused "$name" "this CPU cannot run that path"
		continue
	fi
	cmp -s "$work/out" "$work/plain.out" && cmp -s "$work/err" "$work/plain.err" && [ "$status" -eq 0 ] ||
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
		-ex "run -p 0.1 <'$work/input' >/dev/null 2>&1" -ex 'info symbol $pc' "$program" 2>&1 |
		sed -n 's/^noisyline::\(Flip[A-Za-z0-9]*\)(.* in section .*/\1/p' | grep . || echo none
}
if [ ${#emulator[@]} -gt 0 ]; then
	echo "under an emulator: which kernel runs is not looked at"
	exit "$failed"
fi
if ! command -v gdb >/dev/null ||
	! gdb -nx -batch -ex "run </dev/null >/dev/null 2>&1" "$program" 2>&1 | grep -q '^\[Inferior 1 .* exited'; then
	echo "skipped: gdb cannot run $program here"
	exit 77
fi
declare -A kernel=([plain]=none [portable]=FlipPortable [sse2]=FlipSse2 [avx2]=FlipAvx2 [avx512]=FlipAvx512)
for name in "${runnable[@]}"; do
	[ "$(Kernel "$name")" = "${kernel[$name]}" ] ||
		Fail "NOISYLINE_KERNEL=$name calls $(Kernel "$name"), not ${kernel[$name]}"
done
[ "$(Kernel "")" = "${kernel[$fastest]}" ] ||
	Fail "with nothing forced the run calls $(Kernel ""), not ${kernel[$fastest]} of the fastest path, $fastest"
exit "$failed"

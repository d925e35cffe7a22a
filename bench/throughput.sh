#!/usr/bin/env bash
# End-to-end speed on random input.  noisyline against the lap floor (the
# relay itself with nothing to inject, a lap's reports in one write), the
# line floor (the same, one write per report line), the stdio floor (a
# stdio relay with fprintf reports, nothing injected), its own plain loop
# (NOISYLINE_KERNEL=plain), zzuf as a stdin filter and cat, in four
# set-ups; then start-up on empty and 100 KB inputs against a C program
# that does nothing.  The commands take turns, run after run; each gets the
# median of its runs, wall time and CPU time (user + system).  Last, peak
# resident memory on 1 GB.
#   RUNS=9 SMALL_RUNS=300 SIZE_MB=1024 bench/throughput.sh
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-9}
smallRuns=${SMALL_RUNS:-300}
sizeMb=${SIZE_MB:-1024}

bench/build-tree zzuf time util-linux

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c "${sizeMb}M" /dev/urandom >"$work/input"
head -c 100K /dev/urandom >"$work/small"
: >"$work/empty"
bin=build-bench/bench

names=(noisyline lap-floor line-floor stdio-floor zzuf cat)
commands=("build-bench/noisyline -p 0.001" "$bin/syscallfloor" "$bin/syscallfloor lines"
	"$bin/stdiofloor" "zzuf -r 0.001 -s 1" "cat")

# Prints a table: command, wall ms, CPU ms, MB/s and wall time / first row.
table() {
	awk -v mb="$1" 'NR == 1 { base = $2 }
		{ printf "| %-14s | %8.1f | %8.1f | %6.0f | %5.2f |\n", $1, $2 * 1000, $3 * 1000,
		  mb ? mb * 1.048576 / $2 : 0, $2 / base }'
}
header() {
	echo
	echo "$1"
	echo "| command | wall ms | CPU ms | MB/s | time / $2 |"
	echo "|---|---|---|---|---|"
}

# setup TITLE OUTPUT ERRORS WRAP: WRAP turns a command into the command run.
setup() {
	local title=$1 output=$2 errors=$3 wrap=$4 args=() i
	shift 4
	for i in "${!names[@]}"; do
		args+=("${names[i]}" "$(printf "$wrap" "${commands[i]}")")
	done
	args+=("$@")
	header "$title" noisyline
	"$bin/timeruns" "$runs" "$work/input" "$output" "$errors" "${args[@]}" | table "$sizeMb"
}

echo "$sizeMb MB of random input; medians of $runs interleaved runs on $(nproc) cores"
setup "stdout and stderr to /dev/null" /dev/null /dev/null '%s' \
	plain-loop "env NOISYLINE_KERNEL=plain build-bench/noisyline -p 0.001"
setup "stderr to a file" /dev/null "$work/errors" '%s'
setup "stdout into cat" /dev/null /dev/null '%s | cat'
setup "taskset -c 0,1, cat f | X | cat" /dev/null /dev/null "taskset -c 0,1 sh -c 'cat | %s | cat'"

for input in empty small; do
	header "start-up: $input input, medians of $smallRuns runs" nothing
	"$bin/timeruns" "$smallRuns" "$work/$input" /dev/null /dev/null nothing "$bin/nothing" \
		noisyline "build-bench/noisyline -p 0.001" lap-floor "$bin/syscallfloor" \
		stdio-floor "$bin/stdiofloor" | table 0
done

head -c 1G /dev/zero | /usr/bin/time -v -o "$work/rss" build-bench/noisyline -p 0.001 >/dev/null 2>&1
echo
echo "peak resident memory for 1 GB through a pipe: $(awk -F': ' '/Maximum resident/ { print $2 }' "$work/rss") KiB"

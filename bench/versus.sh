#!/usr/bin/env bash
# This tree against another revision, side by side: builds REVISION
# (default main) from `git archive` in a scratch tree, with its benchmarks,
# and this tree in build-bench/, then times the two in turn, run after run,
# and prints medians and new/old ratios:
#   - each injection path's ErrorizePacket at rate 0.001 on 1025- and
#     65536-byte blocks (a path the revision lacks is set against its
#     portable one, the path such a CPU took there);
#   - the whole program on SIZE_MB of random input at -p 0.001, both
#     streams to /dev/null, standard error to a file, standard output into
#     cat (bench/timeruns, wall time);
#   - start-up on empty input, the size of the program and its peak
#     resident memory for 1 GB through a pipe.
# The benchmark runs are short and many, so that the two builds' runs pair up
# closely on a machine whose speed drifts.
#   RUNS=9 ROUNDS=31 SIZE_MB=1024 bench/versus.sh [REVISION]
set -euo pipefail
cd "$(dirname "$0")/.."
revision=${1:-main}
runs=${RUNS:-9}
rounds=${ROUNDS:-31}
sizeMb=${SIZE_MB:-1024}

scripts/deps g++ cmake make libbenchmark-dev time util-linux
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/old"
git archive "$revision" | tar -x -C "$work/old"
for tree in . "$work/old"; do
	cmake -S "$tree" -B "$tree/build-bench" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
		-DNOISYLINE_BENCHMARKS=ON >/dev/null
	cmake --build "$tree/build-bench" -j "$(nproc)" >/dev/null
done
new=build-bench
old=$work/old/build-bench

# Median of the numbers on standard input.
median() {
	sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# Bench BUILD PATH BLOCK: the path's MiB/s in one run of BUILD's benchmark.
Bench() {
	taskset -c "${CPU:-1}" "$1/bench/errorize_bench" --benchmark_filter="^Errorize/$2/rate:0.001/$3\$" \
		--benchmark_min_time=0.05 --benchmark_format=csv 2>/dev/null |
		awk -F, '/^"Errorize/ { printf "%.1f\n", $6 / 1048576 }'
}

echo "$revision against this tree; medians of $rounds rounds taking turns"
echo
echo "| path | block | $revision MiB/s | this MiB/s | new/old |"
echo "|---|---|---|---|---|"
# The refusal of an unknown path lists the build's paths.
Paths() {
	{ NOISYLINE_KERNEL=? "$1/noisyline" </dev/null 2>&1 || true; } | sed -n 's/.*: the paths of this build are //p' | tr -d ,
}
oldPaths=$(Paths "$old")
newPaths=$(Paths "$new")
for path in $newPaths; do
	[ "$path" != plain ] || continue
	if ! NOISYLINE_KERNEL=$path "$new/noisyline" </dev/null >/dev/null 2>&1; then
		echo "| $path | this CPU cannot run it | | | |"
		continue
	fi
	oldPath=portable
	[[ " $oldPaths " != *" $path "* ]] || oldPath=$path
	for block in 1025 65536; do
		: >"$work/old.mib"
		: >"$work/new.mib"
		for _ in $(seq "$rounds"); do
			Bench "$old" "$oldPath" "$block" >>"$work/old.mib"
			Bench "$new" "$path" "$block" >>"$work/new.mib"
		done
		o=$(median <"$work/old.mib")
		n=$(median <"$work/new.mib")
		label=$path
		[ "$oldPath" = "$path" ] || label="$path (old: $oldPath)"
		awk -v p="$label" -v b="$block" -v o="$o" -v n="$n" \
			'BEGIN { printf "| %s | %d | %.0f | %.0f | %.2f |\n", p, b, o, n, n / o }'
	done
done

head -c "${sizeMb}M" /dev/urandom >"$work/input"
: >"$work/empty"
# Setup TITLE OUTPUT ERRORS WRAP: old and new in turn, RUNS times each.
Setup() {
	local title=$1 output=$2 errors=$3 wrap=$4
	"$new/bench/timeruns" "$runs" "$work/input" "$output" "$errors" \
		old "$(printf "$wrap" "$old/noisyline -p 0.001")" new "$(printf "$wrap" "$new/noisyline -p 0.001")" |
		awk -v t="$title" '{ wall[$1] = $2 } END {
			printf "| %s | %.1f | %.1f | %.2f |\n", t, wall["old"] * 1000, wall["new"] * 1000, wall["new"] / wall["old"] }'
}
echo
echo "$sizeMb MB of random input at -p 0.001; medians of $runs runs taking turns"
echo
echo "| set-up | $revision ms | this ms | new/old |"
echo "|---|---|---|---|"
Setup "stdout and stderr to /dev/null" /dev/null /dev/null '%s'
Setup "stderr to a file" /dev/null "$work/errors" '%s'
Setup "stdout into cat" /dev/null /dev/null '%s | cat'

echo
"$new/bench/timeruns" 1500 "$work/empty" /dev/null /dev/null nothing "$new/bench/nothing" \
	old "$old/noisyline -p 0.001" new "$new/noisyline -p 0.001" |
	awk '{ wall[$1] = $2 } END { printf "start-up on empty input, medians of 1500 runs: nothing %.3f ms, %s %.3f ms (%.2f), this %.3f ms (%.2f)\n",
		wall["nothing"] * 1000, "'"$revision"'", wall["old"] * 1000, wall["old"] / wall["nothing"], wall["new"] * 1000, wall["new"] / wall["nothing"] }'
for build in "$old" "$new"; do
	head -c 1G /dev/zero | /usr/bin/time -v -o "$work/rss" "$build/noisyline" -p 0.001 >/dev/null 2>&1
	name=this
	[ "$build" = "$new" ] || name=$revision
	echo "$name: $(stat -c %s "$build/noisyline") bytes, peak resident memory for 1 GB through a pipe" \
		"$(awk -F': ' '/Maximum resident/ { print $2 }' "$work/rss") KiB"
done

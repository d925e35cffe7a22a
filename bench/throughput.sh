#!/usr/bin/env bash
# End-to-end throughput on random input, standard output and standard error
# to /dev/null: noisyline against its I/O floor (the same reads, reports and
# writes, no injection), its plain-loop build, zzuf as a stdin filter and
# cat.  The commands take turns, run after run; each gets the median of its
# runs.  Then noisyline's peak resident memory on 1 GB from a pipe.
#   RUNS=5 SIZE_MB=100 bench/throughput.sh
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-5}
sizeMb=${SIZE_MB:-100}

scripts/deps g++ cmake make libbenchmark-dev zzuf time
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	-DNOISYLINE_BENCHMARKS=ON >/dev/null
cmake --build build-bench -j "$(nproc)" >/dev/null
cmake -S . -B build-plain -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	-DNOISYLINE_PLAIN_ONLY=ON >/dev/null
cmake --build build-plain -j "$(nproc)" --target noisyline >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c "${sizeMb}M" /dev/urandom >"$work/input"

names=(noisyline iofloor plain-loop zzuf cat)
commands=(
	"build-bench/noisyline -p 0.001"
	"build-bench/bench/iofloor"
	"build-plain/noisyline -p 0.001"
	"zzuf -r 0.001 -s 1"
	"cat"
)
for ((run = 0; run < runs; run++)); do
	for i in "${!names[@]}"; do
		start=$(date +%s%N)
		${commands[i]} <"$work/input" >/dev/null 2>/dev/null
		end=$(date +%s%N)
		echo "${names[i]} $(((end - start) / 1000))" >>"$work/times"
	done
done

median() {
	awk -v name="$1" '$1 == name { print $2 }' "$work/times" | sort -n |
		awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}
base=$(median noisyline)
echo "$sizeMb MB of random input, median of $runs interleaved runs on $(nproc) cores:"
printf '%-12s %10s %10s %18s\n' command "ms" "MB/s" "time / noisyline"
for i in "${!names[@]}"; do
	t=$(median "${names[i]}")
	awk -v n="${names[i]}" -v t="$t" -v b="$base" -v mb="$sizeMb" \
		'BEGIN { printf "%-12s %10.1f %10.0f %18.2f\n", n, t / 1000, mb * 1.048576 / (t / 1e6), t / b }'
done

head -c 1G /dev/zero | /usr/bin/time -v -o "$work/rss" build-bench/noisyline -p 0.001 >/dev/null 2>&1
echo "peak resident memory for 1 GB through a pipe: $(awk -F': ' '/Maximum resident/ { print $2 }' "$work/rss") KiB"

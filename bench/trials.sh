#!/usr/bin/env bash
# noisyline-trials against the floor of a process-per-trial design
# (bench/spawnfloor.c: posix_spawn the check on a damaged file and wait):
# 500 trials at -r 0.001 of a 1 KB gzip file, checked by true and by
# gzip -t, at -j 1 and -j 4.  The commands take turns, run after run; each
# gets the median of its runs (wall time), and the table gives the tool's
# time over the floor's.  Then the same for each kind of --damage on
# 32 KiB checked by true.
#   RUNS=9 TRIALS=500 bench/trials.sh
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-9}
trials=${TRIALS:-500}

bench/build-tree gzip

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 1000 /dev/urandom | gzip -9n >"$work/one.gz"
NOISYLINE_SEED=1 build-bench/noisyline -p 0.001 <"$work/one.gz" >"$work/damaged.gz" 2>/dev/null
: >"$work/empty"

# Row WHAT JOBS DAMAGED INPUT DAMAGE CHECK: the table's row for the floor
# on the file DAMAGED and the tool's trials of DAMAGE on INPUT.
Row() {
	build-bench/bench/timeruns "$runs" "$work/empty" /dev/null /dev/null \
		floor "build-bench/bench/spawnfloor $trials $2 $3 $6" \
		trials "build-bench/noisyline-trials -n $trials -j $2 $5 -i $4 -- $6" |
		awk -v what="$1" -v jobs="$2" '{ wall[$1] = $2 }
			END { printf "| %s | %d | %.1f | %.1f | %.2f |\n", what, jobs, wall["floor"] * 1000,
			      wall["trials"] * 1000, wall["trials"] / wall["floor"] }'
}

echo "| check | -j | floor ms | noisyline-trials ms | ratio |"
echo "|---|---|---|---|---|"
for check in true "gzip -t"; do
	for jobs in 1 4; do
		Row "$check" "$jobs" "$work/damaged.gz" "$work/one.gz" "-r 0.001" "$check"
	done
done

# Each kind of --damage on 32 KiB, checked by true: one event a trial, or
# as many as leave more subsets than trials (of the 64 and 32 blocks).
head -c 32768 /dev/urandom >"$work/frame"
echo
echo "| damage (check true, 32 KiB) | -j | floor ms | noisyline-trials ms | ratio |"
echo "|---|---|---|---|---|"
for damage in "-r 0.001" "--flips 1" "--flips 1 --damage burst:32" "--flips 2 --damage erase:512" \
	"--flips 3 --damage drop:1025" "--flips 1 --damage cut"; do
	for jobs in 1 4; do
		Row "$damage" "$jobs" "$work/frame" "$work/frame" "$damage" true
	done
done

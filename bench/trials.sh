#!/usr/bin/env bash
# noisyline-trials against the floor of a process-per-trial design
# (bench/spawnfloor.c: posix_spawn the check on a damaged file and wait):
# 500 trials at -r 0.001 of a 1 KB gzip file, checked by true and by
# gzip -t, at -j 1 and -j 4.  The commands take turns, run after run; each
# gets the median of its runs (wall time), and the table gives the tool's
# time over the floor's.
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

echo "| check | -j | floor ms | noisyline-trials ms | ratio |"
echo "|---|---|---|---|---|"
for check in true "gzip -t"; do
	for jobs in 1 4; do
		build-bench/bench/timeruns "$runs" "$work/empty" /dev/null /dev/null \
			floor "build-bench/bench/spawnfloor $trials $jobs $work/damaged.gz $check" \
			trials "build-bench/noisyline-trials -n $trials -j $jobs -r 0.001 -i $work/one.gz -- $check" |
			awk -v check="$check" -v jobs="$jobs" '{ wall[$1] = $2 }
				END { printf "| %s | %d | %.1f | %.1f | %.2f |\n", check, jobs, wall["floor"] * 1000,
				      wall["trials"] * 1000, wall["trials"] / wall["floor"] }'
	done
done

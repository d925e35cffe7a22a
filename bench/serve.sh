#!/usr/bin/env bash
# Served checks (--serve) against checks started per trial, on a 32 KiB
# zlib stream under --flips 1: the zlib check in C (bench/zcheck.c) and in
# Python (bench/zcheck.py), at -j 1 and -j 8; and the spawned {} form of
# the C check against the tool of an earlier revision (BEFORE, built in a
# scratch tree).  The commands take turns, run after run; each row gives
# the median wall time's trials per second.  At the end, the served table
# is compared with the spawned one.
#   RUNS=3 TRIALS=20000 PYTRIALS=1000 BEFORE=c5bb37a bench/serve.sh
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-3}
trials=${TRIALS:-20000}
pytrials=${PYTRIALS:-1000}  # the Python check started per trial takes long
before=${BEFORE:-c5bb37a}

bench/build-tree zlib1g-dev python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/before"
git archive "$before" | tar -x -C "$work/before"
cmake -S "$work/before" -B "$work/before-build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$work/before-build" -j "$(nproc)" --target noisyline-trials >/dev/null
cc -O2 -o "$work/zcheck" bench/zcheck.c -lz
python3 -c '
import random, sys, zlib
random.seed(1)
text = bytes(random.choice(b"abcdefghijklmnopqrstuvwxyz      \n") for _ in range(60000))
n = 30000
while len(zlib.compress(text[:n], 9)) < 32768:
    n += 200
sys.stdout.buffer.write(zlib.compress(text[:n], 9))' >"$work/z32"
: >"$work/empty"

now=build-bench/noisyline-trials
was=$work/before-build/noisyline-trials
c=$work/zcheck
# The interpreter itself, not a wrapper that finds it (as pyenv's shims).
py="$(python3 -c 'import sys; print(sys.executable)') bench/zcheck.py"
# Time NAME TRIALS JOBS COMMAND...: "NAME JOBS TRIALS-PER-SECOND".
Time() {
	local name=$1 n=$2 jobs=$3
	shift 3
	build-bench/bench/timeruns "$runs" "$work/empty" /dev/null /dev/null "$name" "$* " |
		awk -v n="$n" -v jobs="$jobs" '{ printf "%s %d %.0f\n", $1, jobs, n / $2 }'
}
for jobs in 1 8; do
	flips="--flips 1 -n $trials -j $jobs -i $work/z32 --"
	Time c-before-{} "$trials" "$jobs" "$was" $flips "$c" {}
	Time c-{} "$trials" "$jobs" "$now" $flips "$c" {}
	Time c-stdin "$trials" "$jobs" "$now" $flips "$c"
	Time c-served "$trials" "$jobs" "$now" --serve $flips "$c" --serve
	Time py-{} "$pytrials" "$jobs" "$now" --flips 1 -n "$pytrials" -j "$jobs" -i "$work/z32" -- $py {}
	Time py-served "$trials" "$jobs" "$now" --serve $flips $py --serve
done | awk '{ rate[$1, $2] = $3; order[++n] = $1 " " $2 }
	END {
		print "| form | -j | trials/s | over the C check spawned with {} before | over the same check spawned ({}) |"
		print "|---|---|---|---|---|"
		for (i = 1; i <= n; i++) {
			split(order[i], k, " ")
			base = k[1] ~ /^py/ ? rate["py-{}", k[2]] : rate["c-{}", k[2]]
			printf "| %s | %d | %d | %.2f | %.2f |\n", k[1], k[2], rate[k[1], k[2]],
			       rate[k[1], k[2]] / rate["c-before-{}", k[2]], rate[k[1], k[2]] / base
		}
	}'
# The served tables are the spawned ones.
for check in "$c" "$py"; do
	"$now" --flips 1,2 -n 2000 -j 8 -f tsv -i "$work/z32" -- $check {} >"$work/spawned"
	"$now" --flips 1,2 -n 2000 -j 8 -f tsv --serve -i "$work/z32" -- $check --serve >"$work/served"
	cmp -s "$work/spawned" "$work/served" && echo "$check: the served table is the spawned one" ||
		echo "$check: the served table differs from the spawned one"
done

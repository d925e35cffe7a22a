#!/usr/bin/env bash
# The cost of one trial of many events of each kind of --damage on a 4 MB
# input, checked by true: its damage costs k times an event's size beyond
# the copy of the input (bench/trials.sh times the trials of one event
# against the floor of spawning the check).
#   bench/kinds.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps g++ cmake make nettle-dev libbenchmark-dev time
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	-DNOISYLINE_BENCHMARKS=ON >/dev/null
cmake --build build-bench -j 8 >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "| damage | k | seconds |"
echo "|---|---|---|"
head -c 4000000 /dev/urandom >"$work/big"
for damage in "bit 1" "bit 100000" "burst:32 1" "burst:32 100000" "burst:1024 10000" "erase:512 1" \
	"erase:512 7000" "drop:1025 1" "drop:1025 3500" "cut 1"; do
	read -r kind k <<<"$damage"
	/usr/bin/time -f '%e' -o "$work/time" build-bench/noisyline-trials --flips "$k" --damage "$kind" -n 1 -j 1 \
		-i "$work/big" -- true >/dev/null
	printf '| %s | %d | %.2f |\n' "$kind" "$k" "$(cat "$work/time")"
done

#!/usr/bin/env bash
# The cost of one --flips trial against the input's size and k: the wall
# time and the largest resident size of noisyline-trials running one trial
# with the check true.  The positions are kept in a bitmap of the input's
# bits, so memory is about three times the input (the input, the damaged
# copy and the bitmap) for any k, and time grows with k, at most the bits.
#   SIZES="3 30" bench/flips.sh
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=${SIZES:-3 30}

bench/build-tree time

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "| input MB | k | seconds | largest resident MB |"
echo "|---|---|---|---|"
for size in $sizes; do
	head -c "$((size * 1000000))" /dev/urandom >"$work/in"
	for k in 1000000 10000000 100000000; do
		[ "$k" -le "$((8 * size * 1000000))" ] || continue
		/usr/bin/time -f '%e %M' -o "$work/time" build-bench/noisyline-trials --flips "$k" -n 1 -j 1 \
			-i "$work/in" -- true >/dev/null
		read -r seconds kilobytes <"$work/time"
		printf '| %d | %d | %.2f | %.0f |\n' "$size" "$k" "$seconds" "$((kilobytes / 1024))"
	done
done

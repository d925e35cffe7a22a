#!/usr/bin/env bash
# --merge as the logs grow: synthetic logs of rates (rows of at most 65536
# trials, each trial with more bits at a higher rate) and of --flips (one
# count, all its trials in one row), merged one by one, each under
# /usr/bin/time.  The table gives the peak resident size, and the wall time
# per trial.
#   SIZES="100000 1000000 10000000" PROGRAM=path/to/noisyline-trials bench/merge.sh
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=${SIZES:-100000 1000000 10000000}

scripts/deps g++ cmake make nettle-dev time
if [ -z "${PROGRAM:-}" ]; then
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
	cmake --build build-bench -j "$(nproc)" --target noisyline-trials >/dev/null
	PROGRAM=build-bench/noisyline-trials
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
digest=$(printf '%064d' 0 | tr 0 a)

# A log of n trials of rates: as many rows as it takes, row r's trials
# changing r bits of a 10^6-byte input.
RatesLog() {  # n
	awk -v n="$1" -v digest="$digest" 'BEGIN {
		rows = int((n + 65535) / 65536); per = int(n / rows)
		for (r = 1; r <= rows; r++) rates = rates (r > 1 ? "," : "") sprintf("%.4f", r * 0.0005)
		printf "# noisyline-trials log 1\n# input\tin\t1000000\t%s\n# rates\t%s\n# trials\t%d\n", digest, rates, per
		printf "# base\t0\n# check\ttrue\n# expected\t-\n# timeout\t-\n# shard\t0/1\n"
		printf "rate\ttrial\tseed\tbits\tstatus\tcheck\toutcome\tseconds\n"
		for (r = 1; r <= rows; r++) {
			rate = sprintf("%.4f", r * 0.0005)
			for (i = 0; i < per; i++)
				printf "%s\t%d\t%d\t%d\t0\tpassed\tpassed\t0.001\n", rate, i, i, r
		}
	}'
}

# A log of n trials of --flips 2 of a 10^6-byte input.
FlipsLog() {  # n
	awk -v n="$1" -v digest="$digest" 'BEGIN {
		printf "# noisyline-trials log 2\n# mode\tflips\n# input\tin\t1000000\t%s\n# flips\t2\n", digest
		printf "# trials\t%d\n# base\t0\n# check\ttrue\n# expected\t-\n# timeout\t-\n# shard\t0/1\n", n
		printf "flips\ttrial\tseed\tbits\tstatus\tcheck\toutcome\tseconds\n"
		for (i = 0; i < n; i++)
			printf "2\t%d\t%d\t2\t1\tdetected\tdetected\t0.001\n", i, i
	}'
}

echo "| log | trials | log MB | peak RSS MiB | µs per trial |"
echo "|---|---|---|---|---|"
for kind in rates flips; do
	for n in $sizes; do
		if [ "$kind" = rates ]; then RatesLog "$n"; else FlipsLog "$n"; fi >"$work/log"
		trials=$(grep -vc '^#' "$work/log")
		trials=$((trials - 1))
		/usr/bin/time -f '%M %e' -o "$work/time" "$PROGRAM" --merge "$work/log" >/dev/null
		read -r kb seconds <"$work/time"
		awk -v kind="$kind" -v n="$trials" -v bytes="$(stat -c %s "$work/log")" -v kb="$kb" -v s="$seconds" \
			'BEGIN { printf "| %s | %d | %.0f | %.1f | %.3f |\n", kind, n, bytes / 1e6, kb / 1024, s * 1e6 / n }'
	done
done

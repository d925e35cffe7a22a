#!/usr/bin/env bash
# The trials of a rate are a sample of noisyline's 16-bit seeds: what they
# measure is the truth within its intervals, from any base, and the bits
# that consecutive trials change are spread as independent trials spread
# them, not along a lattice.
#   trials_sample_test.sh NOISYLINE_TRIALS NOISYLINE
. "$(dirname "$0")/trials_lib.sh"
head -c 100 "$tmp/plain" >"$tmp/in100"

# A check that fails when byte 0 changed: at threshold T it fails with
# probability 1 - (1 - T/32768)^8, for every trial.  At -b 0 and ten other
# bases, 100 trials each, the failure intervals of the four lowest default
# rates (44 in all) are compared with that truth.  Were each interval to
# miss with probability 0.05, independently, the misses would be
# Bin(44, 0.05), above 5 with probability 0.022; Wilson's intervals at
# these n and truths miss with probabilities 0.024, 0.071, 0.021 and
# 0.044, 1.75 misses in all expected, so more than 5 is rarer still.  The
# lowest rate at -b 0 misses with probability 0.024 (any failure at all),
# and the band of -P 1e-6, at 95 % or more, holds 1 - (1 - 1e-6)^8.
misses=0
for base in 0 1000 2000 3000 4000 5000 6000 7000 8000 9000 10000; do
	out=$("$trials" -n 100 -b "$base" -f tsv -P 1e-6 -i "$tmp/in100" -- cmp -s -n 1 "$tmp/in100" -)
	missed=$(awk -F '\t' 'NR == 1 { for (i = 1; i <= NF; i++) c[$i] = i }
		NR >= 2 && NR <= 5 { t = 1 - (1 - $2) ^ 8; if (t < $c["F_low95"] || t > $c["F_high95"]) printf "%s ", $1 }' <<<"$out")
	misses=$((misses + $(wc -w <<<"$missed")))
	if [ "$base" = 0 ]; then
		case " $missed" in *" 0.000031 "*) Fail "-b 0: the interval of rate 0.000031 misses the truth: $out" ;; esac
		awk -F '\t' '$1 == "1e-6" { t = 1 - (1 - 1e-6) ^ 8; exit !($4 <= t && t <= $5) }' <<<"$out" ||
			Fail "-b 0: the band of -P 1e-6 does not hold $(awk 'BEGIN { printf "%.3e", 1 - (1 - 1e-6) ^ 8 }'): $out"
	fi
done
[ "$misses" -le 5 ] || Fail "$misses of the 44 intervals miss the truth"

# The bits changed by 1000 consecutive trials at rate 0.01 of 100 bytes,
# counted at each of the 800 positions.  Were the trials independent, the
# counts given their total would be multinomial, equally likely at every
# position, and Pearson's statistic over the 800, scaled by (N - 1)/(N - n)
# for n trials drawn without replacement from N = 65536 seeds, a chi-square
# of 799 degrees of freedom: by Wilson and Hilferty's cube root, z is
# standard normal, below -2.326 (the lower 1 % tail) with probability 0.01.
# Seeds along a lattice spread the bits too evenly, far into that tail.
"$trials" -n 1000 -r 0.01 -i "$tmp/in100" -- sh -c 'cmp -l "$0" - >>"$1"; exit 0' "$tmp/in100" "$tmp/changed" \
	>/dev/null
read -r x z <<<"$(awk -v n=1000 -v cells=800 -v N=65536 '
	function Octal(s, v, i) { v = 0; for (i = 1; i <= length(s); i++) v = v * 8 + substr(s, i, 1); return v }
	{
		a = Octal($2); b = Octal($3)
		for (bit = 0; bit < 8; bit++)
			if (int(a / 2 ^ bit) % 2 != int(b / 2 ^ bit) % 2) { count[($1 - 1) * 8 + bit]++; total++ }
	}
	END {
		e = total / cells
		for (j = 0; j < cells; j++) x += (count[j] - e) ^ 2 / e
		x *= (N - 1) / (N - n)
		k = cells - 1
		printf "%.1f %.3f\n", x, ((x / k) ^ (1 / 3) - (1 - 2 / (9 * k))) / sqrt(2 / (9 * k))
	}' "$tmp/changed")"
awk -v z="$z" 'BEGIN { exit !(z > -2.326) }' ||
	Fail "consecutive trials spread their bits too evenly: chi-square $x of 799 degrees of freedom, z = $z"
echo "chi-square of consecutive trials' bits: $x of 799 degrees of freedom, z = $z"
Finish

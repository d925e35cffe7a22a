#include "stats.h"

#include <cmath>
#include <set>

namespace trials {

Interval Wilson(long k, long n, double z)
{
	double p = static_cast<double>(k) / static_cast<double>(n);
	double nd = static_cast<double>(n);
	double scale = 1 + z * z / nd;
	double centre = (p + z * z / (2 * nd)) / scale;
	double half = z / scale * std::sqrt(p * (1 - p) / nd + z * z / (4 * nd * nd));
	double low = centre - half, high = centre + half;
	return {k == 0 || low < 0 ? 0 : low, k == n || high > 1 ? 1 : high};
}

double NormalQuantile(double q)
{
	double low = 0, high = 40;
	for (int i = 0; i < 200; i++) {
		double mid = (low + high) / 2;
		(0.5 * std::erfc(mid / std::sqrt(2.0)) > q ? low : high) = mid;
	}
	return (low + high) / 2;
}

double Binomial(long n, long k, double p)
{
	if (p == 0)
		return k == 0 ? 1 : 0;
	if (p == 1)
		return k == n ? 1 : 0;
	if (k > n)
		return 0;
	double nd = static_cast<double>(n), kd = static_cast<double>(k);
	return std::exp(std::lgamma(nd + 1) - std::lgamma(kd + 1) - std::lgamma(nd - kd + 1) + kd * std::log(p) +
	                (nd - kd) * std::log1p(-p));
}

// Summed term by term beyond the mode, where the terms fall; before it, one
// minus the rest.
double Tail(long n, long k, double p)
{
	if (k >= n)
		return 0;
	if (static_cast<double>(k + 1) < static_cast<double>(n + 1) * p) {
		double below = 0;
		for (long j = 0; j <= k; j++)
			below += Binomial(n, j, p);
		return below < 1 ? 1 - below : 0;
	}
	double sum = 0, term = Binomial(n, k + 1, p);
	for (long j = k + 1; j <= n && term > 0 && term >= sum * 1e-17; j++) {
		sum += term;
		term *= static_cast<double>(n - j) / static_cast<double>(j + 1) * p / (1 - p);
	}
	return sum;
}

Interval FractionInterval(long k, long n, bool exact, double z)
{
	if (exact) {
		double f = static_cast<double>(k) / static_cast<double>(n);
		return {f, f};
	}
	return Wilson(k, n, z);
}

Interval CountInterval(const Count &count, double z)
{
	return FractionInterval(count.failures, count.trials, Known(count), z);
}

std::vector<Count> WithNoFlips(std::vector<Count> counts, bool undamagedFails)
{
	if (counts.empty() || counts.front().k != 0)
		counts.insert(counts.begin(), Count{0, 1, undamagedFails ? 1 : 0, true});
	return counts;
}

namespace {

// The k that carry weight at p: lo .. hi, grown from the mode of the k > 0
// towards the heavier side until they hold all but uncoveredShare of P(k > 0).
// Empty (lo > hi) when no bit can change.
struct Family {
	long lo, hi;
	double outside;  // the weight of the k > 0 beyond them
};

Family Weighty(long n, double p)
{
	if (!(p > 0) || n < 1)
		return {1, 0, 0};
	double damaged = p >= 1 ? 1 : -std::expm1(static_cast<double>(n) * std::log1p(-p));
	long mode = static_cast<long>(std::floor(static_cast<double>(n + 1) * p));
	mode = mode < 1 ? 1 : mode > n ? n : mode;
	long lo = mode, hi = mode;
	double held = Binomial(n, mode, p), below = lo > 1 ? Binomial(n, lo - 1, p) : 0,
	       above = hi < n ? Binomial(n, hi + 1, p) : 0;
	while (held < (1 - uncoveredShare) * damaged && (below > 0 || above > 0)) {
		if (below >= above) {
			held += below;
			lo--;
			below = lo > 1 ? Binomial(n, lo - 1, p) : 0;
		} else {
			held += above;
			hi++;
			above = hi < n ? Binomial(n, hi + 1, p) : 0;
		}
	}
	// What lies beyond, summed term by term (the terms fall away from the mode).
	double outside = Tail(n, hi, p);
	for (long k = lo - 1; k >= 1; k--) {
		double term = Binomial(n, k, p);
		outside += term;
		if (term == 0 || term < outside * 1e-17)
			break;
	}
	return {lo, hi, outside};
}

// The shares of the level: one for each count estimated among the k that
// carry weight, and one for all the counts estimated below the cut
// together, split evenly among them.  A measured k is bounded by its own
// interval wherever it lies, and only the k that no trial measured count as
// failing in the upper end.
Prediction PredictAt(const std::vector<Count> &counts, long bits, double p)
{
	Prediction row = {p, 0, 0, 0, 0, 0, false};
	Family family = Weighty(bits, p);
	auto weighty = [&](long k) { return k >= family.lo && k <= family.hi; };
	long below = 0;
	for (const Count &count : counts)
		if (!Known(count))
			(weighty(count.k) ? row.family : below)++;
	long shares = row.family + (below > 0);
	double level = 0.025 / static_cast<double>(shares > 0 ? shares : 1);
	double z = NormalQuantile(level), zBelow = below > 0 ? NormalQuantile(level / static_cast<double>(below)) : z;
	double measuredOutside = 0;
	std::set<long> observed;
	for (const Count &count : counts) {
		double w = Binomial(bits, count.k, p), f = static_cast<double>(count.failures) / static_cast<double>(count.trials);
		row.predicted += w * f;
		observed.insert(count.k);
		if (count.k > 0 && !weighty(count.k))
			measuredOutside += w;  // measured, though it carries no weight
		Interval interval = CountInterval(count, weighty(count.k) ? z : zBelow);
		row.low += w * interval.low;
		row.high += w * interval.high;
	}
	// The weight beyond the family less what was measured there: where that
	// was all of it, what is left is rounding, whose size depends on the
	// CPU's mathematics library; a remainder below this share is none.
	double unobserved = family.outside - measuredOutside;
	if (unobserved < 1e-9 * family.outside)
		unobserved = 0;
	if (!observed.count(0))
		unobserved += Binomial(bits, 0, p);
	for (long k = family.lo; k <= family.hi; k++)
		if (!observed.count(k))
			unobserved += Binomial(bits, k, p);
	unobserved = unobserved < 0 ? 0 : unobserved > 1 ? 1 : unobserved;
	row.high = row.high + unobserved > 1 ? 1 : row.high + unobserved;
	row.unobserved = unobserved;
	row.remark = unobserved > 0 && unobserved >= remarkShare * row.high;
	return row;
}

}  // namespace

CountRange WeightyCounts(long bits, double p)
{
	Family family = Weighty(bits, p);
	return {family.lo, family.hi};
}

Prediction Predict(const std::vector<Count> &counts, long bits, double p)
{
	return PredictAt(counts, bits, p);
}

std::vector<Prediction> Predict(const std::vector<Count> &counts, long bits, const std::vector<double> &ps)
{
	std::vector<Prediction> rows;
	for (double p : ps)
		rows.push_back(PredictAt(counts, bits, p));
	return rows;
}

}  // namespace trials

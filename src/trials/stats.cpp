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

Interval CountInterval(const Count &count, double z)
{
	if (count.k == 0) {
		double f = static_cast<double>(count.failures) / static_cast<double>(count.trials);
		return {f, f};
	}
	return Wilson(count.failures, count.trials, z);
}

static double BonferroniZ(const std::vector<Count> &counts)
{
	long m = 0;
	for (const Count &count : counts)
		m += count.k > 0;
	return NormalQuantile(0.025 / static_cast<double>(m > 0 ? m : 1));
}

static Prediction PredictAt(const std::vector<Count> &counts, long bits, double p, double z)
{
	Prediction row = {p, 0, 0, 0, 0};
	long kmax = -1;
	std::set<long> observed;
	for (const Count &count : counts) {
		double w = Binomial(bits, count.k, p);
		Interval interval = CountInterval(count, z);
		row.predicted += w * static_cast<double>(count.failures) / static_cast<double>(count.trials);
		row.low += w * interval.low;
		row.high += w * interval.high;
		observed.insert(count.k);
		kmax = count.k;
	}
	double unobserved = Tail(bits, kmax, p);
	for (long k = 0; k <= kmax; k++)
		if (!observed.count(k))
			unobserved += Binomial(bits, k, p);
	row.high += unobserved;
	row.high = row.high > 1 ? 1 : row.high;
	row.unobserved = unobserved > 1 ? 1 : unobserved;
	return row;
}

Prediction Predict(const std::vector<Count> &counts, long bits, double p)
{
	return PredictAt(counts, bits, p, BonferroniZ(counts));
}

std::vector<Prediction> Predict(const std::vector<Count> &counts, long bits, const std::vector<double> &ps)
{
	double z = BonferroniZ(counts);
	std::vector<Prediction> rows;
	for (double p : ps)
		rows.push_back(PredictAt(counts, bits, p, z));
	return rows;
}

}  // namespace trials

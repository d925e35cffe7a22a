// The statistics of the tables: Wilson intervals, the failures counted by
// the number of bits changed, and the failure rate they predict at a
// probability per bit far below the rates measured.
#pragma once

#include <vector>

namespace trials {

constexpr double z95 = 1.959963984540054;  // P(Z > z) = 0.025

struct Interval {
	double low;
	double high;
};

// The Wilson score interval of k successes in n trials (n > 0).
Interval Wilson(long k, long n, double z = z95);

// z with P(Z > z) = q for a standard normal Z, q in (0, 0.5].
double NormalQuantile(double q);

// P(X = k) and P(X > k) for X ~ Bin(n, p).
double Binomial(long n, long k, double p);
double Tail(long n, long k, double p);

// The interval of the fraction k of n (n > 0): a point where the fraction
// is exact, because the n trials are all there are (every subset tried),
// else Wilson's.  Every table and plot takes its intervals from here.
Interval FractionInterval(long k, long n, bool exact, double z = z95);

// The distinct damaged files with k bits changed and how many of them
// failed; exact when they are all the files with k bits changed.
struct Count {
	long k;
	long trials;
	long failures;
	bool exact = false;
};

// f_k is known, not estimated: for k = 0 (a trial is undamaged exactly
// when no bit changed), and for a count that tried every subset.
inline bool Known(const Count &count)
{
	return count.k == 0 || count.exact;
}

// The interval of f_k: a point where it is known, else Wilson's.
Interval CountInterval(const Count &count, double z = z95);

// The counts with k = 0 among them, known without a trial: its f is 1 when
// undamaged trials count as failures, else 0.
std::vector<Count> WithNoFlips(std::vector<Count> counts, bool undamagedFails);

// The k that carry weight at p are the fewest k > 0, taken by their
// binomial weight alone, whose weights sum to all but this share of
// P(k > 0); the band's level is shared among the counts of those k, and
// one share more among the measured counts of all the other k.
constexpr double uncoveredShare = 1e-9;
// A prediction whose upper end is this share or more of weight that no
// interval bounds is remarked on.
constexpr double remarkShare = 0.1;

// F(p) = sum over k of C(n, k) p^k (1 - p)^(n - k) f_k, with a band: the
// same sum over the ends of the intervals of f_k (Bonferroni; a count
// known exactly needs no share).  Each of the m counts estimated among the
// k that carry weight at p has the level 1 - 0.05/(m + 1), and the m' counts
// estimated below the cut share the last 0.05/(m + 1), each at
// 1 - 0.05/((m + 1) m') (with no count below the cut the m counts share
// all of 0.05, with none among those of weight the m' counts do).  A
// measured k is never counted as failing outright: only the k that no
// trial measured count as failing in the upper end, and as never failing
// in the lower.
struct Prediction {
	double p;
	double predicted;
	double low;
	double high;
	double unobserved;  // the weight of the k that no trial measured
	long family;        // m, the counts estimated among the k of weight
	bool remark;        // unobserved is remarkShare of high or more
};

Prediction Predict(const std::vector<Count> &counts, long bits, double p);

// The k that carry weight at p, lo .. hi (empty, lo > hi, when no bit can
// change), as the band takes them.
struct CountRange {
	long lo, hi;
};
CountRange WeightyCounts(long bits, double p);
std::vector<Prediction> Predict(const std::vector<Count> &counts, long bits, const std::vector<double> &ps);

}  // namespace trials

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

// The distinct damaged files with k bits changed and how many of them failed.
struct Count {
	long k;
	long trials;
	long failures;
};

// The interval of f_k: Wilson's, but for k = 0, whose f is known exactly
// (a trial is undamaged exactly when no bit changed).
Interval CountInterval(const Count &count, double z = z95);

// F(p) = sum over k of C(n, k) p^k (1 - p)^(n - k) f_k, with a band from the
// intervals of f_k at the level 1 - 0.05/m for the m counts of k > 0
// (Bonferroni), every k never observed counted as failing in the upper end.
struct Prediction {
	double p;
	double predicted;
	double low;
	double high;
	double unobserved;  // the weight of the k never observed
};

Prediction Predict(const std::vector<Count> &counts, long bits, double p);
std::vector<Prediction> Predict(const std::vector<Count> &counts, long bits, const std::vector<double> &ps);

}  // namespace trials

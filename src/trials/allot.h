// Plans aimed at a probability (--aim, --budget): how many trials each
// count of bits gets, so that the band's upper end at p is as low as the
// budget allows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trials {

// A count's share of the budget: every subset once (whole), or trials.
struct Allotment {
	long k;
	long trials;
	bool whole;
};

// A count is taken whole where its subsets are at most this many times its
// share: the exact count costs little more than the estimate would.
constexpr double wholeFactor = 1.25;

// The plan: budget trials in all over the counts (those given, or when none
// is, every k > 0 that carries weight at one of the probabilities aimed
// at).  Each count k weighs w_k, the largest over the aims of its binomial
// weight at p over that of all the counts; with no failures seen the upper
// end is about the sum of w_k z^2 / N_k, least for N_k in proportion to
// sqrt(w_k).  Counts whose subsets are at most wholeFactor times their
// share are taken whole, the one cheapest against its share first, and the
// rest shared again; what is left is rounded down, at least one trial a
// count, and the remainder given a trial each by the largest fractions
// (the lower k first).  A pure function of its inputs: every shard makes
// the same plan.  Empty when the budget cannot give every count a trial.
std::vector<Allotment> Allot(std::uint64_t bits, const std::vector<double> &aims, std::vector<long> counts,
                             long budget);

// The plan as --flips would say it: k:all or k:N, separated by commas.
std::string AllotmentFlips(const std::vector<Allotment> &plan);

// The plan as it is printed, a line per count, and the --flips it comes to.
std::string PlanTable(const std::vector<Allotment> &plan, const std::vector<std::string> &aims, long budget);

}  // namespace trials

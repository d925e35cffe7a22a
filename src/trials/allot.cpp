/*
 * Divides a budget of trials over counts of bits and prints the result. Allot settles the counts,
 * has RootWeights weigh them, lets TakeWhole pull out those cheap enough to try in full, and
 * splits what is left over the others. The counts, their roots and the plan run in parallel, one
 * index meaning the same count in all three, so none may be reordered on its own between these
 * steps.
 */
#include "allot.h"

#include <algorithm>
#include <cmath>

#include "flips.h"
#include "stats.h"
#include "text.h"

namespace trials {

namespace {

// Every k > 0 that carries weight at one of the aims, in order.
std::vector<long> WeightyOfAims(std::uint64_t bits, const std::vector<double> &aims)
{
	std::vector<long> counts;
	for (double p : aims) {
		CountRange range = WeightyCounts(static_cast<long>(bits), p);
		for (long k = range.lo; k <= range.hi; k++)
			counts.push_back(k);
	}
	std::sort(counts.begin(), counts.end());
	// The ranges of two aims may overlap, and a count kept twice would draw two shares. unique
	// drops only neighbouring repeats, hence the sort before it.
	counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
	return counts;
}

// sqrt(w_k) for each count: w_k the largest, over the aims, of its weight
// at p as a share of all the counts' weight there.
std::vector<double> RootWeights(std::uint64_t bits, const std::vector<double> &aims, const std::vector<long> &counts)
{
	std::vector<double> roots(counts.size(), 0);
	for (double p : aims) {
		std::vector<double> w;
		double sum = 0;
		for (long k : counts) {
			w.push_back(Binomial(static_cast<long>(bits), k, p));
			sum += w.back();
		}
		// An aim at which every weight comes out as zero is passed over instead of dividing by
		// zero.
		for (std::size_t c = 0; c < counts.size() && sum > 0; c++)
			roots[c] = std::max(roots[c], std::sqrt(w[c] / sum));
	}
	return roots;
}

// Takes whole, one at a time, the count cheapest against its share, while
// one costs at most wholeFactor times its share; returns what is left.
long TakeWhole(std::uint64_t bits, const std::vector<long> &counts, const std::vector<double> &roots, long budget,
               std::vector<Allotment> *plan)
{
	long left = budget;
	for (;;) {
		// Summed afresh each round, since taking a count whole changes both left and the shares of
		// the rest. With 1000 left and roots 0.6 and 0.2 the shares are 750 and 250; a second
		// count of 300 subsets costs 1.2 shares and is taken, and the first then has all 700.
		double sum = 0;
		for (std::size_t c = 0; c < counts.size(); c++)
			sum += (*plan)[c].whole ? 0 : roots[c];
		std::size_t best = counts.size();
		double bestRatio = wholeFactor;
		for (std::size_t c = 0; c < counts.size() && sum > 0; c++) {
			double share = static_cast<double>(left) * roots[c] / sum;
			auto subsets = static_cast<double>(Choose(bits, static_cast<std::uint64_t>(counts[c]),
			                                          static_cast<std::uint64_t>(left) + 1));
			// The test against left keeps the budget from going negative, however large the share.
			if (!(*plan)[c].whole && subsets <= static_cast<double>(left) && subsets <= bestRatio * share) {
				best = c;
				bestRatio = subsets / share;
			}
		}
		if (best == counts.size())
			return left;
		(*plan)[best].whole = true;
		(*plan)[best].trials = static_cast<long>(Choose(bits, static_cast<std::uint64_t>(counts[best])));
		left -= (*plan)[best].trials;
	}
}

}  // namespace

std::vector<Allotment> Allot(std::uint64_t bits, const std::vector<double> &aims, std::vector<long> counts,
                             long budget)
{
	if (counts.empty())
		counts = WeightyOfAims(bits, aims);
	std::vector<double> roots = RootWeights(bits, aims, counts);
	std::vector<Allotment> plan;
	for (long k : counts)
		plan.push_back({k, 0, false});
	long left = TakeWhole(bits, counts, roots, budget, &plan);
	// The rest: a trial each, then the remainder in proportion to sqrt(w_k).
	std::vector<std::size_t> shared;
	double sum = 0;
	for (std::size_t c = 0; c < plan.size(); c++)
		if (!plan[c].whole) {
			shared.push_back(c);
			sum += roots[c];
		}
	// Past this check spare cannot be negative, and the first trial of each shared count is
	// already paid for.
	if (static_cast<long>(shared.size()) > left)
		return {};
	long spare = left - static_cast<long>(shared.size()), given = 0;
	std::vector<std::pair<double, std::size_t>> fractions;
	for (std::size_t c : shared) {
		double share = sum > 0 ? static_cast<double>(spare) * roots[c] / sum : 0;
		plan[c].trials = 1 + static_cast<long>(std::floor(share));
		given += plan[c].trials - 1;
		fractions.push_back({share - std::floor(share), c});
	}
	std::stable_sort(fractions.begin(), fractions.end(),
	                 [](const auto &a, const auto &b) { return a.first > b.first; });
	// Rounding down loses less than one trial a count, so one pass hands out the rest: a spare of
	// 10 over three equal roots gives 3 each, and the first count gets the tenth.
	for (std::size_t f = 0; f < fractions.size() && given < spare; f++, given++)
		plan[fractions[f].second].trials++;
	return plan;
}

std::string AllotmentFlips(const std::vector<Allotment> &plan)
{
	std::vector<std::string> words;
	for (const Allotment &count : plan)
		words.push_back(std::to_string(count.k) + ":" + (count.whole ? "all" : std::to_string(count.trials)));
	return Join(words, ",");
}

// The sum spent can stay below budget, as when every count is whole and none is left to take the
// remainder.
std::string PlanTable(const std::vector<Allotment> &plan, const std::vector<std::string> &aims, long budget)
{
	long spent = 0;
	for (const Allotment &count : plan)
		spent += count.trials;
	std::string text = Format("plan: %ld of %ld trials, aimed at %s\n", spent, budget, Join(aims, ",").c_str());
	text += Format("%-6s %9s\n", "k", "trials");
	for (const Allotment &count : plan)
		text += Format("%-6ld %9ld%s\n", count.k, count.trials, count.whole ? "  every subset" : "");
	return text + "--flips " + AllotmentFlips(plan) + "\n";
}

}  // namespace trials

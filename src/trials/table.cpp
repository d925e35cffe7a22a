/*
 * Turns tallies, pooled counts and predictions into lines of text, aligned or tab-separated.
 * TableHeader and TableRow derive their columns separately from the same study and tsv, so cells,
 * order and widths have to agree between the two. For the table by bits changed, CountByBits pools
 * the studies' tallies into a list sorted by k, GroupCounts relies on that order to gather high k
 * into ranges, and CountsTable prints the groups. Nothing here changes a study or writes to a
 * stream; the caller gets the text.
 */
#include "table.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "flips.h"
#include "say.h"

namespace trials {

namespace {

// Header and rows both take a verdict's column width from here, which keeps them aligned: a name
// longer than 6 characters widens its column, a shorter one is padded.
int Width(Outcome verdict)
{
	int length = static_cast<int>(std::string(NameOf(verdict)).size());
	return length > 6 ? length : 6;
}

std::string Fixed(double value, int decimals)
{
	return Format("%.*f", decimals, value);
}

// A fraction or an end of its interval with the digits it needs: four
// decimals from 0.001 up, and at 0; below, three significant figures in
// scientific form, so that an interval at many trials (0 of 100,000: 0 to
// 3.84e-05) is not printed as a point.
std::string Figure(double value)
{
	// The test is on the unrounded value: 0.001 gives 0.0010, but 0.00099996 gives 1.00e-03.
	return value == 0 || value >= 0.001 ? Fixed(value, 4) : Format("%.2e", value);
}

// The first column's heading in a table of counts: flips, or the events of
// the kind of --damage.
std::string CountHeading(const Study &study)
{
	return EventName(study.damage, true);
}

// The first column's width in a table of counts.
int CountWidth(const Study &study)
{
	return std::max(6, static_cast<int>(CountHeading(study).size()));
}

}  // namespace

std::string TableHeader(const Study &study, bool tsv)
{
	// TableRow joins its cells in this same order; a column added here needs its cell there.
	std::vector<std::string> head = study.flipping
	                                    ? std::vector<std::string>{CountHeading(study), "trials", "subsets", "undamaged", "damaged"}
	                                    : std::vector<std::string>{"rate", "T/32768", "trials", "mean_bits", "undamaged",
	                                                               "damaged"};
	std::vector<Outcome> verdicts = Verdicts(study.expecting, !study.timeout.empty());
	if (tsv) {
		for (Outcome verdict : verdicts)
			for (const char *end : {"", "_fraction", "_low95", "_high95"})
				head.push_back(NameOf(verdict) + std::string(end));
		for (const char *cell : {"failed", "F", "F_low95", "F_high95"})
			head.push_back(cell);
		return Join(head, "\t") + "\n";
	}
	// The widths repeat those in TableRow. The 17 for T/32768 holds "0." and the 15 decimals that
	// ExactProbability may need.
	std::string text = study.flipping ? Format("%-*s %9s %10s %9s %9s", CountWidth(study), head[0].c_str(), head[1].c_str(),
	                                           head[2].c_str(), head[3].c_str(), head[4].c_str())
	                                  : Format("%-9s %-17s %6s %9s %9s %7s", head[0].c_str(), head[1].c_str(),
	                                           head[2].c_str(), head[3].c_str(), head[4].c_str(), head[5].c_str());
	for (Outcome verdict : verdicts)
		text += Format(" %*s %6s %6s %6s", Width(verdict), NameOf(verdict), "frac", "low95", "high95");
	return text + Format(" %6s %6s %6s %6s", "failed", "F", "low95", "high95") + "\n";
}

std::string TableRow(const Study &study, int r, bool tsv, OutcomeSet failures)
{
	const Tally &tally = study.tallies[r];
	const Row &rate = study.rows[r];
	// The trials asked for, not those recorded so far: the mean and F divide by this, so they hold
	// once the whole row is in the tally.
	long n = TrialsOf(study, r);
	long damaged = Damaged(tally), undamaged = CountOf(tally, Outcome::undamaged);
	long failed = Failed(tally, failures);
	// Divides by of, which must not be 0. The interval is told when every subset was tried, since
	// the fraction is then exact.
	auto fraction = [&](long k, long of, std::string f[3]) {
		Interval interval = FractionInterval(k, of, EverySubsetTried(rate));
		f[0] = Figure(static_cast<double>(k) / static_cast<double>(of));
		f[1] = Figure(interval.low);
		f[2] = Figure(interval.high);
	};
	std::string text;
	if (study.flipping) {
		std::uint64_t m = Positions(study);
		// The limit is one more than the largest number of ten digits, the width of the column: a
		// result up to 9999999999 is printed in full, anything above goes to the estimate below.
		std::uint64_t subsets = Choose(m, static_cast<std::uint64_t>(rate.flips), 9999999999ull + 1);
		double md = static_cast<double>(m), kd = static_cast<double>(rate.flips);
		// lgamma(x + 1) is the logarithm of x!, so this is m! / (k! (m - k)!) without forming
		// factorials that would overflow a double. For m = 1000000 and k = 2 it prints 5.000e+11.
		std::string all = subsets <= 9999999999ull
		                      ? std::to_string(subsets)
		                      : Format("%.3e", std::exp(std::lgamma(md + 1) - std::lgamma(kd + 1) - std::lgamma(md - kd + 1)));
		text = tsv ? Join({rate.text, std::to_string(n), all, std::to_string(undamaged), std::to_string(damaged)}, "\t")
		           : Format("%-*s %9ld %10s %9ld %9ld", CountWidth(study), rate.text.c_str(), n, all.c_str(), undamaged,
		                    damaged);
	} else {
		std::string probability = ExactProbability(rate.threshold);
		std::string meanBits = Fixed(tally.bits / static_cast<double>(n), 2);
		text = tsv ? Join({rate.text, probability, std::to_string(n), meanBits, std::to_string(undamaged),
		                   std::to_string(damaged)},
		                  "\t")
		           : Format("%-9s %-17s %6ld %9s %9ld %7ld", rate.text.c_str(), probability.c_str(), n,
		                    meanBits.c_str(), undamaged, damaged);
	}
	for (Outcome verdict : Verdicts(study.expecting, !study.timeout.empty())) {
		long k = CountOf(tally, verdict);
		// The dashes stay when no trial was damaged, as there is nothing to divide by.
		std::string f[3] = {"-", "-", "-"};
		if (damaged)
			fraction(k, damaged, f);
		// The empty first word makes Join begin with a tab, which parts these cells from the text
		// before them.
		if (tsv)
			text += Join({"", std::to_string(k), f[0], f[1], f[2]}, "\t");
		else
			text += Format(" %*ld %6s %6s %6s", Width(verdict), k, f[0].c_str(), f[1].c_str(), f[2].c_str());
	}
	std::string f[3];
	fraction(failed, n, f);
	if (tsv)
		text += Join({"", std::to_string(failed), f[0], f[1], f[2]}, "\t");
	else
		text += Format(" %6ld %6s %6s %6s", failed, f[0].c_str(), f[1].c_str(), f[2].c_str());
	return text + "\n";
}

std::vector<Count> CountByBits(const std::vector<const Study *> &studies, OutcomeSet failures)
{
	// Exact counts are kept apart while pooling, so that sampled trials at the same k never mix
	// with them.
	std::map<long, Count> counts, exact;
	for (const Study *study : studies) {
		if (!study->flipping) {
			// A file is counted once within one study's rows only; what several studies give at
			// the same k adds up.
			CountFiles(study->tallies, failures, &counts);
			continue;
		}
		// Every trial of a count of --flips changed its k bits.
		for (std::size_t r = 0; r < study->rows.size(); r++) {
			const Row &row = study->rows[r];
			const Tally &tally = study->tallies[r];
			// A count of 0 trials would be divided by in CountsTable.
			if (!tally.trials)
				continue;
			Count &count = (EverySubsetTried(row) ? exact : counts)[row.flips];
			count.k = row.flips;
			count.trials += tally.trials;
			count.failures += Failed(tally, failures);
			count.exact = EverySubsetTried(row);
		}
	}
	// Replaces what was pooled at that k. This waits until all studies are read, since a later one
	// could still add sampled trials there.
	for (const auto &[k, count] : exact)
		counts[k] = count;
	std::vector<Count> sorted;
	for (const auto &[k, count] : counts)
		sorted.push_back(count);
	return sorted;
}

std::vector<Count> CountByBits(const Study &study, OutcomeSet failures)
{
	return CountByBits(std::vector<const Study *>{&study}, failures);
}

// Needs counts in rising order of k, because only the last group is looked at for a range to
// extend. With above = 4 the ranges are 5-9, 10-19, 20-39: k = 12 starts at lo = 5, exceeds 9, and
// lands at lo = 10. A range that no count falls in gets no group.
std::vector<CountGroup> GroupCounts(const std::vector<Count> &counts, long above)
{
	std::vector<CountGroup> groups;
	for (const Count &count : counts) {
		if (above < 0 || count.k <= above) {
			groups.push_back({count, count.k});
			continue;
		}
		// The ranges beyond above double: b .. 2b - 1, 2b .. 4b - 1, ...
		long lo = above + 1;
		while (count.k > 2 * lo - 1)
			lo *= 2;
		// Opens a range unless the last group already is this one; a group whose last equals its k
		// is a count alone. After k = 12 opened 10-19, k = 15 joins it and k = 20 opens 20-39.
		if (groups.empty() || groups.back().last == groups.back().count.k || groups.back().count.k != lo)
			groups.push_back({{lo, 0, 0, true}, 2 * lo - 1});
		CountGroup &group = groups.back();
		group.count.trials += count.trials;
		group.count.failures += count.failures;
		// The range starts out exact, and one count that is not Known makes it inexact for good.
		group.count.exact = group.count.exact && Known(count);
	}
	return groups;
}

std::string CountsTable(const std::vector<Count> &counts, bool tsv, long groupAbove)
{
	auto line = [tsv](const std::vector<std::string> &cells) {
		if (tsv)
			return Join(cells, "\t") + "\n";
		return Format("%-6s %8s %8s %8s %8s %8s\n", cells[0].c_str(), cells[1].c_str(), cells[2].c_str(),
		              cells[3].c_str(), cells[4].c_str(), cells[5].c_str());
	};
	std::string text = "\n";
	text += line({"k", "trials", "failures", "fraction", "low95", "high95"});
	for (const CountGroup &group : GroupCounts(counts, groupAbove)) {
		const Count &count = group.count;
		Interval interval = CountInterval(count);
		// A range is labelled by both ends, as 10-19, even when a single k fell in it.
		std::string k = std::to_string(count.k);
		if (group.last > count.k)
			k += Format("-%ld", group.last);
		text += line({k, std::to_string(count.trials), std::to_string(count.failures),
		              Figure(static_cast<double>(count.failures) / static_cast<double>(count.trials)),
		              Figure(interval.low), Figure(interval.high)});
	}
	return text;
}

// The three vectors run in parallel: texts and applied need an entry for each of rows.
std::string PredictionsTable(const std::vector<Prediction> &rows, const std::vector<std::string> &texts,
                             const std::vector<std::string> &applied, bool tsv)
{
	auto line = [tsv](const std::vector<std::string> &cells) {
		std::string text;
		if (tsv) {
			text = Join(cells, "\t");
		} else {
			text = Format("%-14s %-17s %10s %10s %10s %10s  %s", cells[0].c_str(), cells[1].c_str(), cells[2].c_str(),
			              cells[3].c_str(), cells[4].c_str(), cells[5].c_str(), cells[6].c_str());
			// An empty note would leave the padding before it at the end of the line.
			while (!text.empty() && text.back() == ' ')
				text.pop_back();
		}
		return text + "\n";
	};
	std::string text = "\n";
	text += line({"p", "applied", "predicted", "low", "high", "unobserved", "note"});
	for (std::size_t i = 0; i < rows.size(); i++) {
		const Prediction &row = rows[i];
		// The cast drops the fraction, so 2 parts of 3 read as 66 %. Tab-separated output gets a
		// dash rather than an empty last cell.
		std::string note = row.remark ? Format("%d %% of the upper end is the weight of k that no trial measured",
		                                       static_cast<int>(100 * row.unobserved / row.high))
		                   : tsv      ? "-"
		                              : "";
		text += line({texts[i], applied[i], Format("%.3e", row.predicted), Format("%.3e", row.low),
		              Format("%.3e", row.high), Format("%.3e", row.unobserved), note});
	}
	return text;
}

}  // namespace trials

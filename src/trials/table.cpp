#include "table.h"

#include <map>
#include <set>

#include "say.h"

namespace trials {

namespace {

int Width(Outcome verdict)
{
	int length = static_cast<int>(std::string(NameOf(verdict)).size());
	return length > 6 ? length : 6;
}

std::string Fixed(double value, int decimals)
{
	return Format("%.*f", decimals, value);
}

}  // namespace

std::string RatesHeader(const Study &study, bool tsv)
{
	const char *head[] = {"rate", "T/32768", "trials", "mean_bits", "undamaged", "damaged"};
	if (tsv) {
		std::vector<std::string> cells(std::begin(head), std::end(head));
		for (Outcome verdict : Verdicts(study.expecting, !study.timeout.empty()))
			for (const char *end : {"", "_fraction", "_low95", "_high95"})
				cells.push_back(NameOf(verdict) + std::string(end));
		return Join(cells, "\t") + "\n";
	}
	std::string text = Format("%-9s %9s %6s %9s %9s %7s", head[0], head[1], head[2], head[3], head[4], head[5]);
	for (Outcome verdict : Verdicts(study.expecting, !study.timeout.empty()))
		text += Format(" %*s %6s %6s %6s", Width(verdict), NameOf(verdict), "frac", "low95", "high95");
	return text + "\n";
}

std::string RateRow(const Study &study, int r, bool tsv)
{
	long count[outcomeCount] = {};
	long bits = 0;
	for (const TrialResult &result : study.results[r]) {
		bits += result.bits;
		count[static_cast<int>(OutcomeOf(result))]++;
	}
	long n = study.trials;
	long damaged = n - count[static_cast<int>(Outcome::undamaged)];
	std::string probability = Fixed(Probability(study.rates[r]), 7);
	std::string meanBits = Fixed(static_cast<double>(bits) / static_cast<double>(n), 2);
	std::vector<std::string> cells = {study.rates[r].text, probability, std::to_string(n), meanBits,
	                                  std::to_string(count[0]), std::to_string(damaged)};
	std::string text = tsv ? Join(cells, "\t")
	                       : Format("%-9s %9s %6ld %9s %9ld %7ld", study.rates[r].text.c_str(), probability.c_str(), n,
	                                meanBits.c_str(), count[0], damaged);
	for (Outcome verdict : Verdicts(study.expecting, !study.timeout.empty())) {
		long k = count[static_cast<int>(verdict)];
		std::string f[3] = {"-", "-", "-"};
		if (damaged) {
			Interval interval = Wilson(k, damaged);
			f[0] = Fixed(static_cast<double>(k) / static_cast<double>(damaged), 4);
			f[1] = Fixed(interval.low, 4);
			f[2] = Fixed(interval.high, 4);
		}
		if (tsv)
			text += Join({"", std::to_string(k), f[0], f[1], f[2]}, "\t");
		else
			text += Format(" %*ld %6s %6s %6s", Width(verdict), k, f[0].c_str(), f[1].c_str(), f[2].c_str());
	}
	return text + "\n";
}

std::vector<Count> CountByBits(const Study &study, OutcomeSet failures)
{
	std::set<std::pair<long, long>> seen;  // trial, bits
	std::map<long, Count> counts;
	for (const auto &results : study.results)
		for (long i = 0; i < study.trials; i++) {
			const TrialResult &result = results[i];
			if (!seen.insert({i, result.bits}).second)
				continue;
			Count &count = counts[result.bits];
			count.k = result.bits;
			count.trials++;
			count.failures += Holds(failures, OutcomeOf(result));
		}
	std::vector<Count> sorted;
	for (const auto &[k, count] : counts)
		sorted.push_back(count);
	return sorted;
}

std::string CountsTable(const std::vector<Count> &counts, bool tsv)
{
	auto line = [tsv](const std::vector<std::string> &cells) {
		if (tsv)
			return Join(cells, "\t") + "\n";
		return Format("%-6s %8s %8s %8s %8s %8s\n", cells[0].c_str(), cells[1].c_str(), cells[2].c_str(),
		              cells[3].c_str(), cells[4].c_str(), cells[5].c_str());
	};
	std::string text = "\n";
	text += line({"k", "trials", "failures", "fraction", "low95", "high95"});
	for (const Count &count : counts) {
		Interval interval = CountInterval(count);
		text += line({std::to_string(count.k), std::to_string(count.trials), std::to_string(count.failures),
		              Fixed(static_cast<double>(count.failures) / static_cast<double>(count.trials), 4),
		              Fixed(interval.low, 4), Fixed(interval.high, 4)});
	}
	return text;
}

std::string PredictionsTable(const std::vector<Prediction> &rows, const std::vector<std::string> &texts, bool tsv)
{
	auto line = [tsv](const std::vector<std::string> &cells) {
		std::string text;
		if (tsv) {
			text = Join(cells, "\t");
		} else {
			text = Format("%-10s %10s %10s %10s %10s  %s", cells[0].c_str(), cells[1].c_str(), cells[2].c_str(),
			              cells[3].c_str(), cells[4].c_str(), cells[5].c_str());
			while (!text.empty() && text.back() == ' ')
				text.pop_back();
		}
		return text + "\n";
	};
	std::string text = "\n";
	text += line({"p", "predicted", "low", "high", "unobserved", "note"});
	for (std::size_t i = 0; i < rows.size(); i++) {
		const Prediction &row = rows[i];
		std::string note = row.unobserved >= 0.5
		                       ? "no better than trivial: the k that carry most of the weight at this p never occurred"
		                       : tsv ? "-" : "";
		text += line({texts[i], Format("%.3e", row.predicted), Format("%.3e", row.low), Format("%.3e", row.high),
		              Format("%.3e", row.unobserved), note});
	}
	return text;
}

}  // namespace trials

// The tables on standard output, aligned text or tab-separated values.
#pragma once

#include <string>
#include <vector>

#include "stats.h"
#include "study.h"

namespace trials {

// The table of the rates, or with --flips of the counts of bits: the
// header, and a row, read from its tally, whose outcomes' fractions are
// counted among its damaged trials, and its failures (those whose outcome
// is in failures) among all its trials.
std::string TableHeader(const Study &study, bool tsv);
std::string TableRow(const Study &study, int rate, bool tsv, OutcomeSet failures);

// The counts by bits changed, with their failures: of rates, each distinct
// damaged file once (trial i with the same bits changed at two rates is one
// file); of --flips, every trial, pooled with those of the rates at the
// same k, unless every subset was tried: then that count alone, exact.
std::vector<Count> CountByBits(const std::vector<const Study *> &studies, OutcomeSet failures);
std::vector<Count> CountByBits(const Study &study, OutcomeSet failures);
// The counts as -c prints them: each k up to above, and the k beyond it in
// ranges that double, above + 1 .. 2 (above + 1) - 1 and so on, each with
// the totals of its counts (exact only where they all are); every k alone
// when above is -1.
struct CountGroup {
	Count count;  // k: the first of the range
	long last;    // the last k of the range; count.k for a count alone
};
std::vector<CountGroup> GroupCounts(const std::vector<Count> &counts, long above);
std::string CountsTable(const std::vector<Count> &counts, bool tsv, long groupAbove = -1);

// The predictions, each p as it was given and as it is applied.
std::string PredictionsTable(const std::vector<Prediction> &rows, const std::vector<std::string> &texts,
                             const std::vector<std::string> &applied, bool tsv);

}  // namespace trials

// The tables on standard output, aligned text or tab-separated values.
#pragma once

#include <string>
#include <vector>

#include "stats.h"
#include "study.h"

namespace trials {

// The table of the rates: the header, and a rate's row, whose fractions
// are counted among its damaged trials.
std::string RatesHeader(const Study &study, bool tsv);
std::string RateRow(const Study &study, int rate, bool tsv);

// The counts by bits changed: each distinct damaged file once (trial i
// with the same bits changed at two rates is one file), with its failures,
// those whose outcome is in failures.
std::vector<Count> CountByBits(const Study &study, OutcomeSet failures);
std::string CountsTable(const std::vector<Count> &counts, bool tsv);

// The predictions, each p as it was given.
std::string PredictionsTable(const std::vector<Prediction> &rows, const std::vector<std::string> &texts, bool tsv);

}  // namespace trials

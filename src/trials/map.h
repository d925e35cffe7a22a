// Where a study's trials changed the input, and what they came to: for
// each position (a bit, or a unit of bytes) the trials that changed it and
// their outcomes (--map), drawn along the input (--map-plot), and the same
// for named regions of the input (--regions).  A trial counts at every
// position it changed: for single flips a bit's row is that flip's
// outcome, for more bits a marginal, not a cause.  The positions follow
// from what decides a trial, so that a run and a merge of its logs fill
// the map alike, trial by trial, in any order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "outcome.h"
#include "study.h"

namespace trials {

// A named part of the input: bytes start .. end - 1.
struct Region {
	std::string name;
	long long start, end;
};

// Reads --regions: NAME:START-END items between commas, or the name of a
// file of them (one or more a line, between commas; # begins a comment).
// Refuses, with one line, items that are not of that form, a region that
// is empty, named twice, or overlaps another.
std::vector<Region> ReadRegions(const std::string &text);

// --map-unit: "bit" (0), "byte" (1), or a number of bytes.  False for
// none of them.
bool ReadMapUnit(const std::string &text, long *unit);

// The bits the trial changed, from its seed, its count and the input's
// size alone: the damage made on an input of zeros.  In ascending order.
// With --damage, the first bit of each event instead.
std::vector<std::uint64_t> ChangedBits(const Study &study, int row, long trial);

class PositionMap {
public:
	// unit: 0 for each bit, else a number of bytes.
	PositionMap(long unit, std::vector<Region> regions);
	// The outcomes shown, as the study's table has them (a merge knows
	// them only once it has read the logs).
	void Show(std::vector<Outcome> shown)
	{
		verdicts = std::move(shown);
	}
	// Sizes the map for an input of this size; refuses a region past its
	// end.  Done by the first Add when not before.
	void Size(long long inputSize);
	// Counts a trial of the study at each position it changed.
	void Add(const Study &study, int row, long trial, Outcome verdict);
	// The map as TSV: offset, bit, trials, an outcome a column (and the
	// region, with --regions), one line per position.
	void WriteTsv(int fd, const std::string &shown) const;
	// The table of the regions: each region's trials and outcomes, the
	// failures among them and their interval.
	std::string RegionTable(bool tsv, OutcomeSet failures) const;
	// The gnuplot script of the failure fraction along the input, the
	// outcomes of failures stacked.
	std::string PlotScript(const std::string &terminal, const std::string &title, OutcomeSet failures) const;

private:
	long unit;
	std::vector<Region> regions;
	std::vector<Outcome> verdicts;
	long long inputSize = -1;
	std::size_t units = 0;
	// Counts per position: the trials, then by verdict (an outcome's
	// number; undamaged, which changed no bit, has the trials' place).
	static constexpr std::size_t width = outcomeCount;
	std::vector<std::uint32_t> counts;  // [position * width + column]
	std::vector<std::vector<long>> byRegion;  // [region, then the rest][column]
	bool exact = true;                  // every trial a single flip, every one tried

	int RegionAt(long long byte) const;
	std::string RegionName(std::size_t position) const;
};

}  // namespace trials

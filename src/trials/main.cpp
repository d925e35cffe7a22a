// noisyline-trials: sends one input through noisyline's injector many times
// per rate, trial i with the seed MixSeed(base + i) (or inverts exactly k of its
// bits, many times per k), runs a check on each damaged copy, and counts
// what the check made of it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <new>

#include "damage.h"
#include "log.h"
#include "map.h"
#include "options.h"
#include "plot.h"
#include "prepare.h"
#include "process.h"
#include "runner.h"
#include "say.h"
#include "stats.h"
#include "table.h"

using namespace trials;

static Outputs outputs;

// A failure or a signal ends the checks and removes what the run made,
// with every descriptor closed first: the failure may be that none was
// left.
static void Cleanup()
{
	EndChildren();
	ClearProgress();
	close_range(3, ~0U, 0);
	AbandonReplacement(&outputs.log);
	AbandonReplacement(&outputs.plot);
	AbandonReplacement(&outputs.map);
	AbandonReplacement(&outputs.mapPlot);
	if (!outputs.tmp.empty())
		RemoveTree(outputs.tmp);
	if (!outputs.keepMade.empty())
		rmdir(outputs.keepMade.c_str());  // only while it is empty
}

// Memory that runs out ends the run as any failure does: a reserve is
// given back for the cleanup and the line.
static char *memoryReserve = new char[1 << 20];

static void OutOfMemory()
{
	delete[] memoryReserve;
	memoryReserve = nullptr;
	std::set_new_handler(nullptr);
	Fail("out of memory");
}

static void Print(const std::string &text)
{
	if (int error = WriteAll(STDOUT_FILENO, text))
		Fail("error writing standard output: " + ErrorText(error));
}

// Descriptors 0 and 2, when closed, are put on /dev/null, so that no file
// opened later takes their place; a closed standard output is an error.
static void StandardStreams()
{
	for (int fd : {0, 2})
		if (fcntl(fd, F_GETFD) < 0) {
			int null = open("/dev/null", fd ? O_WRONLY : O_RDONLY);
			if (null >= 0 && null != fd) {
				dup2(null, fd);
				close(null);
			}
		}
	int flags = fcntl(STDOUT_FILENO, F_GETFL);
	if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
		Fail("error writing standard output: it is closed");
}

// --map, --map-plot and the table of --regions, from the map filled as the
// trials were counted.
static void FinishMap(PositionMap *map, const std::vector<Study> &studies, const Options &options)
{
	const Study &study = studies[0];
	map->Size(study.inputSize);
	map->Show(Verdicts(study.expecting, !study.timeout.empty()));
	if (!options.regions.empty())
		Print("\n" + map->RegionTable(options.tsv, options.failures));
	if (!options.map.empty()) {
		map->WriteTsv(outputs.map.fd, Printable(options.map));
		if (int error = FinishReplacement(&outputs.map))
			Fail("error writing --map '" + Printable(options.map) + "': " + ErrorText(error));
	}
	if (!options.mapPlot.empty()) {
		std::string size = study.inputSize == 1 ? "1 byte" : std::to_string(study.inputSize) + " bytes";
		std::string title = GnuplotText(study.inputName + " (" + size + "), check: " + Join(study.check, " "));
		std::string image = DrawPlot(map->PlotScript(options.mapPlotTerminal, title, options.failures), outputs.tmp);
		int error = WriteAll(outputs.mapPlot.fd, image);
		if (error || (error = FinishReplacement(&outputs.mapPlot)))
			Fail("error writing --map-plot '" + Printable(options.mapPlot) + "': " + ErrorText(error));
	}
}

static void Finish(const std::vector<Study> &studies, const Options &options, const std::string &logShown)
{
	if (!options.log.empty())
		if (int error = FinishReplacement(&outputs.log))
			Fail("error writing -l '" + logShown + "': " + ErrorText(error));
	if (studies[0].shardN > 1)
		return;
	long broken = 0, undamaged = 0;
	std::string first;
	std::vector<const Study *> all;
	for (const Study &study : studies) {
		all.push_back(&study);
		for (std::size_t r = 0; r < study.rows.size(); r++) {
			const Tally &tally = study.tallies[r];
			undamaged += CountOf(tally, Outcome::undamaged);
			if (tally.broken && !broken)
				first = RowName(study, static_cast<int>(r)) + ", trial " + std::to_string(tally.firstBroken) + ": " +
				        NameOf(tally.firstBrokenVerdict);
			broken += tally.broken;
		}
	}
	if (broken)
		Say("the check failed on " + std::to_string(broken) + " of " + std::to_string(undamaged) +
		    " undamaged trials (" + first + "), so it is broken: it must pass data that no bit was changed in");
	std::vector<Count> counts;
	if (options.counts || options.predicting)
		counts = CountByBits(all, options.failures);
	long bits = static_cast<long>(Positions(studies[0])), groupAbove = options.groupAbove;
	for (double p : options.predict)
		if (options.groupAbove < 0)
			groupAbove = std::max(groupAbove, WeightyCounts(bits, p).hi);
	if (options.counts)
		Print(CountsTable(counts, options.tsv, groupAbove));
	if (options.predicting)
		counts = WithNoFlips(counts, Holds(options.failures, Outcome::undamaged));
	if (options.predicting)
		Print(PredictionsTable(Predict(counts, bits, options.predict), options.predictTexts, options.appliedTexts,
		                       options.tsv));
	if (!options.plot.empty()) {
		PlotRequest request = {options.plotTerminal, options.logScale, options.predicting, options.predict,
		                       options.failures,     outputs.tmp};
		std::string image = DrawPlot(PlotScript(all, request, counts), outputs.tmp);
		int error = WriteAll(outputs.plot.fd, image);
		if (error || (error = FinishReplacement(&outputs.plot)))
			Fail("error writing -o '" + Printable(options.plot) + "': " + ErrorText(error));
	}
}

// --damaged: the trial's file on standard output, and nothing else.
static void WriteDamaged(const Options &options)
{
	Study study;
	std::string input, damaged;
	PrepareDamaged(options, &study, &input);
	DamageTrial(input, study, 0, options.damaged, &damaged);
	Print(damaged);
}

// The tables of a merge: the rates', then one of all the counts of --flips.
static void PrintMerged(const std::vector<Study> &studies, const Options &options)
{
	bool flipsShown = false;
	for (const Study &study : studies) {
		if (study.flipping && !flipsShown)
			Print((&study == &studies[0] ? "" : "\n") + TableHeader(study, options.tsv));
		flipsShown = flipsShown || study.flipping;
		if (!study.flipping)
			Print(TableHeader(study, options.tsv));
		for (std::size_t r = 0; r < study.rows.size(); r++)
			Print(TableRow(study, static_cast<int>(r), options.tsv, options.failures));
	}
}

int main(int argc, char *argv[])
{
	StandardStreams();
	SetUpSignals();
	OnFail(Cleanup);
	std::set_new_handler(OutOfMemory);
	Options options = ParseOptions(argc, argv);
	if (options.planOnly) {
		PrintPlan(options);
		return 0;
	}
	if (options.damaged >= 0) {
		WriteDamaged(options);
		return 0;
	}
	std::vector<Study> studies;
	std::string logShown = Printable(options.log);
	std::unique_ptr<PositionMap> map;
	if (!options.map.empty() || !options.mapPlot.empty() || !options.regions.empty())
		map = std::make_unique<PositionMap>(options.mapUnit,
		                                    options.regions.empty() ? std::vector<Region>() : ReadRegions(options.regions));
	TrialHook counted;
	if (map)
		counted = [&](const Study &study, int r, long i, Outcome verdict) { map->Add(study, r, i, verdict); };
	if (options.merging) {
		PrepareMerge(options, &outputs);
		studies = MergeRuns(options.merge, counted);
		PrintMerged(studies, options);
	} else {
		Run run;
		studies.resize(1);
		Study &study = studies[0];
		Prepare(options, &study, &run, &outputs);
		run.counted = counted;
		if (map)
			map->Size(study.inputSize);
		if (!options.mapPlot.empty() && study.inputSize == 0)
			Fail("--map-plot: the input is empty: no trial changes a bit, so there is nothing to draw");
		auto logged = [&](int r, long i, const TrialResult &result) {
			if (options.log.empty())
				return;
			if (int error = WriteAll(outputs.log.fd, LogLine(study, r, i, result)))
				Fail("error writing -l '" + logShown + "': " + ErrorText(error));
		};
		auto rowDone = [&](int r) {
			if (study.shardN > 1)
				return;
			Print((r ? "" : TableHeader(study, options.tsv)) + TableRow(study, r, options.tsv, options.failures));
		};
		RunTrials(&study, run, logged, rowDone);
	}
	Finish(studies, options, logShown);
	if (map && studies[0].shardN == 1)
		FinishMap(map.get(), studies, options);
	OnFail(nullptr);
	if (!outputs.tmp.empty())
		RemoveTree(outputs.tmp);
	return 0;
}

// The plot of -o, drawn by gnuplot: the outcomes' fractions against the
// probability applied, or with -P the failure rate predicted and its band.
#pragma once

#include <string>
#include <vector>

#include "stats.h"
#include "study.h"

namespace trials {

struct PlotRequest {
	std::string terminal;   // gnuplot's, for the file's kind
	bool logScale;
	bool predicting;
	std::vector<double> predict;  // the p of -P
	OutcomeSet failures;          // -F
	std::string tmp;              // where its script and its output are made
};

// The gnuplot script, the data in it.  Refuses a plot with nothing to draw.
// The studies are those of a run, or of a merge (the rates' first): the
// outcomes are drawn from the first, against the probability applied or
// with --flips against k.
std::string PlotScript(const std::vector<const Study *> &studies, const PlotRequest &request,
                       const std::vector<Count> &counts);

// Text for gnuplot's single quotes: of the command line, gnuplot sees only
// this, with no line break, no backquote (command substitution) and no at
// sign (macro).
std::string GnuplotText(const std::string &text);

// The image that gnuplot draws from the script, which is written to a file
// in tmp; refuses with one line when gnuplot fails.
std::string DrawPlot(const std::string &script, const std::string &tmp);

// gnuplot's terminal for a plot file, by its name's end (.svg or .png, in
// any case); empty for a name that gives no kind of plot.
std::string PlotTerminal(const std::string &path);

}  // namespace trials

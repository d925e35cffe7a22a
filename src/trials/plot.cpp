#include "plot.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "files.h"
#include "process.h"
#include "say.h"

namespace trials {

namespace {

struct Series {
	std::string title;  // empty: none in the legend
	std::string data;   // "x y [low high]" lines
	std::string using_;
	std::string style;
};

// One curve per outcome: its fraction of the damaged trials at each rate,
// or with --flips at each count of bits.
std::vector<Series> OutcomeSeries(const std::vector<const Study *> &studies)
{
	std::vector<Series> series;
	const Study &study = *studies[0];
	for (Outcome verdict : Verdicts(study.expecting, !study.timeout.empty())) {
		std::string data;
		for (const Study *run : studies)
		for (std::size_t r = 0; r < run->rows.size() && run->flipping == study.flipping; r++) {
			const Row &rate = run->rows[r];
			double p = rate.flips < 0 ? Probability(rate) : static_cast<double>(rate.flips);
			long count = CountOf(run->tallies[r], verdict), damaged = Damaged(run->tallies[r]);
			if (!(p > 0) || !damaged)
				continue;
			Interval interval = FractionInterval(count, damaged, EverySubsetTried(rate));
			data += Format("%.9g %.9g %.9g %.9g\n", p, static_cast<double>(count) / static_cast<double>(damaged),
			               interval.low, interval.high);
		}
		if (!data.empty())
			series.push_back({NameOf(verdict), data, "1:2:3:4", "yerrorlines linewidth 2 pointtype 7"});
	}
	return series;
}

// The failures measured at each rate among all trials, and the prediction
// with its band over the probabilities of -P and of the rates; the
// prediction is left out where its upper end is mostly weight that no
// trial measured.
std::vector<Series> PredictionSeries(const std::vector<const Study *> &studies, const PlotRequest &request,
                                     const std::vector<Count> &counts)
{
	std::string measured;
	std::vector<double> ps;
	for (const Study *run : studies)
	for (std::size_t r = 0; r < run->rows.size() && !run->flipping; r++) {
		const Study &study = *run;
		double p = Probability(study.rows[r]);
		if (!(p > 0))
			continue;
		long failed = Failed(study.tallies[r], request.failures);
		Interval interval = Wilson(failed, study.trials);
		measured += Format("%.9g %.9g %.9g %.9g\n", p, static_cast<double>(failed) / static_cast<double>(study.trials),
		                   interval.low, interval.high);
		ps.push_back(p);
	}
	for (double p : request.predict)
		if (p > 0)
			ps.push_back(p);
	if (ps.empty())
		return {};
	double min = *std::min_element(ps.begin(), ps.end()), max = *std::max_element(ps.begin(), ps.end());
	if (!(max > min))
		min = max / 100;  // one p: the curve up to it
	int steps = 60;
	for (int j = 1; j < steps; j++)
		ps.push_back(min * std::pow(max / min, static_cast<double>(j) / steps));
	std::sort(ps.begin(), ps.end());
	std::string predicted, band, high;
	bool remarked = false;
	for (const Prediction &row : Predict(counts, static_cast<long>(Positions(*studies[0])), ps)) {
		predicted += row.remark ? Format("%.9g NaN\n", row.p) : Format("%.9g %.9g\n", row.p, row.predicted);
		band += Format("%.9g %.9g %.9g\n", row.p, row.high, row.low);
		high += Format("%.9g %.9g\n", row.p, row.high);
		remarked = remarked || row.remark;
	}
	std::vector<Series> series = {
	    {"band", band, "1:3:2", "filledcurves fillcolor rgb \"gray80\" fillstyle solid 0.6 noborder"},
	    {"", high, "1:2", "lines dashtype 2 linecolor rgb \"gray40\""},
	    {remarked ? "predicted, where bounded" : "predicted", predicted, "1:2",
	     "lines linewidth 2"}};
	if (!measured.empty())
		series.push_back({"measured", measured, "1:2:3:4", "yerrorbars pointtype 7 linecolor rgb \"black\""});
	return series;
}

// The step of the ticks along k: a whole number of bits, 1, 2 or 5 times
// a power of ten, that puts about ten ticks or fewer over the counts.
long CountStep(const std::vector<const Study *> &studies)
{
	long least = -1, most = 0;
	for (const Study *run : studies)
		for (const Row &row : run->rows)
			if (run->flipping) {
				least = least < 0 || row.flips < least ? row.flips : least;
				most = row.flips > most ? row.flips : most;
			}
	for (long power = 1;; power *= 10)
		for (long step : {power, 2 * power, 5 * power})
			if (most - least <= 10 * step)
				return step;
}

// Numbers as gnuplot reads them and as a person would write them: the
// shortest form that gives the same double, up to 15 digits.
std::string Number(double value)
{
	return Format("%.15g", value);
}

// On a log axis a fraction of 0 is left out, and a low end at or below the
// floor drawn at it.
void ForLogAxis(Series *series, double floor)
{
	std::istringstream lines(series->data);
	std::string line, data;
	while (std::getline(lines, line)) {
		std::istringstream words(line);
		std::string x, y, low, rest;
		words >> x >> y >> low;
		std::getline(words, rest);
		std::vector<std::string> cells = {x, std::strtod(y.c_str(), nullptr) > 0 ? y : "NaN"};
		// The band's lower end of 0 has no place on a log axis: the band
		// is shaded only where it is above 0, its dashed upper end drawn
		// throughout, rather than dropped as a cliff to the axis' floor.
		bool band = series->title == "band";
		if (!low.empty())
			cells.push_back(std::strtod(low.c_str(), nullptr) <= (band ? 0 : floor) ? (band ? "NaN" : Number(floor)) : low);
		data += Join(cells, " ") + rest + "\n";
	}
	series->data = data;
}

// The y axis of a prediction: the failing outcomes (-F), and per what.
std::string FailureAxis(OutcomeSet failures)
{
	std::vector<std::string> names;
	for (int o = 0; o < outcomeCount; o++)
		if (Holds(failures, static_cast<Outcome>(o)))
			names.push_back(outcomeNames[o]);
	return "failure rate (" + Join(names, ", ") + ") per transmission of the input";
}

}  // namespace

std::string PlotScript(const std::vector<const Study *> &studies, const PlotRequest &request,
                       const std::vector<Count> &counts)
{
	const Study &study = *studies[0];
	std::vector<Series> series =
	    request.predicting ? PredictionSeries(studies, request, counts) : OutcomeSeries(studies);
	if (series.empty())
		Fail("-o: no rate above 0 damaged anything, so there is nothing to draw");
	double least = 0;
	for (const Series &s : series) {
		std::istringstream lines(s.data);
		std::string line;
		while (std::getline(lines, line)) {
			std::istringstream words(line);
			std::string x, y;
			words >> x;
			while (words >> y) {
				double value = std::strtod(y.c_str(), nullptr);
				if (value > 0 && (least == 0 || value < least))
					least = value;
			}
		}
	}
	double floor = request.logScale ? (least > 0 ? least : 1e-4) / 2 : 0;
	if (request.logScale)
		for (Series &s : series)
			ForLogAxis(&s, floor);

	std::string size = study.inputSize == 1 ? "1 byte" : std::to_string(study.inputSize) + " bytes";
	std::string check = Join(study.check, " ");
	// Of the command line, gnuplot sees only this, in single quotes: no
	// line break, no backquote (command substitution), no at sign (macro).
	std::string title;
	std::string trials = std::to_string(study.trials) + " trials per rate";
	if (study.flipping) {
		long all = 0, counts = 0;
		for (const Study *run : studies)
			for (std::size_t r = 0; r < run->rows.size(); r++) {
				all += TrialsOf(*run, static_cast<int>(r));
				counts++;
			}
		trials = std::to_string(all) + " trials of " + std::to_string(counts) + (counts == 1 ? " count" : " counts");
	}
	title = GnuplotText(study.inputName + " (" + size + "), check: " + check + ", " + trials);
	bool byCount = !request.predicting && study.flipping;
	std::string counted = study.damage.kind == Kind::bit ? "bits changed" : EventName(study.damage, true);
	std::string countAxis = "set xlabel '" + counted + " (k)'\nset xtics " + std::to_string(CountStep(studies)) + "\n";
	std::string xAxis = byCount ? countAxis
	                            : std::string("set xlabel 'probability per bit") +
	                                  (request.predicting ? "" : " applied (T/32768)") +
	                                  "'\nset logscale x\nset xtics 10\nset format x '1e%T'\n";
	std::string script = "set terminal " + request.terminal + "\nset termoption noenhanced\n" + "set title '" + title +
	                     "'\n" + xAxis + "set ylabel '" +
	                     (request.predicting ? FailureAxis(request.failures) : "fraction of damaged trials") +
	                     "'\n" +
	                     (request.logScale ? "set logscale y\nset format y '1e%T'\nset yrange [" + Number(floor) + ":1.5]\n"
	                                       : "set yrange [-0.05:1.05]\n") +
	                     "set grid\nset key outside right top\nset offsets graph 0.05, graph 0.05, 0, 0\nplot ";
	for (std::size_t s = 0; s < series.size(); s++)
		script += std::string(s ? ", " : "") + "'-' using " + series[s].using_ + " with " + series[s].style + " " +
		          (series[s].title.empty() ? "notitle" : "title '" + series[s].title + "'");
	script += "\n";
	for (const Series &s : series)
		script += s.data + "e\n";
	return script;
}

std::string GnuplotText(const std::string &text)
{
	std::string quoted;
	for (char c : Printable(text)) {
		if (c == '`' || c == '@')
			quoted += '_';
		else if (c == '\'')
			quoted += "''";
		else
			quoted += c;
	}
	return quoted;
}

std::string DrawPlot(const std::string &script, const std::string &tmp)
{
	std::string path = tmp + "/plot.gp";
	if (int error = MakeFile(path, script))
		Fail("cannot write the plot's script: " + ErrorText(error));
	Captured drawn = Capture(FindProgram("gnuplot"), {"gnuplot", path});
	if (drawn.waitStatus != 0 || drawn.out.empty()) {
		std::string complaint;
		std::istringstream lines(drawn.err);
		for (std::string line; complaint.empty() && std::getline(lines, line);)
			if (line.find_first_not_of(" \t\r") != std::string::npos)
				complaint = line;
		Fail("gnuplot failed to draw the plot (" +
		     (complaint.empty() ? DescribeStatus(drawn.waitStatus) : Printable(complaint)) + ")");
	}
	return drawn.out;
}

std::string PlotTerminal(const std::string &path)
{
	auto endsWith = [&](const char *end) {
		std::size_t n = std::strlen(end);
		return path.size() >= n && strcasecmp(path.c_str() + path.size() - n, end) == 0;
	};
	if (endsWith(".svg"))
		return "svg size 800,500 dynamic font \"sans,12\" background rgb \"white\"";
	if (endsWith(".png"))
		return "pngcairo size 800,500 font \"sans,10\" background rgb \"white\"";
	return "";
}

}  // namespace trials

#include "options.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "map.h"
#include "match.h"
#include "plot.h"
#include "process.h"
#include "say.h"
#include "study.h"

namespace trials {

namespace {

const char *const defaultRates[] = {"0.000031", "0.0001", "0.0003", "0.001", "0.003", "0.01", "0.03", "0.1"};

// What the command line asks for: a run, a shard of one (a run with
// --shard, whose results are its log), a merge of logs, or the file of one
// trial (--damaged).
enum Mode : unsigned { run = 1, shard = 2, merge = 4, damaged = 8 };
constexpr unsigned trialsMade = run | shard | damaged;  // the rows and their trials
constexpr unsigned checksRun = run | shard;            // the checks and what they leave
constexpr unsigned shown = run | merge;                // the table and what follows it
constexpr unsigned every = run | shard | merge | damaged;

// An option takes no value, one (attached, after "=" for a long one, or
// the next word), or all the words after it.
enum Takes { nothing, aValue, theRest };

struct OptionRow {
	const char *name;
	Takes takes;
	unsigned modes;
};

// Every option, with the modes it belongs to; an option given out of its
// mode is refused, the first of them in this order.
const OptionRow optionTable[] = {
    {"-n", aValue, trialsMade},       // trials per row
    {"-r", aValue, trialsMade},       // the rates
    {"--flips", aValue, trialsMade},  // or the counts of bits
    {"--damage", aValue, trialsMade}, // or of events of another kind
    {"-b", aValue, trialsMade},       // the seed of trial 0
    {"--aim", aValue, checksRun},     // a plan aimed at probabilities
    {"--budget", aValue, checksRun},  // with this many trials in all
    {"--plan", nothing, checksRun},   // printed alone
    {"-j", aValue, checksRun},
    {"-t", aValue, checksRun},
    {"-q", nothing, checksRun},       // no progress line
    {"-i", aValue, trialsMade},
    {"-e", aValue, checksRun},
    {"--detected-if", aValue, checksRun},
    {"-l", aValue, checksRun},
    {"-k", aValue, checksRun},
    {"-K", aValue, checksRun},
    {"--serve", nothing, checksRun},  // the check started once per job
    {"-f", aValue, shown},            // the table's form
    {"-o", aValue, shown},            // the plot
    {"-y", aValue, shown},            // the plot's axis
    {"-c", nothing, shown},           // the counts by bits
    {"--group", aValue, shown},       // those beyond a k in ranges
    {"-F", aValue, shown},            // the failures of the table, -c and -P
    {"-P", aValue, shown},            // the predictions
    {"--map", aValue, shown},         // the outcomes by position
    {"--map-unit", aValue, shown},
    {"--map-plot", aValue, shown},
    {"--regions", aValue, shown},
    {"--shard", aValue, shard},
    {"--damaged", aValue, damaged},
    {"--merge", theRest, merge},
    {"-h", nothing, every},
    {"--help", nothing, every},
};

// Why a command line is refused: ReadCommandLine gives its message.
struct Refusal {
	std::string message;
};

[[noreturn]] void Refuse(const std::string &message)
{
	throw Refusal{message};
}

// The words of the command line, each option's values in their order.
struct Given {
	std::map<std::string, std::vector<std::string>> values;
	std::vector<std::string> rest;  // the check command, or the logs of --merge
	bool haveCheck = false;
	bool help = false;

	bool Has(const std::string &name) const { return values.count(name) > 0; }
	// The last value given, as for every option but --flips.
	std::string Value(const std::string &name, const std::string &otherwise = "") const
	{
		return Has(name) ? values.at(name).back() : otherwise;
	}
};

// The option a word is, and the value it carries (or "" for none); null
// for a word that is no option.
const OptionRow *Named(const std::string &word, std::string *value, bool *attached)
{
	for (const OptionRow &row : optionTable) {
		std::string name = row.name;
		bool isLong = name[1] == '-';
		*attached = false;
		if (word == name)
			return &row;
		if (row.takes != aValue || word.rfind(isLong ? name + "=" : name, 0) != 0)
			continue;
		*value = word.substr(name.size() + isLong);
		*attached = !value->empty() || isLong;
		return &row;
	}
	return nullptr;
}

// Reads the words into given: the options, up to the check command (after
// "--" or the last option) or the logs of --merge.
Given Collect(const std::vector<std::string> &words)
{
	Given given;
	for (std::size_t w = 0; w < words.size(); w++) {
		const std::string &word = words[w];
		std::string value;
		bool attached = false;
		const OptionRow *option = word == "--" ? nullptr : Named(word, &value, &attached);
		if (!option && word != "--" && word.size() >= 2 && word[0] == '-')
			Refuse("unknown option " + Printable(word));
		if (!option) {
			given.rest.assign(words.begin() + static_cast<long>(w + (word == "--")), words.end());
			given.haveCheck = true;
			return given;
		}
		if (option->takes == theRest) {
			given.rest.assign(words.begin() + static_cast<long>(w + 1), words.end());
			if (given.rest.empty())
				Refuse(std::string(option->name) + " needs at least one log");
			given.values[option->name] = {};
			return given;
		}
		if (option->takes == aValue && !attached) {
			if (w + 1 >= words.size())
				Refuse(std::string(option->name) + " needs a value");
			value = words[++w];
		}
		given.values[option->name].push_back(value);
		if (std::string(option->name) == "-h" || std::string(option->name) == "--help") {
			given.help = true;
			return given;
		}
	}
	return given;
}

// The mode of the command line, from the options that make one: a merge
// runs no trial and --damaged no check, so each refuses what the next
// would take.
Mode ModeOf(const Given &given)
{
	return given.Has("--merge") ? merge : given.Has("--damaged") ? damaged : given.Has("--shard") ? shard : run;
}

// Refuses an option, or a check command, that is not of the mode: one form
// of words for each mode.  A run takes all but the options that make the
// other modes.
void RefuseOutOfMode(const Given &given, Mode mode)
{
	auto refuse = [&](const std::string &what) {
		if (mode == merge)
			Refuse(what + " belongs to the run that made the logs, not to --merge");
		if (mode == damaged)
			Refuse(what + " does not go with --damaged, which only writes a trial's file");
		Refuse(what + " needs all trials: give it to --merge");
	};
	for (const OptionRow &row : optionTable)
		if (!(row.modes & mode) && given.Has(row.name))
			refuse(row.name);
	if (mode == damaged && given.haveCheck)
		refuse("a check command");
}

// A whole number, of any number of digits, without its leading zeros.
std::string Digits(const std::string &name, const std::string &value)
{
	if (!Matches(value, "[0-9]+"))
		Refuse(name + " '" + Printable(value) + "': not a whole number");
	std::size_t first = value.find_first_not_of('0');
	return first == std::string::npos ? "0" : value.substr(first);
}

// A whole number; one beyond the range of long is LONG_MAX, above every
// bound.
long WholeNumber(const std::string &name, const std::string &value)
{
	std::string digits = Digits(name, value);
	return digits.size() > 18 ? LONG_MAX : std::stol(digits);
}

OutcomeSet Outcomes(const std::string &name, const std::string &list)
{
	OutcomeSet set = 0;
	for (const std::string &word : SplitList(list)) {
		Outcome outcome;
		if (!OutcomeNamed(word, &outcome))
			Refuse(name + ": '" + Printable(word) +
			       "' is not an outcome (undamaged, detected, passed, right, silent, killed, timeout)");
		set = With(set, outcome);
	}
	return set;
}

// Seconds as a decimal number, to the nanosecond; the text the log keeps
// is the shortest that gives the same time.
long long Seconds(const std::string &value, std::string *text)
{
	std::vector<std::string> parts;
	if (!Matches(value, "([0-9]{1,12})(\\.([0-9]*))?|\\.([0-9]+)", &parts))
		Refuse("-t '" + Printable(value) + "': not a number of seconds");
	long long whole = parts[0].empty() ? 0 : std::stoll(parts[0]);
	std::string fraction = parts[0].empty() ? parts[3] : parts[2];
	fraction = fraction.substr(0, 9);
	while (!fraction.empty() && fraction.back() == '0')
		fraction.pop_back();
	long long ns = 0;
	for (std::size_t i = 0; i < 9; i++)
		ns = ns * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
	*text = std::to_string(whole) + (fraction.empty() ? "" : "." + fraction);
	if (whole == 0 && ns == 0)
		Refuse("-t '" + Printable(value) + "': more than 0 seconds, to the nanosecond");
	if (whole > 2147483647 || (whole == 2147483647 && ns > 0))
		Refuse("-t " + *text + ": at most 2147483647 seconds");
	return whole * 1000000000LL + ns;
}

// The base: with --flips any whole number below 2^64, else any whole
// number, taken modulo 65536 as noisyline takes its seed.
std::uint64_t Base(const std::string &value, bool flipping)
{
	std::string digits = Digits("-b", value);
	if (!flipping) {
		long base = 0;
		for (char digit : digits)
			base = (base * 10 + (digit - '0')) % distinctRuns;
		return static_cast<std::uint64_t>(base);
	}
	if (digits.size() > 20 || (digits.size() == 20 && digits > "18446744073709551615"))
		Refuse("-b '" + Printable(value) + "': not a whole number below 2^64");
	return std::stoull(digits);
}

// The file of a plot option (-o, --map-plot), and gnuplot's terminal for
// it; refused when gnuplot is not there to draw it.
std::string PlotFile(const Given &given, const char *option, std::string *terminal)
{
	std::string path = given.Value(option);
	*terminal = PlotTerminal(path);
	if (terminal->empty())
		Refuse(option + std::string(" '") + Printable(path) + "': the plot file must end in .svg or .png");
	if (FindProgram("gnuplot").empty())
		Refuse(option + std::string(" needs gnuplot, which is not installed (Debian package gnuplot-nox)"));
	return path;
}

// --map, --map-unit, --map-plot and --regions: the outcomes by position.
void ReadMap(const Given &given, Options *options)
{
	options->map = given.Value("--map");
	if (given.Has("--map") && options->map.empty())
		Refuse("--map: no file named");
	options->regions = given.Value("--regions");
	if (given.Has("--regions") && options->regions.empty())
		Refuse("--regions: no region");
	if (given.Has("--map-unit") && !ReadMapUnit(given.Value("--map-unit"), &options->mapUnit))
		Refuse("--map-unit '" + Printable(given.Value("--map-unit")) + "': the unit is bit, byte or a number of bytes");
	if (given.Has("--map-unit") && !given.Has("--map") && !given.Has("--map-plot"))
		Refuse("--map-unit needs --map or --map-plot");
	if (given.Has("--map-plot"))
		options->mapPlot = PlotFile(given, "--map-plot", &options->mapPlotTerminal);
}

// -f, -y, -F, -P and -o: how the table, the counts, the predictions and
// the plot are shown (their defaults, where they are not of the mode).
void ReadShown(const Given &given, Options *options)
{
	std::string format = given.Value("-f", "text");
	if (format != "text" && format != "tsv")
		Refuse("-f '" + Printable(format) + "': the format is text or tsv");
	options->tsv = format == "tsv";
	std::string scale = given.Value("-y", "lin");
	if (scale != "lin" && scale != "log")
		Refuse("-y '" + Printable(scale) + "': the scale is lin or log");
	options->logScale = scale == "log";
	options->failures = Outcomes("-F", given.Value("-F", "detected,silent,killed,timeout"));
	options->counts = given.Has("-c");
	if (given.Has("--group") && !options->counts)
		Refuse("--group needs -c: it groups the counts that -c prints");
	if (given.Has("--group") && (options->groupAbove = WholeNumber("--group", given.Value("--group"))) > 999999999)
		Refuse("--group " + Digits("--group", given.Value("--group")) + ": a number of bits below 10^9");
	options->predicting = given.Has("-P");
	for (const std::string &text : SplitList(given.Value("-P"))) {
		double p = 0;
		std::string applied;
		if (!ReadProbability(text, &p, &applied))
			Refuse("-P: '" + Printable(text) + "' is not a probability between 0 and 1, T/32768 or rate:R for a rate R");
		options->predictTexts.push_back(text);
		options->appliedTexts.push_back(applied);
		options->predict.push_back(p);
	}
	ReadMap(given, options);
	if (given.Has("-o"))
		options->plot = PlotFile(given, "-o", &options->plotTerminal);
}

// One word of --flips: K or a range K-L, with or without the trials of
// its counts, :N or :all (every subset once).
void ReadFlipsWord(const std::string &word, std::set<long> *seen, Options *options)
{
	std::vector<std::string> parts;
	if (!Matches(word, "(0|[1-9][0-9]{0,8})(-(0|[1-9][0-9]{0,8}))?(:([0-9]+|all))?", &parts))
		Refuse("--flips: '" + Printable(word) + "' is not a number of bits, a range K-L, with :N or :all trials");
	long first = std::stol(parts[0]), last = parts[2].empty() ? first : std::stol(parts[2]);
	if (last < first)
		Refuse("--flips: '" + Printable(word) + "': the range ends below its start");
	long trials = 0;
	if (parts[4] == "all")
		trials = everySubset;
	else if (!parts[4].empty() && (trials = WholeNumber("--flips", parts[4])) < 1)
		Refuse("--flips: '" + Printable(word) + "': at least one trial");
	else if (trials > mostFlipTrials)
		Refuse("--flips: '" + Printable(word) + "': at most " + std::to_string(mostFlipTrials) + " trials per count");
	if (last - first + 1 > mostCounts - static_cast<long>(options->flips.size()))
		Refuse("--flips: more than " + std::to_string(mostCounts) + " counts");
	for (long k = first; k <= last; k++) {
		if (!seen->insert(k).second)
			Refuse("--flips: " + std::to_string(k) + " is given twice");
		options->flips.push_back(k);
		options->flipTrials.push_back(trials);
	}
}

// The counts of every --flips, none twice, each with the trials it asks
// for; refused beside -r.
void ReadFlips(const Given &given, Options *options)
{
	options->flipping = given.Has("--flips");
	std::set<long> seen;
	for (const std::string &list : options->flipping ? given.values.at("--flips") : std::vector<std::string>{}) {
		for (const std::string &word : SplitList(list))
			ReadFlipsWord(word, &seen, options);
		if (options->flips.empty())
			Refuse("--flips: no number of bits");
	}
	if (options->flipping && given.Has("-r"))
		Refuse("--flips and -r do not go together: a run is of rates or of counts of bits");
	if (!given.Has("--damage"))
		return;
	std::string kind = given.Value("--damage");
	if (!ReadDamage(kind, &options->damage))
		Refuse("--damage '" + Printable(kind) + "': the kinds are bit, burst:L, erase:B, drop:B and cut (L bits, B bytes, from 1 to 999999999)");
	if (!options->flipping && !given.Has("--aim"))
		Refuse("--damage needs --flips k[,k...] or --aim: the counts of its events");
}

// --aim and --budget: the plan chooses the trials of every count, of the
// --flips given or of the k that carry weight; --plan prints it alone.
void ReadAim(const Given &given, Options *options)
{
	if (!given.Has("--aim") && !given.Has("--budget") && !given.Has("--plan"))
		return;
	if (!given.Has("--aim") || !given.Has("--budget"))
		Refuse(std::string(given.Has("--aim") ? "--aim needs --budget N, the trials of the plan in all"
		                                      : "--budget and --plan need --aim p[,p...], the probabilities the plan aims at"));
	for (const std::string &text : SplitList(given.Value("--aim"))) {
		double p = 0;
		std::string applied;
		if (!ReadProbability(text, &p, &applied) || !(p > 0) || !(p < 1))
			Refuse("--aim: '" + Printable(text) + "' is not a probability above 0 and below 1");
		options->aims.push_back(p);
		options->aimTexts.push_back(text);
	}
	if (options->aims.empty())
		Refuse("--aim: no probability");
	options->budget = WholeNumber("--budget", given.Value("--budget"));
	std::string budget = "--budget " + Digits("--budget", given.Value("--budget"));
	if (options->budget < 1 || options->budget > mostFlipTrials)
		Refuse(budget + ": from 1 to " + std::to_string(mostFlipTrials) + " trials");
	if (given.Has("-r"))
		Refuse("--aim plans counts of bits, not rates: it does not go with -r");
	if (given.Has("-n"))
		Refuse("-n does not go with --aim, whose plan gives every count its trials");
	for (long trials : options->flipTrials)
		if (trials)
			Refuse("--aim gives every count its trials: give --flips without :N or :all");
	options->flipping = true;
	options->planOnly = given.Has("--plan");
}

// -n, -b and the rates of -r (or their defaults): the trials of every row.
void ReadTrials(const Given &given, Options *options)
{
	if (given.Has("-n"))
		options->trials = WholeNumber("-n", given.Value("-n"));
	std::string trials = "-n " + (given.Has("-n") ? Digits("-n", given.Value("-n")) : std::to_string(options->trials));
	if (options->trials < 1)
		Refuse(trials + ": at least one trial");
	if (options->flipping && options->trials > mostFlipTrials)
		Refuse(trials + ": at most " + std::to_string(mostFlipTrials) + " trials per count");
	if (!options->flipping && options->trials > distinctRuns)
		Refuse(trials + ": at most " + std::to_string(distinctRuns) + " trials, there are no more distinct runs");
	options->base = given.Has("-b") ? Base(given.Value("-b"), options->flipping) : 0;
	if (options->flipping)
		return;
	options->rates = given.Has("-r") ? SplitList(given.Value("-r"))
	                                 : std::vector<std::string>(std::begin(defaultRates), std::end(defaultRates));
	if (options->rates.empty())
		Refuse("-r: no rate");
	for (std::size_t r = 0; r < options->rates.size(); r++) {
		const std::string &text = options->rates[r];
		if (!Matches(text, decimalPattern))
			Refuse("-r: '" + Printable(text) + "' is not a plain decimal number");
		for (std::size_t before = 0; before < r; before++)
			if (options->rates[before] == text)
				Refuse("-r: the rate " + text + " is given twice");
	}
}

// --shard K/N, with 0 <= K < N and N within the shards a log can name.
void ReadShard(const Given &given, Options *options)
{
	std::string text = given.Value("--shard");
	std::vector<std::string> parts;
	if (!Matches(text, "([0-9]+)/([0-9]+)", &parts))
		Refuse("--shard '" + Printable(text) + "': give K/N with 0 <= K < N");
	long k = WholeNumber("--shard", parts[0]), n = WholeNumber("--shard", parts[1]);
	if (n > mostShards)
		Refuse("--shard " + Digits("--shard", parts[0]) + "/" + Digits("--shard", parts[1]) + ": at most " +
		       std::to_string(mostShards) + " shards");
	if (k >= n)
		Refuse("--shard '" + Printable(text) + "': give K/N with 0 <= K < N");
	options->shardK = k;
	options->shardN = n;
	if (!given.Has("-l"))
		Refuse("--shard needs -l log: a shard's results are its log");
}

// What a run, a shard and --damaged read first: how the results are shown
// (the defaults, where that is not of the mode), the counts of --flips and
// the input.
Options ReadInput(const Given &given)
{
	Options options;
	ReadShown(given, &options);
	ReadFlips(given, &options);
	if (!given.Has("-i"))
		Refuse("no input file (-i input)");
	options.input = given.Value("-i");
	return options;
}

// A run, or a shard of one: the trials, the check, and what it keeps.
Options ReadRun(const Given &given, Mode mode)
{
	Options options = ReadInput(given);
	ReadAim(given, &options);
	options.check = given.rest;
	if (options.check.empty() && !options.planOnly)
		Refuse("no check command (after --)");
	ReadTrials(given, &options);
	options.jobs = given.Has("-j") ? WholeNumber("-j", given.Value("-j")) : Cores();
	if (options.jobs < 1)
		Refuse("-j " + Digits("-j", given.Value("-j")) + ": at least one job");
	if (given.Has("-t"))
		options.timeoutNs = Seconds(given.Value("-t"), &options.timeoutText);
	options.quiet = given.Has("-q");
	options.keepSet = Outcomes("-K", given.Value("-K", "silent,killed,timeout"));
	if (given.Has("-K") && !given.Has("-k"))
		Refuse("-K needs -k DIR to keep anything in");
	options.detectedIf = given.Value("--detected-if");
	if (given.Has("--detected-if") && options.detectedIf.empty())
		Refuse("--detected-if: an empty pattern matches every line: give one that tells damage from its absence");
	if (std::string error = PatternError(options.detectedIf); !error.empty())
		Refuse("--detected-if '" + Printable(options.detectedIf) + "': " + error);
	options.expecting = given.Has("-e");
	options.expected = given.Value("-e");
	options.log = given.Value("-l");
	options.keep = given.Value("-k");
	options.serve = given.Has("--serve");
	if (options.serve)
		for (const std::string &word : options.check)
			if (word.find("{}") != std::string::npos)
				Refuse("--serve: the check is given each damaged file's path on its input, and its command no {}");
	if (options.serve && given.Has("--detected-if"))
		Refuse("--detected-if does not go with --serve: a served check answers with the trial's status itself");
	if (mode == shard)
		ReadShard(given, &options);
	return options;
}

// --damaged: one row's trial, made as the run made it.
Options ReadDamaged(const Given &given)
{
	Options options = ReadInput(given);
	std::size_t rows = options.flipping ? options.flips.size() : SplitList(given.Value("-r")).size();
	if (rows != 1)
		Refuse("--damaged writes the trial of one row: give one rate (-r) or one count (--flips)");
	ReadTrials(given, &options);
	std::string trial = given.Value("--damaged");
	if (!Matches(trial, "[0-9]{1,9}"))
		Refuse("--damaged '" + Printable(trial) + "': not a trial's number");
	options.damaged = std::stol(trial);
	return options;
}

// --merge: the logs, and how their table is shown.
Options ReadMerge(const Given &given)
{
	Options options;
	ReadShown(given, &options);
	options.merge = given.rest;
	options.merging = true;
	return options;
}

void WriteUsage()
{
	std::string usage = Usage();
	std::size_t done = 0;
	while (done < usage.size()) {
		ssize_t n = write(STDOUT_FILENO, usage.data() + done, usage.size() - done);
		if (n <= 0)
			Fail("error writing standard output: " + ErrorText(n < 0 ? errno : EIO));
		done += static_cast<std::size_t>(n);
	}
}

}  // namespace

std::string Usage()
{
	std::string name = programName;
	return "Usage: " + name +
	       " [-n trials] [-r rate[,rate...]] [--flips k[-l][:n|:all][,...] [--damage kind]]\n"
	       "         [-b base] [-j jobs] [-t seconds] [-q] [-e expected] [--detected-if regex] [-l log]\n"
	       "         [-k dir] [-K outcomes] [--serve] [-f text|tsv] [-o plot.svg|plot.png] [-y lin|log]\n"
	       "         [-c [--group k]] [-F outcomes] [-P p[,p...]] [--aim p[,p...] --budget N [--plan]] [--map map.tsv]\n"
	       "         [--map-unit bit|byte|bytes] [--map-plot plot.svg|plot.png] [--regions name:start-end[,...]|file]\n"
	       "         -i input -- check-command [args...]\n"
	       "       " + name + " [-n trials] [-r rate[,rate...]] [--flips k[-l][:n|:all][,...] [--damage kind]]\n"
	       "         [-b base] [-j jobs] [-t seconds] [-e expected] [--detected-if regex] [-k dir] [-K outcomes]\n"
	       "         [--serve] [--aim p[,p...] --budget N] --shard K/N -l log -i input -- check-command [args...]\n"
	       "       " + name + " [-f text|tsv] [-o plot] [-y lin|log] [-c [--group k]] [-F outcomes] [-P p[,p...]]\n"
	       "         [--map map.tsv] [--map-unit unit] [--map-plot plot] [--regions regions] --merge log...\n" +
	       "       " + name + " -r rate|--flips k[:n|:all] [--damage kind] [-n trials] [-b base] --damaged trial -i input\n";
}

bool ReadProbability(const std::string &text, double *p, std::string *applied)
{
	std::vector<std::string> parts;
	if (Matches(text, "(0|[1-9][0-9]{0,4})/32768", &parts)) {
		long threshold = std::stol(parts[0]);
		if (threshold > drawCount)
			return false;
		*p = static_cast<double>(threshold) / drawCount;
		*applied = threshold == drawCount ? "1" : ExactProbability(static_cast<int>(threshold));
		return true;
	}
	if (text.rfind("rate:", 0) == 0) {
		Row rate;
		if (!Matches(text.substr(5), decimalPattern) || !MakeRate(text.substr(5), &rate))
			return false;
		*p = Probability(rate);
		*applied = ExactProbability(rate.threshold);
		return true;
	}
	if (text.empty() || text[0] == '+' || text[0] == '-' || !Matches(text, decimalPattern) ||
	    std::strtod(text.c_str(), nullptr) > 1)
		return false;
	*p = std::strtod(text.c_str(), nullptr);
	*applied = text;
	return true;
}

Parsed ReadCommandLine(const std::vector<std::string> &words)
{
	Parsed parsed;
	try {
		Given given = Collect(words);
		parsed.help = given.help;
		if (parsed.help)
			return parsed;
		Mode mode = ModeOf(given);
		RefuseOutOfMode(given, mode);
		parsed.options = mode == merge ? ReadMerge(given) : mode == damaged ? ReadDamaged(given) : ReadRun(given, mode);
	} catch (const Refusal &refusal) {
		parsed.refusal = refusal.message;
	}
	return parsed;
}

Options ParseOptions(int argc, char *argv[])
{
	Parsed parsed = ReadCommandLine(std::vector<std::string>(argv + 1, argv + argc));
	if (parsed.help) {
		WriteUsage();
		std::exit(0);
	}
	if (!parsed.refusal.empty())
		Fail(parsed.refusal);
	return parsed.options;
}

}  // namespace trials

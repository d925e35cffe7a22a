#include "options.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

#include "match.h"
#include "say.h"
#include "study.h"

namespace trials {

namespace {

const char *const defaultRates[] = {"0.000031", "0.0001", "0.0003", "0.001", "0.003", "0.01", "0.03", "0.1"};
const char optionsWithValues[] = "nrbjotielkKfyFP";


long WholeNumber(char name, const std::string &value)
{
	if (!Matches(value, "[0-9]{1,15}"))
		Fail(std::string("-") + name + " '" + Printable(value) + "': not a whole number");
	return std::stol(value);
}

OutcomeSet Outcomes(char name, const std::string &list)
{
	OutcomeSet set = 0;
	for (const std::string &word : SplitList(list)) {
		Outcome outcome;
		if (!OutcomeNamed(word, &outcome))
			Fail(std::string("-") + name + ": '" + Printable(word) +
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
		Fail("-t '" + Printable(value) + "': not a number of seconds");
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
		Fail("-t '" + Printable(value) + "': more than 0 seconds, to the nanosecond");
	if (whole > 2147483647 || (whole == 2147483647 && ns > 0))
		Fail("-t " + *text + ": at most 2147483647 seconds");
	return whole * 1000000000LL + ns;
}

// A seed of --flips: any whole number below 2^64.
std::uint64_t Seed(char name, const std::string &value)
{
	if (!Matches(value, "[0-9]{1,20}") || (value.size() == 20 && value > "18446744073709551615"))
		Fail(std::string("-") + name + " '" + Printable(value) + "': not a whole number below 2^64");
	return std::stoull(value);
}

long Cores()
{
	cpu_set_t set;
	if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
		return CPU_COUNT(&set);
	long online = sysconf(_SC_NPROCESSORS_ONLN);
	return online > 0 ? online : 1;
}

void PlotTarget(Options *options)
{
	const std::string &path = options->plot;
	auto endsWith = [&](const char *end) {
		std::size_t n = std::strlen(end);
		return path.size() >= n && strcasecmp(path.c_str() + path.size() - n, end) == 0;
	};
	if (endsWith(".svg"))
		options->plotTerminal = "svg size 800,500 dynamic font \"sans,12\" background rgb \"white\"";
	else if (endsWith(".png"))
		options->plotTerminal = "pngcairo size 800,500 font \"sans,10\" background rgb \"white\"";
	else
		Fail("-o '" + Printable(path) + "': the plot file must end in .svg or .png");
	if (FindProgram("gnuplot").empty())
		Fail("-o needs gnuplot, which is not installed (Debian package gnuplot-nox)");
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
	return std::string("Usage: ") + programName +
	       " [-n trials] [-r rate[,rate...]] [--flips k[,k...]] [-b base] [-j jobs] [-t seconds]\n"
	       "         [-e expected] [-l log] [-k dir] [-K outcomes] [-f text|tsv] [-o plot.svg|plot.png]\n"
	       "         [-y lin|log] [-c] [-F outcomes] [-P p[,p...]] [--shard K/N] -i input -- check-command [args...]\n"
	       "       " +
	       programName + " [-f text|tsv] [-o plot] [-y lin|log] [-c] [-F outcomes] [-P p[,p...]] --merge log...\n" +
	       "       " + programName + " -r rate|--flips k [-n trials] [-b base] --damaged trial -i input\n";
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

std::string FindProgram(const std::string &name)
{
	const char *path = std::getenv("PATH");
	std::string dirs = path ? path : "";
	std::size_t start = 0;
	for (;;) {
		std::size_t colon = dirs.find(':', start);
		std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
		std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
		struct stat info;
		if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
			return candidate;
		if (colon == std::string::npos)
			return "";
		start = colon + 1;
	}
}

Options ParseOptions(int argc, char *argv[])
{
	Options options;
	std::map<char, std::string> given;
	bool haveCheck = false;
	std::optional<std::string> shard;
	for (int a = 1; a < argc; a++) {
		std::string arg = argv[a];
		if (arg == "--") {
			options.check.assign(argv + a + 1, argv + argc);
			haveCheck = true;
			break;
		} else if (arg.size() >= 2 && arg[0] == '-' && std::strchr(optionsWithValues, arg[1]) && arg[1]) {
			std::string value = arg.substr(2);
			if (value.empty()) {
				if (a + 1 >= argc)
					Fail(std::string("-") + arg[1] + " needs a value");
				value = argv[++a];
			}
			given[arg[1]] = value;
		} else if (arg == "-c") {
			options.counts = true;
		} else if (arg == "--shard") {
			if (a + 1 >= argc)
				Fail("--shard needs a value");
			shard = argv[++a];
		} else if (arg.rfind("--shard=", 0) == 0) {
			shard = arg.substr(8);
		} else if (arg == "--flips" || arg.rfind("--flips=", 0) == 0 || arg == "--damaged" ||
		           arg.rfind("--damaged=", 0) == 0) {
			std::size_t equals = arg.find('=');
			std::string name = arg.substr(0, equals);
			if (equals == std::string::npos && a + 1 >= argc)
				Fail(name + " needs a value");
			std::string value = equals == std::string::npos ? argv[++a] : arg.substr(equals + 1);
			if (name == "--damaged") {
				if (!Matches(value, "[0-9]{1,9}"))
					Fail("--damaged '" + Printable(value) + "': not a trial's number");
				options.damaged = std::stol(value);
				continue;
			}
			options.flipping = true;
			for (const std::string &word : SplitList(value)) {
				if (!Matches(word, "0|[1-9][0-9]{0,8}"))
					Fail("--flips: '" + Printable(word) + "' is not a number of bits");
				long k = std::stol(word);
				for (long before : options.flips)
					if (before == k)
						Fail("--flips: " + word + " is given twice");
				options.flips.push_back(k);
			}
			if (options.flips.empty())
				Fail("--flips: no number of bits");
		} else if (arg == "--merge") {
			if (a + 1 >= argc)
				Fail("--merge needs at least one log");
			options.merge.assign(argv + a + 1, argv + argc);
			options.merging = true;
			break;
		} else if (arg == "-h" || arg == "--help") {
			WriteUsage();
			std::exit(0);
		} else if (arg.size() >= 2 && arg[0] == '-') {
			Fail("unknown option " + Printable(arg));
		} else {
			options.check.assign(argv + a, argv + argc);
			haveCheck = true;
			break;
		}
	}
	auto has = [&](char name) { return given.count(name) > 0; };

	std::string format = has('f') ? given['f'] : "text";
	if (format != "text" && format != "tsv")
		Fail("-f '" + Printable(format) + "': the format is text or tsv");
	options.tsv = format == "tsv";
	std::string scale = has('y') ? given['y'] : "lin";
	if (scale != "lin" && scale != "log")
		Fail("-y '" + Printable(scale) + "': the scale is lin or log");
	options.logScale = scale == "log";
	options.failures = Outcomes('F', has('F') ? given['F'] : "detected,silent,killed,timeout");
	if (has('P')) {
		options.predicting = true;
		for (const std::string &text : SplitList(given['P'])) {
			double p = 0;
			std::string applied;
			if (!ReadProbability(text, &p, &applied))
				Fail("-P: '" + Printable(text) +
				     "' is not a probability between 0 and 1, T/32768 or rate:R for a rate R");
			options.predictTexts.push_back(text);
			options.appliedTexts.push_back(applied);
			options.predict.push_back(p);
		}
	}
	if (has('o')) {
		options.plot = given['o'];
		PlotTarget(&options);
	}

	if (options.merging) {
		for (char name : std::string("nrbjtielkK"))
			if (has(name))
				Fail(std::string("-") + name + " belongs to the run that made the logs, not to --merge");
		if (shard)
			Fail("--shard and --merge do not go together");
		if (options.flipping || options.damaged >= 0)
			Fail(std::string(options.flipping ? "--flips" : "--damaged") +
			     " belongs to the run that made the logs, not to --merge");
		return options;
	}
	if (options.flipping && has('r'))
		Fail("--flips and -r do not go together: a run is of rates or of counts of bits");
	if (!has('i'))
		Fail("no input file (-i input)");
	options.input = given['i'];
	if (options.damaged >= 0) {
		for (char name : std::string("jtelkKocFP"))
			if (name == 'c' ? options.counts : has(name))
				Fail(std::string("-") + name + " does not go with --damaged, which only writes a trial's file");
		if (shard || haveCheck)
			Fail(std::string(shard ? "--shard" : "a check command") +
			     " does not go with --damaged, which only writes a trial's file");
		if ((options.flipping ? options.flips.size() : has('r') ? SplitList(given['r']).size() : 0) != 1)
			Fail("--damaged writes the trial of one row: give one rate (-r) or one count (--flips)");
	} else if (!haveCheck || options.check.empty()) {
		Fail("no check command (after --)");
	}
	if (has('n'))
		options.trials = WholeNumber('n', given['n']);
	if (options.trials < 1)
		Fail("-n " + std::to_string(options.trials) + ": at least one trial");
	if (options.flipping && options.trials > mostFlipTrials)
		Fail("-n " + std::to_string(options.trials) + ": at most " + std::to_string(mostFlipTrials) +
		     " trials per count");
	if (!options.flipping && options.trials > distinctRuns)
		Fail("-n " + std::to_string(options.trials) + ": at most 65536 trials, there are no more distinct runs");
	if (options.flipping)
		options.base = has('b') ? Seed('b', given['b']) : 0;
	else
		options.base = has('b') ? static_cast<std::uint64_t>(WholeNumber('b', given['b']) % distinctRuns) : 0;
	options.jobs = has('j') ? WholeNumber('j', given['j']) : Cores();
	if (options.jobs < 1)
		Fail("-j " + std::to_string(options.jobs) + ": at least one job");
	if (has('t'))
		options.timeoutNs = Seconds(given['t'], &options.timeoutText);

	if (!options.flipping)
		options.rates = has('r') ? SplitList(given['r'])
		                         : std::vector<std::string>(std::begin(defaultRates), std::end(defaultRates));
	if (options.rates.empty() && !options.flipping)
		Fail("-r: no rate");
	for (std::size_t r = 0; r < options.rates.size(); r++) {
		const std::string &text = options.rates[r];
		if (!Matches(text, decimalPattern))
			Fail("-r: '" + Printable(text) + "' is not a plain decimal number");
		for (std::size_t before = 0; before < r; before++)
			if (options.rates[before] == text)
				Fail("-r: the rate " + text + " is given twice");
	}
	options.keepSet = Outcomes('K', has('K') ? given['K'] : "silent,killed,timeout");
	if (has('K') && !has('k'))
		Fail("-K needs -k DIR to keep anything in");
	if (has('e')) {
		options.expected = given['e'];
		options.expecting = true;
	}
	if (has('l'))
		options.log = given['l'];
	if (has('k'))
		options.keep = given['k'];
	if (shard) {
		std::vector<std::string> parts;
		if (!Matches(*shard, "([0-9]{1,9})/([0-9]{1,9})", &parts) || std::stol(parts[0]) >= std::stol(parts[1]))
			Fail("--shard '" + Printable(*shard) + "': give K/N with 0 <= K < N");
		options.shardK = std::stol(parts[0]);
		options.shardN = std::stol(parts[1]);
		if (!has('l'))
			Fail("--shard needs -l log: a shard's results are its log");
		for (char name : std::string("ocP"))
			if (name == 'c' ? options.counts : has(name))
				Fail(std::string("-") + name + " needs all trials: give it to --merge");
	}
	return options;
}

}  // namespace trials

/*
 * Turns the parsed options into what a run works from: the input's bytes, the study's rows and
 * settings, and the output files begun. Prepare does this for a run, PrepareDamaged for remaking
 * one trial's file, PrintPlan for the plan's table and PrepareMerge for a merge of logs; the first
 * three share MakeRows. Whatever cannot work is refused through Fail, and Prepare puts the checks
 * of input, counts and rates before the steps that create files, so that such a refusal leaves
 * nothing behind.
 */
#include "prepare.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "allot.h"
#include "damage.h"
#include "digest.h"
#include "flips.h"
#include "log.h"
#include "match.h"
#include "process.h"
#include "say.h"

namespace trials {

namespace {

// Reads a regular file whole; what stands in the messages is its option.
std::string ReadRegular(const std::string &path, const std::string &option)
{
	// An empty option stands for the input itself, which the messages then call input and not by
	// an option's name.
	std::string shown = Printable(path), named = option.empty() ? "input '" + shown + "'" : option + " '" + shown + "'";
	struct stat info;
	// Opening a directory for reading succeeds, so without this test the input would be refused
	// further down with advice about pipes that does not fit it.
	if (option.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
		Fail(named + " is a directory");
	// Not blocked by a pipe with no writer: it is refused below.
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
	if (fd < 0)
		Fail("cannot read " + named + ": " + ErrorText(errno));
	// The open descriptor is asked, not the path again, so the file tested is the very one that is
	// read.
	if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
		Fail(named + " is not a regular file" +
		     (option.empty() ? ": every trial reads it from the start, so save a pipe's data to a file first" : ""));
	std::string data;
	if (int error = ReadAll(fd, &data))
		Fail("cannot read " + named + ": " + ErrorText(error));
	close(fd);
	return data;
}

// Refuses an output (-l, -o) that is one of the files read or another
// output: it would be overwritten before the study ends, or end as the
// other file.
void Distinct(std::vector<std::pair<std::string, std::string>> files, const Options &options)
{
	// ids runs parallel to files, entry for entry, so both must grow together. files is the
	// function's own copy, and the outputs added to it do not reach the caller.
	std::vector<std::string> ids;
	for (const auto &file : files)
		ids.push_back(Identity(file.second));
	for (const auto &[option, path] : {std::pair<std::string, std::string>{"-l", options.log},
	                                   {"-o", options.plot},
	                                   {"--map", options.map},
	                                   {"--map-plot", options.mapPlot}}) {
		if (path.empty())
			continue;
		std::string id = Identity(path);
		for (std::size_t f = 0; f < files.size(); f++)
			if (ids[f] == id)
				Fail(option + " '" + Printable(path) + "' is the same file as " + files[f].first + " '" +
				     Printable(files[f].second) + "'");
		// An accepted output joins the list, so a later one is compared with it too: -o naming the
		// file of -l is refused. The files read are not compared with each other.
		files.push_back({option, path});
		ids.push_back(id);
	}
}

// An empty TMPDIR counts as unset and gives /tmp. mkdtemp writes the name it chose over the X's,
// so pattern holds the real directory only after the call.
std::string MakeTemporaryDirectory()
{
	const char *tmpdir = std::getenv("TMPDIR");
	std::string dir = tmpdir && *tmpdir ? tmpdir : "/tmp";
	std::string pattern = dir + "/" + programName + ".XXXXXX";
	if (!mkdtemp(pattern.data()))
		Fail("cannot make a temporary directory in TMPDIR '" + Printable(dir) + "': " + ErrorText(errno));
	// Absolute, for {} and for the checks that change directory.
	return AbsolutePath(pattern);
}

void BeginOutput(const std::string &path, const char *option, Replacement *replacement)
{
	if (int error = BeginReplacement(path, replacement))
		Fail(std::string("cannot write ") + option + " '" + Printable(path) + "': " + ErrorText(error));
}

// The files of --map and --map-plot, begun as -o's is.
void BeginMaps(const Options &options, Outputs *outputs)
{
	if (!options.map.empty())
		BeginOutput(options.map, "--map", &outputs->map);
	if (!options.mapPlot.empty())
		BeginOutput(options.mapPlot, "--map-plot", &outputs->mapPlot);
}

// The path of this program.
std::string ThisProgram()
{
	char self[PATH_MAX];
	ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
	if (n <= 0)
		Fail("-k needs the path of this program, for the replays of kept trials: " + ErrorText(errno));
	// readlink puts no zero byte at the end, so the length it returned bounds the string.
	return std::string(self, static_cast<std::size_t>(n));
}

// The noisyline that replays make the damaged files with: the one next to
// this program, or else the one on PATH.  It must know NOISYLINE_SEED.
std::string ReplayNoisyline()
{
	std::string noisyline;
	char self[PATH_MAX];
	ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
	// A link that cannot be read is no error here: noisyline stays empty and PATH is tried. The
	// one byte held back from readlink leaves room for the terminator.
	if (n > 0) {
		self[n] = '\0';
		std::string beside = Dirname(self) + "/noisyline";
		struct stat info;
		if (stat(beside.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(beside.c_str(), X_OK) == 0)
			noisyline = beside;
	}
	if (noisyline.empty())
		noisyline = FindProgram("noisyline");
	if (noisyline.empty())
		Fail("-k needs noisyline, next to this program or on PATH: the replays of kept trials run it");
	// The seed x is meant to be refused: a noisyline that knows the variable exits 1 and names it
	// in its complaint, while one that ignores it does neither. The vector holds bare pointers
	// into seed and environ, so seed must live until Capture returns.
	std::string seed = "NOISYLINE_SEED=x";
	std::vector<char *> environment = {seed.data()};
	// A NOISYLINE_SEED inherited from the caller is left out, or the program would get two and
	// might read the other one.
	for (char **name = environ; *name; name++)
		if (std::string(*name).rfind("NOISYLINE_SEED=", 0) != 0)
			environment.push_back(*name);
	environment.push_back(nullptr);
	Captured said = Capture(noisyline, {noisyline, "-p", "0"}, environment.data());
	// In a wait status the exit status sits in the second byte, so 1 << 8 is a plain exit with 1;
	// a death by signal does not equal it.
	if (said.waitStatus != 1 << 8 || said.err.find("NOISYLINE_SEED") == std::string::npos)
		Fail(Printable(noisyline) + " does not know NOISYLINE_SEED, which the replays of kept trials need: it is too old");
	return noisyline;
}

// Readies the directory of -k and fills outputs->keeping with all that a kept trial's replay
// needs. The directory is made and tried out first, as the paths compared at the end are taken
// from it.
void PrepareKeeping(const Options &options, Outputs *outputs)
{
	const std::string &dir = options.keep;
	std::string shown = Printable(dir);
	struct stat info;
	if (stat(dir.c_str(), &info) != 0) {
		if (mkdir(dir.c_str(), 0777) != 0)
			Fail("cannot make -k '" + shown + "': " + ErrorText(errno));
		// Set only when this run made the directory; one that was there before is not recorded.
		outputs->keepMade = AbsolutePath(dir);  // removed again if the run fails while it is empty
	}
	// Asked again because after a mkdir the first answer is out of date; this also catches a path
	// that exists but is a file.
	if (stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
		Fail("-k '" + shown + "' is not a directory");
	// Permissions do not tell a read-only or full file system: a file made
	// there does.
	std::string probe = dir + "/.noisyline-trials.XXXXXX";
	int fd = mkostemp(probe.data(), O_CLOEXEC);
	if (fd < 0)
		Fail("-k '" + shown + "': cannot make a file there: " + ErrorText(errno));
	close(fd);
	unlink(probe.c_str());
	Keeping &keeping = outputs->keeping;
	keeping.dir = AbsolutePath(dir);
	char cwd[PATH_MAX];
	// When the working directory cannot be told, the dot stands in for it and the run goes on.
	keeping.cwd = getcwd(cwd, sizeof cwd) ? cwd : ".";
	keeping.input = AbsolutePath(options.input);
	keeping.outcomes = options.keepSet;
	if (options.flipping)
		keeping.tool = ThisProgram();  // the replays of --flips remake their file with --damaged
	else
		keeping.noisyline = ReplayNoisyline();
	for (const auto &[option, path] : {std::pair<std::string, std::string>{"-i", options.input},
	                                   {"-e", options.expected},
	                                   {"-l", options.log},
	                                   {"-o", options.plot}}) {
		if (path.empty())
			continue;
		// The slash added to the directory keeps a neighbour from matching: with -k /a/keep,
		// /a/keep/log is refused and /a/keep2/log is not.
		if (AbsolutePath(path).rfind(keeping.dir + "/", 0) == 0)
			Fail(option + " '" + Printable(path) + "' lies in -k '" + shown +
			     "', where kept trials could overwrite it");
	}
}

// The plan of --aim, refused where the budget cannot give each count a
// trial.
std::vector<Allotment> MakePlan(const Options &options, std::uint64_t bits)
{
	// Counts named with --flips are checked before Allot sees them, so the message can name the
	// count at fault and not blame the budget.
	for (long k : options.flips)
		if (static_cast<std::uint64_t>(k) > bits)
			Fail("--flips " + std::to_string(k) + ": more than the input's " + std::to_string(bits) + " bits");
	std::vector<Allotment> plan = Allot(bits, options.aims, options.flips, options.budget);
	if (plan.empty())
		Fail("--budget " + std::to_string(options.budget) + ": fewer trials than the counts of the plan, a trial each");
	return plan;
}

}  // namespace

// Adds one row for each count of bits or events, and prints the plan when --aim is given. It
// appends to study->rows, so the rates that callers push afterwards follow the counts.
void MakeRows(const Options &options, long long inputSize, Study *study)
{
	study->flipping = options.flipping;
	study->damage = options.damage;
	std::uint64_t bytes = static_cast<std::uint64_t>(inputSize), m = PositionsOf(options.damage, bytes);
	std::vector<long> flips = options.flips, flipTrials = options.flipTrials;
	// With --aim the plan replaces the counts and their trials. The two vectors are parallel, so
	// both are cleared and filled together.
	if (!options.aims.empty()) {
		std::vector<Allotment> plan = MakePlan(options, m);
		flips.clear();
		flipTrials.clear();
		for (const Allotment &count : plan) {
			flips.push_back(count.k);
			// A count tried whole gets the same marker as one written with :all, and the loop
			// below turns it into a number and holds it to the same limit.
			flipTrials.push_back(count.whole ? everySubset : count.trials);
		}
		std::string text = PlanTable(plan, options.aimTexts, options.budget);
		// The table is the result itself with planOnly and goes to standard output, where a failed
		// write is fatal. Otherwise it is a remark on standard error, and a failure there is
		// ignored.
		int error = WriteAll(options.planOnly ? STDOUT_FILENO : STDERR_FILENO, text);
		if (error && options.planOnly)
			Fail("error writing standard output: " + ErrorText(error));
	}
	for (std::size_t c = 0; c < flips.size(); c++) {
		// A 0 in flipTrials means that the count has no number of its own and takes that of
		// options.trials.
		long k = flips[c], trials = flipTrials[c] ? flipTrials[c] : options.trials;
		std::string named = "--flips " + std::to_string(k);
		// The narrower tests come first for the sake of their wording; the general one after them
		// would speak of positions where bits or a single cut are meant.
		if (options.damage.kind == Kind::bit && static_cast<std::uint64_t>(k) > m)
			Fail(named + ": more than the input's " + std::to_string(m) + " bits");
		if (options.damage.kind == Kind::cut && k > 1)
			Fail(named + ": the input is cut once, so --damage cut counts 0 or 1");
		if (static_cast<std::uint64_t>(k) > m)
			Fail(named + ": more than the " + std::to_string(m) + " positions of --damage " +
			     DamageText(options.damage) + " in the input's " + std::to_string(bytes) + " bytes");
		if (trials == everySubset) {
			// The number of ways to choose k of m, such as 28 for 2 of 8. The bound is one above
			// the most allowed, enough to tell a count that is too large without its exact value,
			// which could be huge.
			std::uint64_t subsets = Choose(m, static_cast<std::uint64_t>(k), mostFlipTrials + 1);
			if (subsets > mostFlipTrials)
				Fail(named + ":all: the input's " + std::to_string(m) +
				     (options.damage.kind == Kind::bit ? " bits" : " positions") + " have more than " +
				     std::to_string(mostFlipTrials) + " subsets of " + std::to_string(k));
			trials = static_cast<long>(subsets);
		}
		study->rows.push_back(MakeFlips(k, m, trials));
	}
}

// Fills study, run and outputs in an order that matters: the rows need the input's size, the
// messages and the log's header need the study, and kept trials need their directory. There must
// be a row and a word of the check by the time the check command is looked up.
void Prepare(const Options &options, Study *study, Run *run, Outputs *outputs)
{
	run->input = ReadRegular(options.input, "");
	study->inputName = Basename(options.input);
	study->inputSize = static_cast<long long>(run->input.size());
	if (options.expecting)
		run->expected = ReadRegular(options.expected, "-e");
	std::vector<std::pair<std::string, std::string>> read = {{"-i", options.input}};
	if (options.expecting)
		read.push_back({"-e", options.expected});
	Distinct(read, options);
	MakeRows(options, static_cast<long long>(run->input.size()), study);
	for (const std::string &text : options.rates) {
		Row rate;
		if (!MakeRate(text, &rate))
			Fail("noisyline refuses the rate " + text + ": invalid bit error rate '" + text +
			     "': the rate must be a finite number");
		// Rates are compared by threshold, not by text, so 0.1 and 0.10 are refused as a pair:
		// their rows would damage with the same probability.
		for (const Row &before : study->rows)
			if (before.threshold == rate.threshold)
				Fail("-r: the rates " + before.text + " and " + text + " give the same threshold, " +
				     std::to_string(rate.threshold) + "/32768: they are one rate");
		study->rows.push_back(rate);
	}
	// A plot needs a probability above 0 to put on its axis.
	bool drawable = false;
	// With an empty input no row can be drawn, whatever its rate, but a prediction still can when
	// -P names a p above 0.
	for (const Row &rate : study->rows)
		drawable = drawable || ((rate.threshold > 0 || rate.flips > 0) && !run->input.empty());
	for (double p : options.predict)
		drawable = drawable || (options.predicting && p > 0);
	if (!options.plot.empty() && !drawable)
		Fail(run->input.empty() ? "-o: the input is empty: no trial changes a bit, so there is nothing to draw"
		     : options.flipping ? "-o: no count of --flips is above 0, so there is nothing to draw"
		                        : "-o: no rate applies a probability above 0, so there is nothing to draw");
	ChooseInjectionPath();

	study->trials = options.trials;
	study->base = options.base;
	study->check = options.check;
	study->expecting = options.expecting;
	study->detectedIf = options.detectedIf;
	study->timeout = options.timeoutText;
	study->shardK = options.shardK;
	study->shardN = options.shardN;
	study->served = options.serve;
	// Digests are taken of the bytes already in memory, so they describe what the trials use even
	// if the file changes later.
	study->digest = Sha256(run->input);
	if (options.expecting)
		study->expectedDigest = Sha256(run->expected);

	outputs->tmp = MakeTemporaryDirectory();
	run->tmp = outputs->tmp;
	run->progress = !options.quiet;
	// Taken from the directory just made, not from the environment, so it is absolute and has the
	// /tmp default in it.
	run->tmpdir = Dirname(outputs->tmp);
	run->jobs = options.jobs;
	run->timeoutNs = options.timeoutNs;
	run->serve = options.serve;
	if (options.serve && run->tmp.find_first_of("\t\n") != std::string::npos)
		Fail("--serve: TMPDIR '" + Printable(run->tmpdir) +
		     "' has a tab or a newline in it, which would cut the requests' paths");
	// A program name with {} in it depends on the trial's file, so it cannot be looked up ahead.
	// Any other is found once here, and a missing one is reported as the shard's first trial would
	// meet it: row 0, trial shardK.
	if (study->check[0].find("{}") == std::string::npos) {
		run->checkProgram = FindCheck(study->check[0]);
		if (run->checkProgram.empty())
			Fail("cannot run the check command '" + Printable(study->check[0]) +
			     "': No such file or directory (" + RowName(*study, 0) + ", trial " +
			     std::to_string(study->shardK) + ")");
	}
	if (!options.plot.empty())
		BeginOutput(options.plot, "-o", &outputs->plot);
	BeginMaps(options, outputs);
	if (!options.keep.empty()) {
		PrepareKeeping(options, outputs);
		// Points into outputs, which must therefore outlive the use of run. Without -k it is not
		// set here.
		run->keeping = &outputs->keeping;
	}
	if (!options.log.empty()) {
		BeginOutput(options.log, "-l", &outputs->log);
		// The header is made from the study, so every field and row must be in place before this.
		if (int error = WriteAll(outputs->log.fd, LogHeader(*study)))
			Fail("error writing -l '" + Printable(options.log) + "': " + ErrorText(error));
	}
}

// The short form of Prepare for --damaged: it reads the input and builds the rows, but makes no
// directory and begins no output.
void PrepareDamaged(const Options &options, Study *study, std::string *input)
{
	*input = ReadRegular(options.input, "");
	study->inputSize = static_cast<long long>(input->size());
	MakeRows(options, study->inputSize, study);
	for (const std::string &text : options.rates) {
		Row rate;
		if (!Matches(text, decimalPattern) || !MakeRate(text, &rate))
			Fail("noisyline refuses the rate " + text + ": invalid bit error rate '" + text +
			     "': the rate must be a finite number");
		study->rows.push_back(rate);
	}
	ChooseInjectionPath();
	study->trials = options.trials;
	study->base = options.base;
	// Trials count from 0 within the first row, so of 10 trials 9 is the last accepted and 10 is
	// refused.
	if (options.damaged >= TrialsOf(*study, 0))
		Fail("--damaged " + std::to_string(options.damaged) + ": " + RowName(*study, 0) + " has " +
		     std::to_string(TrialsOf(*study, 0)) + (TrialsOf(*study, 0) == 1 ? " trial" : " trials") + ", from 0");
}

// The study is thrown away: the table is written inside MakeRows, and the input serves only for
// its size.
void PrintPlan(const Options &options)
{
	Study study;
	MakeRows(options, static_cast<long long>(ReadRegular(options.input, "").size()), &study);
}

// The logs to merge count as files read, so no output may be one of them. The temporary directory
// is made only when a plot is to be drawn.
void PrepareMerge(const Options &options, Outputs *outputs)
{
	std::vector<std::pair<std::string, std::string>> read;
	for (const std::string &log : options.merge)
		read.push_back({"--merge", log});
	Distinct(read, options);
	if (!options.plot.empty() || !options.mapPlot.empty())
		outputs->tmp = MakeTemporaryDirectory();
	if (!options.plot.empty())
		BeginOutput(options.plot, "-o", &outputs->plot);
	BeginMaps(options, outputs);
}

}  // namespace trials

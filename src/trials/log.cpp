#include "log.h"

#include <algorithm>
#include <map>
#include <set>

#include "files.h"
#include "match.h"
#include "say.h"

namespace trials {

namespace {

// A log of rates is of version 1, as ever; one of --flips, of version 2,
// whose header says so, has counts of bits for rates and a 64-bit base.
constexpr const char rateVersion[] = "noisyline-trials log 1";
constexpr const char flipVersion[] = "noisyline-trials log 2";
constexpr const char columnsAfterRow[] = "\ttrial\tseed\tbits\tstatus\tcheck\toutcome\tseconds\n";

std::string JoinRates(const Study &study)
{
	std::vector<std::string> texts;
	for (const Row &rate : study.rows)
		texts.push_back(rate.text);
	return Join(texts, ",");
}

std::string JoinCheck(const Study &study)
{
	std::vector<std::string> words;
	for (const std::string &word : study.check)
		words.push_back(Escape(word));
	return Join(words, "\t");
}

// The header's lines after the version, each as a run writes it, what
// --merge accepts in it, whether two logs of one run must agree on it, the
// logs that have it, and what a log of an earlier version that has no such
// line is taken to say (nullptr: every log has it).
enum Kinds { ofRates = 1, ofFlips = 2, ofBoth = 3 };
struct HeaderField {
	const char *key;
	std::string (*write)(const Study &);
	const char *pattern;
	bool sameRun;
	int kinds = ofBoth;
	const char *absent = nullptr;
};

const HeaderField headerFields[] = {
    {"mode", [](const Study &) { return std::string("flips"); }, "flips", true, ofFlips},
    {"input",
     [](const Study &s) { return Escape(s.inputName) + "\t" + std::to_string(s.inputSize) + "\t" + s.digest; },
     "[^\t]*\t(0|[1-9][0-9]{0,12})\t[0-9a-f]{64}", true},
    {"rates", JoinRates, NOISYLINE_DECIMAL "(," NOISYLINE_DECIMAL ")*", true, ofRates},
    {"flips", JoinRates, "(0|[1-9][0-9]{0,8})(,(0|[1-9][0-9]{0,8}))*", true, ofFlips},
    {"trials", [](const Study &s) { return std::to_string(s.trials); }, "[1-9][0-9]{0,4}", true, ofRates},
    {"trials", [](const Study &s) { return std::to_string(s.trials); }, "[1-9][0-9]{0,8}", true, ofFlips},
    {"base", [](const Study &s) { return std::to_string(s.base); }, "0|[1-9][0-9]{0,4}", true, ofRates},
    {"base", [](const Study &s) { return std::to_string(s.base); }, "0|[1-9][0-9]{0,19}", true, ofFlips},
    {"seeding", [](const Study &s) { return std::string(s.seeding == Seeding::mixed ? "mixed" : "identity"); },
     "mixed", true, ofRates, "identity"},
    {"check", JoinCheck, "[^\t]+(\t[^\t]*)*", true},
    {"expected", [](const Study &s) { return s.expectedDigest; }, "-|[0-9a-f]{64}", true},
    {"timeout", [](const Study &s) { return s.timeout.empty() ? std::string("-") : s.timeout; },
     "-|[1-9][0-9]{0,9}(\\.[0-9]{0,8}[1-9])?|0\\.[0-9]{0,8}[1-9]", true},
    {"shard", [](const Study &s) { return std::to_string(s.shardK) + "/" + std::to_string(s.shardN); },
     "(0|[1-9][0-9]{0,8})/[1-9][0-9]{0,8}", false},
};

// The trial line's columns after the rate and the trial's number, as a run
// writes them.
constexpr const char bitsPattern[] = "0|[1-9][0-9]{0,15}";
constexpr const char trialPattern[] = "0|[1-9][0-9]{0,8}";
constexpr const char statusPattern[] = "0|[1-9][0-9]{0,2}|timeout|signal[1-9][0-9]{0,2}";
constexpr const char secondsPattern[] = "[0-9]{1,15}\\.[0-9]{3}";

struct Log {
	std::string shown;
	std::map<std::string, std::string> header;
	std::vector<std::string> trials;
	long shardK, shardN;
	bool flips;  // a log of --flips
};

bool Has(const HeaderField &field, bool flips)
{
	return field.kinds & (flips ? ofFlips : ofRates);
}

// The seed column of trial i: "-" where every subset is tried.
std::string SeedText(const Study &study, int r, long i)
{
	return study.rows[r].subsets ? "-" : std::to_string(SeedOf(study, i));
}

Log ReadLog(const std::string &path)
{
	Log log;
	log.shown = Printable(path);
	std::string text;
	if (int error = ReadFile(path, &text))
		Fail("cannot read log '" + log.shown + "': " + ErrorText(error));
	std::vector<std::string> lines = Split(text, '\n');
	if (!lines.empty() && lines.back().empty())
		lines.pop_back();
	for (const std::string &line : lines) {
		if (line.rfind("# ", 0) == 0 && line.size() > 2 && line[2] != '\t') {
			std::size_t tab = line.find('\t');
			std::string key = line.substr(2, tab == std::string::npos ? std::string::npos : tab - 2);
			if (!log.trials.empty())
				Fail("'" + log.shown + "': its header's " + Printable(key) + " line comes after trials");
			if (!log.header.emplace(key, tab == std::string::npos ? "" : line.substr(tab + 1)).second)
				Fail("'" + log.shown + "': its header has two " + Printable(key) + " lines");
		} else if (line.rfind("rate\t", 0) != 0 && line.rfind("flips\t", 0) != 0) {
			log.trials.push_back(line);
		}
	}
	log.flips = log.header.count(flipVersion) && !log.header.count(rateVersion);
	if ((!log.header.count(rateVersion) && !log.flips) || !log.header.count("shard"))
		Fail("'" + log.shown + "' is not a log of " + programName);
	// Checked in the order of the keys' names.
	std::map<std::string, const HeaderField *> fields;
	for (const HeaderField &field : headerFields)
		if (Has(field, log.flips))
			fields[field.key] = &field;
	for (const auto &[key, field] : fields) {
		auto value = log.header.find(key);
		if (value == log.header.end() && field->absent) {
			log.header[key] = field->absent;
			continue;
		}
		if (value == log.header.end())
			Fail("'" + log.shown + "': its header has no " + key + " line");
		if (!Matches(value->second, field->pattern))
			Fail("'" + log.shown + "': the header's " + key + " '" + Printable(value->second) +
			     "' is not one a run writes");
	}
	auto refuse = [&](const char *key) {
		Fail("'" + log.shown + "': the header's " + key + " '" + Printable(log.header[key]) +
		     "' is not one a run writes");
	};
	if (std::stol(log.header["trials"]) > (log.flips ? mostFlipTrials : distinctRuns))
		refuse("trials");
	const std::string &base = log.header["base"];
	if (log.flips ? base.size() == 20 && base > "18446744073709551615" : std::stol(base) >= distinctRuns)
		refuse("base");
	std::set<std::string> rates;
	long long bits = 8 * std::stoll(Split(log.header["input"], '\t')[1]);
	for (const std::string &rate : Split(log.header[log.flips ? "flips" : "rates"], ',')) {
		Row made;
		if (!rates.insert(rate).second || (log.flips ? std::stoll(rate) > bits : !MakeRate(rate, &made)))
			refuse(log.flips ? "flips" : "rates");
	}
	std::vector<std::string> shard = Split(log.header["shard"], '/');
	log.shardK = std::stol(shard[0]);
	log.shardN = std::stol(shard[1]);
	if (log.shardK >= log.shardN)
		refuse("shard");
	return log;
}

// The header's words that must agree between the logs of one run, the
// input by its size and digest, whatever its name.
std::string RunKey(const Log &log, const HeaderField &field)
{
	std::string value = log.header.at(field.key);
	if (std::string(field.key) == "input")
		value = value.substr(value.find('\t'));
	return value;
}

}  // namespace

std::string LogHeader(const Study &study)
{
	std::string text = std::string("# ") + (study.flipping ? flipVersion : rateVersion) + "\n";
	for (const HeaderField &field : headerFields)
		if (Has(field, study.flipping) && (!field.absent || field.write(study) != field.absent))
			text += std::string("# ") + field.key + "\t" + field.write(study) + "\n";
	return text + (study.flipping ? "flips" : "rate") + columnsAfterRow;
}

std::string LogLine(const Study &study, int r, long i)
{
	const TrialResult &result = study.results[r][i];
	char seconds[32];
	std::snprintf(seconds, sizeof seconds, "%ld.%03ld", result.milliseconds / 1000, result.milliseconds % 1000);
	return study.rows[r].text + "\t" + std::to_string(i) + "\t" + SeedText(study, r, i) + "\t" +
	       std::to_string(result.bits) + "\t" + result.status + "\t" + NameOf(result.verdict) + "\t" +
	       NameOf(OutcomeOf(result)) + "\t" + seconds + "\n";
}

void Merge(const std::vector<std::string> &paths, Study *study)
{
	std::vector<Log> logs;
	struct Held {
		const Log *log;
		TrialResult result;
	};
	std::map<std::pair<std::string, long>, Held> held;
	for (const std::string &path : paths)
		logs.push_back(ReadLog(path));
	const Log &first = logs.front();
	for (const Log &log : logs) {
		if (log.flips != first.flips)
			Fail("'" + log.shown + "' is a log of " + (log.flips ? "--flips" : "rates") + ", '" + first.shown +
			     "' of " + (first.flips ? "--flips" : "rates") + ": they are not of one run");
		for (const HeaderField &field : headerFields)
			if (field.sameRun && Has(field, first.flips) && RunKey(log, field) != RunKey(first, field))
				Fail("'" + log.shown + "' was made with another " + field.key + " than '" + first.shown + "'");
	}

	const auto &h = first.header;
	std::vector<std::string> input = Split(h.at("input"), '\t');
	study->inputName = Unescape(input[0]);
	study->inputSize = std::stoll(input[1]);
	study->digest = input[2];
	study->trials = std::stol(h.at("trials"));
	study->base = std::stoull(h.at("base"));
	study->flipping = first.flips;
	if (!first.flips)
		study->seeding = h.at("seeding") == "mixed" ? Seeding::mixed : Seeding::identity;
	for (const std::string &text : Split(h.at(first.flips ? "flips" : "rates"), ',')) {
		Row rate;
		if (first.flips)
			rate = MakeFlips(std::stol(text), 8 * static_cast<std::uint64_t>(study->inputSize), study->trials);
		else
			MakeRate(text, &rate);
		study->rows.push_back(rate);
	}
	for (const std::string &word : Split(h.at("check"), '\t'))
		study->check.push_back(Unescape(word));
	study->expectedDigest = h.at("expected");
	study->expecting = study->expectedDigest != "-";
	study->timeout = h.at("timeout") == "-" ? "" : h.at("timeout");

	for (const Log &log : logs) {
		std::map<std::string, int> rates;
		for (std::size_t r = 0; r < study->rows.size(); r++)
			rates[study->rows[r].text] = static_cast<int>(r);
		for (const std::string &line : log.trials) {
			std::vector<std::string> f = Split(line, '\t');
			Outcome check = Outcome::passed, outcome = Outcome::passed;
			Ending ending = {0, false};
			int r = f.size() == 8 && rates.count(f[0]) ? rates[f[0]] : -1;
			bool valid = r >= 0 && Matches(f[1], trialPattern) && std::stol(f[1]) < TrialsOf(*study, r) &&
			             f[2] == SeedText(*study, r, std::stol(f[1])) && Matches(f[3], bitsPattern) &&
			             (!first.flips || f[3] == f[0]) && Matches(f[4], statusPattern) && EndingOf(f[4], &ending) &&
			             OutcomeNamed(f[5], &check) && check != Outcome::undamaged && OutcomeNamed(f[6], &outcome) &&
			             outcome == OutcomeOf(std::stol(f[3]), check) && Matches(f[7], secondsPattern);
			if (!valid)
				Fail("'" + log.shown + "': a line that is no trial: '" + Printable(line) + "'");
			long trial = std::stol(f[1]);
			if (trial % log.shardN != log.shardK)
				Fail("'" + log.shown + "': trial " + f[1] + " does not belong to its shard " +
				     std::to_string(log.shardK) + "/" + std::to_string(log.shardN));
			std::string where = "'" + log.shown + "': trial " + f[1] + " of " + RowName(*study, r);
			long long bits = std::stoll(f[3]);
			if (bits > 8 * study->inputSize)
				Fail(where + " changed " + f[3] + " bits, more than the input's " + std::to_string(8 * study->inputSize));
			if (!first.flips && study->rows[r].threshold == 0 && bits > 0)
				Fail(where + " changed " + f[3] + " bits, at a rate that changes none");
			// What the check's status makes of it, by the rule that made it.
			if (ending.timedOut && study->timeout.empty())
				Fail(where + " timed out, but the run had no -t");
			Outcome judged = Judge(ending, study->expecting, check == Outcome::right, 1).verdict;
			if (judged != check)
				Fail(where + " is " + NameOf(check) + ", but a check that ended with status " + f[4] + " in a run " +
				     (study->expecting ? "with" : "without") + " -e is " + NameOf(judged));
			auto key = std::make_pair(f[0], trial);
			if (auto other = held.find(key); other != held.end())
				Fail("'" + log.shown + "' repeats trial " + f[1] + " of " + RowName(*study, r) + ", which '" +
				     other->second.log->shown + "' has");
			std::size_t point = f[7].find('.');
			TrialResult result;
			result.done = true;
			result.bits = std::stol(f[3]);
			result.status = f[4];
			result.verdict = check;
			result.milliseconds = std::stol(f[7].substr(0, point)) * 1000 + std::stol(f[7].substr(point + 1));
			held[key] = {&log, result};
		}
	}

	study->results.clear();
	study->tallies.clear();
	for (std::size_t r = 0; r < study->rows.size(); r++) {
		study->results.emplace_back(TrialsOf(*study, static_cast<int>(r)));
		study->tallies.push_back(MakeTally(TrialsOf(*study, static_cast<int>(r)), !study->flipping));
	}
	// A trial's flips at a rate are among its flips at any rate of a higher
	// threshold: its bits cannot fall as the threshold rises.
	std::vector<std::size_t> byThreshold(study->rows.size());
	for (std::size_t r = 0; r < byThreshold.size(); r++)
		byThreshold[r] = r;
	std::stable_sort(byThreshold.begin(), byThreshold.end(), [&](std::size_t a, std::size_t b) {
		return study->rows[a].threshold < study->rows[b].threshold;
	});
	for (long i = 0; i < study->trials && !study->flipping; i++)
		for (std::size_t n = 1; n < byThreshold.size(); n++) {
			const Row &lower = study->rows[byThreshold[n - 1]], &higher = study->rows[byThreshold[n]];
			auto a = held.find({lower.text, i}), b = held.find({higher.text, i});
			if (a == held.end() || b == held.end())
				continue;
			long bitsA = a->second.result.bits, bitsB = b->second.result.bits;
			if (bitsA > bitsB || (lower.threshold == higher.threshold && bitsA != bitsB))
				Fail("the logs give trial " + std::to_string(i) + " " + std::to_string(bitsA) + " bits at rate " +
				     lower.text + " and " + std::to_string(bitsB) + " at rate " + higher.text +
				     ", whose flips include the other's: no one run made them");
		}
	for (std::size_t r = 0; r < study->rows.size(); r++)
		for (long i = 0; i < TrialsOf(*study, static_cast<int>(r)); i++) {
			auto found = held.find({study->rows[r].text, i});
			if (found != held.end()) {
				study->results[r][i] = found->second.result;
				Record(&study->tallies[r], i, found->second.result.bits, found->second.result.verdict);
				continue;
			}
			// A log of the shard that holds the trial stopped short of it; or
			// no log is of that shard.
			std::string which = "trial " + std::to_string(i) + " of " + RowName(*study, static_cast<int>(r));
			bool oneCount = true;
			for (const Log &log : logs) {
				oneCount = oneCount && log.shardN == first.shardN;
				if (i % log.shardN == log.shardK)
					Fail("'" + log.shown + "' is cut short: its shard " + std::to_string(log.shardK) + "/" +
					     std::to_string(log.shardN) + " holds " + which + ", which it lacks");
			}
			if (oneCount)
				Fail("shard " + std::to_string(i % first.shardN) + "/" + std::to_string(first.shardN) +
				     " is missing: no log holds " + which);
			Fail("the logs miss " + which + " (and perhaps more): is a shard missing?");
		}
}

std::vector<Study> MergeRuns(const std::vector<std::string> &paths)
{
	// The logs by run: rates, or the list of counts of --flips.
	std::vector<std::string> rateLogs;
	std::map<std::string, std::vector<std::string>> flipLogs;
	std::map<long, std::string> countIn;  // a count, and the first log that has it
	for (const std::string &path : paths) {
		Log log = ReadLog(path);
		if (!log.flips) {
			rateLogs.push_back(path);
			continue;
		}
		const std::string &counts = log.header["flips"];
		if (!flipLogs.count(counts))
			for (const std::string &k : Split(counts, ',')) {
				if (auto other = countIn.find(std::stol(k)); other != countIn.end())
					Fail("'" + log.shown + "' was made with another flips than '" + Printable(other->second) +
					     "', and both have " + k + ": a count of bits is in one run only");
				countIn[std::stol(k)] = path;
			}
		flipLogs[counts].push_back(path);
	}
	std::vector<std::pair<std::string, Study>> runs;  // each with its first log
	if (!rateLogs.empty()) {
		runs.push_back({rateLogs.front(), Study()});
		Merge(rateLogs, &runs.back().second);
	}
	std::vector<std::pair<std::string, Study>> flipRuns;
	for (const auto &[counts, logs] : flipLogs) {
		flipRuns.push_back({logs.front(), Study()});
		Merge(logs, &flipRuns.back().second);
	}
	std::sort(flipRuns.begin(), flipRuns.end(),
	          [](const auto &a, const auto &b) { return a.second.rows[0].flips < b.second.rows[0].flips; });
	runs.insert(runs.end(), flipRuns.begin(), flipRuns.end());
	// One experiment: the same damage of the same input told by the same check.
	const Study &one = runs.front().second;
	for (const auto &[path, study] : runs) {
		auto refuse = [&](const char *what) {
			Fail("'" + Printable(path) + "' was made with another " + what + " than '" +
			     Printable(runs.front().first) + "'");
		};
		if (study.inputSize != one.inputSize || study.digest != one.digest)
			refuse("input");
		if (study.check != one.check)
			refuse("check");
		if (study.expectedDigest != one.expectedDigest)
			refuse("expected");
		if (study.timeout != one.timeout)
			refuse("timeout");
	}
	std::vector<Study> studies;
	for (auto &run : runs)
		studies.push_back(std::move(run.second));
	return studies;
}

}  // namespace trials

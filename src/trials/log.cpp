#include "log.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include "lines.h"
#include "logline.h"
#include "match.h"
#include "say.h"

namespace trials {

namespace {

// A log of rates is of version 1, as ever; one of --flips, of version 2,
// whose header says so, has counts of bits for rates and a 64-bit base.
constexpr const char rateVersion[] = "noisyline-trials log 1";
constexpr const char flipVersion[] = "noisyline-trials log 2";

std::string JoinRates(const Study &study)
{
	std::vector<std::string> texts;
	for (const Row &rate : study.rows)
		texts.push_back(rate.text);
	return Join(texts, ",");
}

// The trials of each count of --flips, in the order of the flips line;
// "-" when every count has the trials line's, as in every log before a
// count could have trials of its own.
std::string JoinCountTrials(const Study &study)
{
	std::vector<std::string> texts;
	bool own = false;
	for (const Row &row : study.rows) {
		texts.push_back(std::to_string(row.trials));
		own = own || row.trials != study.trials;
	}
	return own ? Join(texts, ",") : "-";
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
// logs that have it, for a number the largest a run writes, and what a log
// of an earlier version that has no such line is taken to say (nullptr:
// every log has it).
enum Kinds { ofRates = 1, ofFlips = 2, ofBoth = 3 };
struct HeaderField {
	const char *key;
	std::string (*write)(const Study &);
	const char *pattern;
	bool sameRun;
	int kinds = ofBoth;
	std::uint64_t most = 0;  // none when 0
	const char *absent = nullptr;
};

const HeaderField headerFields[] = {
    {"mode", [](const Study &) { return std::string("flips"); }, "flips", true, ofFlips},
    {"input",
     [](const Study &s) { return Escape(s.inputName) + "\t" + std::to_string(s.inputSize) + "\t" + s.digest; },
     "[^\t]*\t(0|[1-9][0-9]{0,12})\t[0-9a-f]{64}", true},
    {"rates", JoinRates, NOISYLINE_DECIMAL "(," NOISYLINE_DECIMAL ")*", true, ofRates},
    {"flips", JoinRates, "(0|[1-9][0-9]{0,8})(,(0|[1-9][0-9]{0,8}))*", true, ofFlips},
    {"damage", [](const Study &s) { return DamageText(s.damage); }, "bit|cut|(burst|erase|drop):[1-9][0-9]{0,8}", true,
     ofFlips, 0, "bit"},
    {"trials", [](const Study &s) { return std::to_string(s.trials); }, "[1-9][0-9]*", true, ofRates, distinctRuns},
    {"trials", [](const Study &s) { return std::to_string(s.trials); }, "[1-9][0-9]*", true, ofFlips, mostFlipTrials},
    {"count-trials", JoinCountTrials, "-|[1-9][0-9]{0,8}(,[1-9][0-9]{0,8})*", true, ofFlips, 0, "-"},
    {"base", [](const Study &s) { return std::to_string(s.base); }, "0|[1-9][0-9]*", true, ofRates, distinctRuns - 1},
    {"base", [](const Study &s) { return std::to_string(s.base); }, "0|[1-9][0-9]*", true, ofFlips, UINT64_MAX},
    {"seeding", [](const Study &s) { return std::string(s.seeding == Seeding::mixed ? "mixed" : "identity"); },
     "mixed", true, ofRates, 0, "identity"},
    {"check", JoinCheck, "[^\t]+(\t[^\t]*)*", true},
    {"expected", [](const Study &s) { return s.expectedDigest; }, "-|[0-9a-f]{64}", true},
    {"detected-if", [](const Study &s) { return Escape(s.detectedIf); }, "[^\t]+", true, ofBoth, 0, ""},
    {"timeout", [](const Study &s) { return s.timeout.empty() ? std::string("-") : s.timeout; },
     "-|[1-9][0-9]{0,9}(\\.[0-9]{0,8}[1-9])?|0\\.[0-9]{0,8}[1-9]", true},
    {"served", [](const Study &s) { return std::string(s.served ? "yes" : "no"); }, "yes|no", false, ofBoth, 0, "no"},
    {"shard", [](const Study &s) { return std::to_string(s.shardK) + "/" + std::to_string(s.shardN); },
     "(0|[1-9][0-9]{0,8})/[1-9][0-9]{0,8}", false},
};

// A log as its header tells of it.
struct Log {
	std::string path;
	std::string shown;
	std::map<std::string, std::string> header;
	long shardK, shardN;
	bool flips;  // a log of --flips
};

bool Has(const HeaderField &field, bool flips)
{
	return field.kinds & (flips ? ofFlips : ofRates);
}

// What a line of a log is: of the header, the line of column names, or a
// trial's (or what no run writes).
enum class LineKind { header, names, trial };
LineKind KindOf(std::string_view line)
{
	static const std::string names[] = {trialColumns[0].name + std::string("\t"),
	                                    trialColumns[0].flipsName + std::string("\t")};
	if (line.size() > 2 && line.substr(0, 2) == "# " && line[2] != '\t')
		return LineKind::header;
	for (const std::string &name : names)
		if (line.substr(0, name.size()) == name)
			return LineKind::names;
	return LineKind::trial;
}

[[noreturn]] void CannotRead(const Log &log, int error)
{
	Fail("cannot read log '" + log.shown + "': " + ErrorText(error));
}

// Whether the header's value is one a run writes in the field.
bool Accepts(const HeaderField &field, const std::string &value)
{
	std::uint64_t number = 0;
	return Matches(value, field.pattern) && (!field.most || (WholeNumber(value, &number) && number <= field.most));
}

// Checks the header's values against each other.
void CheckHeader(Log *log)
{
	auto refuse = [&](const char *key) {
		Fail("'" + log->shown + "': the header's " + key + " '" + Printable(log->header[key]) +
		     "' is not one a run writes");
	};
	std::set<std::string> rates;
	DamageKind damage;
	if (log->flips)
		ReadDamage(log->header["damage"], &damage);
	long long most = static_cast<long long>(MostEvents(damage, std::stoull(Split(log->header["input"], '\t')[1])));
	for (const std::string &rate : Split(log->header[log->flips ? "flips" : "rates"], ',')) {
		Row made;
		if (!rates.insert(rate).second || (log->flips ? std::stoll(rate) > most : !MakeRate(rate, &made)))
			refuse(log->flips ? "flips" : "rates");
	}
	if (log->flips && log->header["count-trials"] != "-") {
		std::vector<std::string> trials = Split(log->header["count-trials"], ',');
		if (trials.size() != rates.size())
			refuse("count-trials");
		for (const std::string &n : trials)
			if (std::stoll(n) > mostFlipTrials)
				refuse("count-trials");
	}
	std::vector<std::string> shard = Split(log->header["shard"], '/');
	log->shardK = std::stol(shard[0]);
	log->shardN = std::stol(shard[1]);
	if (log->shardK >= log->shardN)
		refuse("shard");
}

// Reads a log's header, up to its first trial, and refuses one that no run
// wrote.
Log ReadHeader(const std::string &path)
{
	Log log;
	log.path = path;
	log.shown = Printable(path);
	LineReader lines(path);
	std::string_view line;
	while (lines.Next(&line) && KindOf(line) != LineKind::trial) {
		if (KindOf(line) == LineKind::names)
			continue;
		std::size_t tab = line.find('\t');
		std::string key(line.substr(2, tab == std::string_view::npos ? std::string_view::npos : tab - 2));
		std::string value(tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1));
		if (!log.header.emplace(key, value).second)
			Fail("'" + log.shown + "': its header has two " + Printable(key) + " lines");
	}
	if (lines.Error())
		CannotRead(log, lines.Error());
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
		if (!Accepts(*field, value->second))
			Fail("'" + log.shown + "': the header's " + key + " '" + Printable(value->second) +
			     "' is not one a run writes");
	}
	CheckHeader(&log);
	return log;
}

// Calls each with every trial line of the log, in order, until it returns
// false.  A header line after the trials is refused.
template <typename Each>
void ForEachTrialLine(const Log &log, Each each)
{
	LineReader lines(log.path);
	std::string_view line;
	bool trials = false;
	while (lines.Next(&line)) {
		LineKind kind = KindOf(line);
		if (kind == LineKind::header && trials) {
			std::size_t tab = line.find('\t');
			std::string key(line.substr(2, tab == std::string_view::npos ? std::string_view::npos : tab - 2));
			Fail("'" + log.shown + "': its header's " + Printable(key) + " line comes after trials");
		}
		trials = trials || kind == LineKind::trial;
		if (kind == LineKind::trial && !each(line))
			return;
	}
	if (lines.Error())
		CannotRead(log, lines.Error());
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

// Refuses logs that are not all of one run.
void CheckOneRun(const std::vector<Log> &logs)
{
	const Log &first = logs.front();
	for (const Log &log : logs) {
		if (log.flips != first.flips)
			Fail("'" + log.shown + "' is a log of " + (log.flips ? "--flips" : "rates") + ", '" + first.shown +
			     "' of " + (first.flips ? "--flips" : "rates") + ": they are not of one run");
		for (const HeaderField &field : headerFields)
			if (field.sameRun && Has(field, first.flips) && RunKey(log, field) != RunKey(first, field))
				Fail("'" + log.shown + "' was made with another " + field.key + " than '" + first.shown + "'");
	}
}

// The study that the header describes, with an empty tally for each row.
void StudyOfHeader(const Log &first, Study *study)
{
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
	else
		ReadDamage(h.at("damage"), &study->damage);
	std::vector<std::string> countTrials;
	if (first.flips && h.at("count-trials") != "-")
		countTrials = Split(h.at("count-trials"), ',');
	for (const std::string &text : Split(h.at(first.flips ? "flips" : "rates"), ',')) {
		Row rate;
		long trials = countTrials.empty() ? study->trials : std::stol(countTrials[study->rows.size()]);
		if (first.flips)
			rate = MakeFlips(std::stol(text), Positions(*study), trials);
		else
			MakeRate(text, &rate);
		study->rows.push_back(rate);
	}
	for (const std::string &word : Split(h.at("check"), '\t'))
		study->check.push_back(Unescape(word));
	study->detectedIf = Unescape(h.at("detected-if"));
	if (std::string error = PatternError(study->detectedIf); !error.empty())
		Fail("'" + first.shown + "': the header's detected-if '" + Printable(study->detectedIf) + "': " + error);
	study->expectedDigest = h.at("expected");
	study->expecting = study->expectedDigest != "-";
	study->timeout = h.at("timeout") == "-" ? "" : h.at("timeout");
	study->served = h.at("served") == "yes";
	study->tallies.clear();
	for (std::size_t r = 0; r < study->rows.size(); r++)
		study->tallies.push_back(MakeTally(TrialsOf(*study, static_cast<int>(r)), !study->flipping));
}

// Refuses a trial that its log's run would not have written: one of
// another shard, or one whose bits or verdict do not follow from the run.
void CheckTrial(const Log &log, const Study &study, const Trial &trial)
{
	if (trial.number % log.shardN != log.shardK)
		Fail("'" + log.shown + "': trial " + std::to_string(trial.number) + " does not belong to its shard " +
		     std::to_string(log.shardK) + "/" + std::to_string(log.shardN));
	// The messages are made only for a trial refused.
	auto where = [&] {
		return "'" + log.shown + "': trial " + std::to_string(trial.number) + " of " + RowName(study, trial.row);
	};
	if (trial.bits > 8 * study.inputSize)
		Fail(where() + " changed " + std::to_string(trial.bits) + " bits, more than the input's " +
		     std::to_string(8 * study.inputSize));
	if (!study.flipping && study.rows[trial.row].threshold == 0 && trial.bits > 0)
		Fail(where() + " changed " + std::to_string(trial.bits) + " bits, at a rate that changes none");
	// What the check's status makes of it, by the rule that made it.
	if (trial.ending.timedOut && study.timeout.empty())
		Fail(where() + " timed out, but the run had no -t");
	bool flagged = !study.detectedIf.empty() && trial.verdict == Outcome::detected;
	Outcome judged = Judge(trial.ending, study.expecting, trial.verdict == Outcome::right, 1, flagged).verdict;
	if (judged != trial.verdict)
		Fail(where() + " is " + NameOf(trial.verdict) + ", but a check that ended with status " +
		     std::string(trial.status) + " in a run " + (study.expecting ? "with" : "without") + " -e" +
		     (study.detectedIf.empty() ? "" : " and with --detected-if") + " is " + NameOf(judged));
}

// The trials seen of each row, a bit each, to refuse one seen twice.
using Seen = std::vector<std::vector<std::uint64_t>>;

bool Holds(const Seen &seen, int row, long trial)
{
	return seen[row][static_cast<std::size_t>(trial) / 64] >> (trial % 64) & 1;
}

// The log that held the trial first, of those up to the last given, read
// again: the error is rare, the logs may be long.
std::string FirstHolder(const std::vector<Log> &logs, std::size_t last, const std::string &row, long trial)
{
	for (std::size_t k = 0; k < last; k++) {
		bool found = false;
		ForEachTrialLine(logs[k], [&](std::string_view line) {
			std::string_view text;
			long number = 0;
			found = TrialOf(line, &text, &number) && text == row && number == trial;
			return !found;
		});
		if (found)
			return logs[k].shown;
	}
	return logs[last].shown;
}

// Counts the trial in its row's tally, and passes it to counted.
void Fill(const Trial &trial, Study *study, const TrialHook &counted)
{
	Record(&study->tallies[trial.row], trial.number, trial.bits, trial.verdict);
	if (counted)
		counted(*study, trial.row, trial.number, trial.verdict);
}

// Reads the trials of logs[k] into the study, refusing any that no run
// would have written there and any that an earlier line gave.
void ReadTrials(const std::vector<Log> &logs, std::size_t k, Study *study, Seen *seen, const TrialHook &counted)
{
	const Log &log = logs[k];
	Trial trial;
	ForEachTrialLine(log, [&](std::string_view line) {
		if (!ReadTrial(line, *study, &trial))
			Fail("'" + log.shown + "': a line that is no trial: '" + Printable(std::string(line)) + "'");
		CheckTrial(log, *study, trial);
		std::uint64_t &word = (*seen)[trial.row][static_cast<std::size_t>(trial.number) / 64];
		std::uint64_t bit = std::uint64_t(1) << (trial.number % 64);
		if (word & bit)
			Fail("'" + log.shown + "' repeats trial " + std::to_string(trial.number) + " of " +
			     RowName(*study, trial.row) + ", which '" +
			     FirstHolder(logs, k, study->rows[trial.row].text, trial.number) + "' has");
		word |= bit;
		Fill(trial, study, counted);
		return true;
	});
}

// A trial's flips at a rate are among its flips at any rate of a higher
// threshold: its bits cannot fall as the threshold rises.
void CheckNesting(const Study &study)
{
	if (study.flipping)
		return;
	std::vector<std::size_t> byThreshold(study.rows.size());
	for (std::size_t r = 0; r < byThreshold.size(); r++)
		byThreshold[r] = r;
	std::stable_sort(byThreshold.begin(), byThreshold.end(), [&](std::size_t a, std::size_t b) {
		return study.rows[a].threshold < study.rows[b].threshold;
	});
	for (long i = 0; i < study.trials; i++)
		for (std::size_t n = 1; n < byThreshold.size(); n++) {
			std::size_t a = byThreshold[n - 1], b = byThreshold[n];
			const Row &lower = study.rows[a], &higher = study.rows[b];
			long long bitsA = TrialBits(study.tallies[a], i), bitsB = TrialBits(study.tallies[b], i);
			if (bitsA < 0 || bitsB < 0)
				continue;
			if (bitsA > bitsB || (lower.threshold == higher.threshold && bitsA != bitsB))
				Fail("the logs give trial " + std::to_string(i) + " " + std::to_string(bitsA) + " bits at rate " +
				     lower.text + " and " + std::to_string(bitsB) + " at rate " + higher.text +
				     ", whose flips include the other's: no one run made them");
		}
}

// Refuses logs that leave a trial out: a log of the shard that holds it
// stopped short of it, or no log is of that shard.
void CheckWhole(const std::vector<Log> &logs, const Study &study, const Seen &seen)
{
	const Log &first = logs.front();
	for (std::size_t r = 0; r < study.rows.size(); r++)
		for (long i = 0; i < TrialsOf(study, static_cast<int>(r)); i++) {
			if (seen[r][static_cast<std::size_t>(i) / 64] == UINT64_MAX && i % 64 == 0 &&
			    i + 64 <= TrialsOf(study, static_cast<int>(r))) {
				i += 63;
				continue;
			}
			if (Holds(seen, static_cast<int>(r), i))
				continue;
			std::string which = "trial " + std::to_string(i) + " of " + RowName(study, static_cast<int>(r));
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

// Merges logs whose headers were read.
void MergeLogs(const std::vector<Log> &logs, Study *study, const TrialHook &counted = {})
{
	CheckOneRun(logs);
	StudyOfHeader(logs.front(), study);
	Seen seen;
	for (std::size_t r = 0; r < study->rows.size(); r++)
		seen.emplace_back((static_cast<std::size_t>(TrialsOf(*study, static_cast<int>(r))) + 63) / 64);
	for (std::size_t k = 0; k < logs.size(); k++)
		ReadTrials(logs, k, study, &seen, counted);
	CheckNesting(*study);
	CheckWhole(logs, *study, seen);
}

}  // namespace

std::string LogHeader(const Study &study)
{
	std::string text = std::string("# ") + (study.flipping ? flipVersion : rateVersion) + "\n";
	for (const HeaderField &field : headerFields)
		if (Has(field, study.flipping) && (!field.absent || field.write(study) != field.absent))
			text += std::string("# ") + field.key + "\t" + field.write(study) + "\n";
	return text + ColumnNames(study.flipping);
}

std::string LogLine(const Study &study, int r, long i, const TrialResult &result)
{
	return TrialLine(study, r, i, result);
}

void Merge(const std::vector<std::string> &paths, Study *study)
{
	std::vector<Log> logs;
	for (const std::string &path : paths)
		logs.push_back(ReadHeader(path));
	MergeLogs(logs, study);
}

std::vector<Study> MergeRuns(const std::vector<std::string> &paths, const TrialHook &counted)
{
	// The logs by run: rates, or the list of counts of --flips.
	std::vector<Log> rateLogs;
	std::map<std::string, std::vector<Log>> flipLogs;
	std::map<long, std::string> countIn;  // a count, and the first log that has it
	std::string firstDamage, firstPath;
	for (const std::string &path : paths) {
		Log log = ReadHeader(path);
		// The counts of bits at the rates are of the kind bit; events of
		// two kinds are never counted as one.
		std::string damage = log.flips ? log.header.at("damage") : "bit";
		if (firstPath.empty()) {
			firstDamage = damage;
			firstPath = log.shown;
		}
		if (damage != firstDamage)
			Fail("'" + log.shown + "' counts events of --damage " + damage + ", '" + firstPath + "' of " +
			     firstDamage + ": the logs of a merge are of one kind of damage");
		if (!log.flips) {
			rateLogs.push_back(log);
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
		flipLogs[counts].push_back(log);
	}
	std::vector<std::pair<std::string, Study>> runs;  // each with its first log
	if (!rateLogs.empty()) {
		runs.push_back({rateLogs.front().path, Study()});
		MergeLogs(rateLogs, &runs.back().second, counted);
	}
	std::vector<std::pair<std::string, Study>> flipRuns;
	for (const auto &[counts, logs] : flipLogs) {
		flipRuns.push_back({logs.front().path, Study()});
		MergeLogs(logs, &flipRuns.back().second, counted);
	}
	std::sort(flipRuns.begin(), flipRuns.end(),
	          [](const auto &a, const auto &b) { return a.second.rows[0].flips < b.second.rows[0].flips; });
	runs.insert(runs.end(), std::make_move_iterator(flipRuns.begin()), std::make_move_iterator(flipRuns.end()));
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
		if (study.detectedIf != one.detectedIf)
			refuse("detected-if");
		if (study.timeout != one.timeout)
			refuse("timeout");
	}
	std::vector<Study> studies;
	for (auto &run : runs)
		studies.push_back(std::move(run.second));
	return studies;
}

}  // namespace trials

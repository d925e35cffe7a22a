/*
 * Writes a trial as one tab-separated line and reads such a line back, both by the order of the
 * table trialColumns. TrialLine lets each column append its own field. ReadTrial goes the other
 * way: it splits the line, has the columns check the form of their fields, and only then turns
 * digits into numbers and holds the row, trial number, seed, bits and outcome against the study.
 * TrialOf takes just the row and number, without those checks.
 */
#include "logline.h"

#include <cstdio>

namespace trials {

namespace {

// A whole number as a run writes it: digits, no leading zero, at most
// most of them.
bool Canonical(std::string_view text, std::size_t most)
{
	// "0" passes but "007" does not, so a number has one spelling and fields can be compared as
	// text.
	return !text.empty() && text.size() <= most && (text[0] != '0' || text.size() == 1) &&
	       text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Digits, from fewest to most of them.
bool Digits(std::string_view text, std::size_t fewest, std::size_t most)
{
	return text.size() >= fewest && text.size() <= most &&
	       text.find_first_not_of("0123456789") == std::string_view::npos;
}

// What each column's pattern accepts, checked by hand: a merge reads
// millions of lines, and a regular expression per field cost it half its
// time.
bool AcceptsTrial(std::string_view text)
{
	// Nine digits stay below 2^31, so the number fits a long of 32 bits too.
	return Canonical(text, 9);
}

bool AcceptsSeed(std::string_view text)
{
	// Twenty digits can still exceed 64 bits; ReadTrial refuses those through WholeNumber.
	return text == "-" || Canonical(text, 20);
}

bool AcceptsBits(std::string_view text)
{
	// Sixteen digits cannot overflow the long long that Number builds.
	return Canonical(text, 16);
}

bool AcceptsStatus(std::string_view text)
{
	if (text == "timeout" || Canonical(text, 3))
		return true;
	// "signal9" leaves "9". A bare "signal" leaves nothing and is refused, as is "signal0", which
	// Canonical alone would let through.
	std::string_view number = text.substr(0, 6) == "signal" ? text.substr(6) : std::string_view();
	return !number.empty() && number[0] != '0' && Canonical(number, 3);
}

bool AcceptsOutcome(std::string_view text)
{
	Outcome outcome;
	return OutcomeNamed(std::string(text), &outcome);
}

bool AcceptsVerdict(std::string_view text)
{
	Outcome verdict;
	// A check's verdict is never undamaged; that word belongs to the outcome column alone.
	return OutcomeNamed(std::string(text), &verdict) && verdict != Outcome::undamaged;
}

bool AcceptsSeconds(std::string_view text)
{
	std::size_t point = text.find('.');
	return point != std::string_view::npos && Digits(text.substr(0, point), 1, 15) &&
	       Digits(text.substr(point + 1), 3, 3);
}

// The seed column of trial i: "-" where every subset is tried.
std::string SeedText(const Study &study, int row, long trial)
{
	return study.rows[row].subsets ? "-" : std::to_string(SeedOf(study, trial));
}

std::string Seconds(long milliseconds)
{
	char text[32];
	// Padded to three digits, as AcceptsSeconds demands: 1050 ms gives "1.050", not "1.50".
	std::snprintf(text, sizeof text, "%ld.%03ld", milliseconds / 1000, milliseconds % 1000);
	return text;
}

using Result = TrialResult;

}  // namespace

// The order here is the order of fields in a line. Each accepts function must agree with the
// pattern beside it. The first column has neither, since RowOf checks its text against the study's
// rows.
constexpr Column trialColumns[columnCount] = {
    {"rate", "flips", nullptr, nullptr,
     [](const Study &s, int r, long, const Result &, std::string *l) { *l += s.rows[r].text; }},
    {"trial", "trial", "0|[1-9][0-9]{0,8}", AcceptsTrial,
     [](const Study &, int, long i, const Result &, std::string *l) { *l += std::to_string(i); }},
    {"seed", "seed", "-|0|[1-9][0-9]{0,19}", AcceptsSeed,
     [](const Study &s, int r, long i, const Result &, std::string *l) { *l += SeedText(s, r, i); }},
    {"bits", "bits", "0|[1-9][0-9]{0,15}", AcceptsBits,
     [](const Study &, int, long, const Result &t, std::string *l) { *l += std::to_string(t.bits); }},
    {"status", "status", "0|[1-9][0-9]{0,2}|timeout|signal[1-9][0-9]{0,2}", AcceptsStatus,
     [](const Study &, int, long, const Result &t, std::string *l) { *l += t.status; }},
    {"check", "check", "detected|passed|right|silent|killed|timeout", AcceptsVerdict,
     [](const Study &, int, long, const Result &t, std::string *l) { *l += NameOf(t.verdict); }},
    {"outcome", "outcome", "undamaged|detected|passed|right|silent|killed|timeout", AcceptsOutcome,
     [](const Study &, int, long, const Result &t, std::string *l) { *l += NameOf(OutcomeOf(t)); }},
    {"seconds", "seconds", "[0-9]{1,15}\\.[0-9]{3}", AcceptsSeconds,
     [](const Study &, int, long, const Result &t, std::string *l) { *l += Seconds(t.milliseconds); }},
};

namespace {

// The column of that name, found when compiled: a reader by name.
consteval int ColumnOf(std::string_view name)
{
	for (int c = 0; c < columnCount; c++)
		if (name == trialColumns[c].name)
			return c;
	// Reaching a throw in a consteval function stops the build, so a misspelt column name never
	// gets as far as a run.
	throw "no column of that name";
}

using Fields = std::array<std::string_view, columnCount>;

// The line's fields between tabs: false unless there are as many as
// columns.
bool SplitFields(std::string_view line, Fields *fields)
{
	std::size_t from = 0;
	for (int c = 0; c < columnCount; c++) {
		std::size_t tab = line.find('\t', from);
		bool last = c + 1 == columnCount;
		// A tab must follow each field but the last, and none may follow that one, so both a
		// missing and a surplus field are refused.
		if ((tab == std::string_view::npos) != last)
			return false;
		tab = last ? line.size() : tab;
		(*fields)[c] = line.substr(from, tab - from);
		from = tab + 1;
	}
	return true;
}

// The digits as a number, which they are known to be.
long long Number(std::string_view digits)
{
	long long value = 0;
	// Neither checks the characters nor guards against overflow; the accepts functions must have
	// passed the field first.
	for (char c : digits)
		value = value * 10 + (c - '0');
	return value;
}

// The row whose text this is, looked for from the row of the line before;
// -1 for none.
int RowOf(const Study &study, std::string_view text, int from)
{
	int rows = static_cast<int>(study.rows.size());
	for (int n = 0; n < rows; n++) {
		// Neighbouring lines often share a row, so the first try tends to hit. The search wraps:
		// from row 2 of 3 it tries 2, 0, 1.
		int r = (from + n) % rows;
		if (study.rows[r].text == text)
			return r;
	}
	return -1;
}

}  // namespace

bool WholeNumber(std::string_view digits, std::uint64_t *value)
{
	if (digits.empty() || digits.size() > 20)
		return false;
	std::uint64_t number = 0;
	for (char c : digits) {
		auto digit = static_cast<std::uint64_t>(c - '0');
		// Tests before multiplying, as the product could wrap. After 1844674407370955161 a digit 5
		// gives exactly UINT64_MAX and passes; a 6 lowers the limit to 1844674407370955160 and is
		// refused.
		if (c < '0' || c > '9' || number > (UINT64_MAX - digit) / 10)
			return false;
		number = number * 10 + digit;
	}
	*value = number;
	return true;
}

std::string ColumnNames(bool flips)
{
	std::string line;
	for (const Column &column : trialColumns)
		line += std::string(line.empty() ? "" : "\t") + (flips ? column.flipsName : column.name);
	return line + "\n";
}

std::string TrialLine(const Study &study, int row, long trial, const TrialResult &result)
{
	std::string line;
	for (const Column &column : trialColumns) {
		// Emptiness marks the first column, which works because a row's text is not empty.
		if (!line.empty())
			line += '\t';
		column.write(study, row, trial, result, &line);
	}
	return line + "\n";
}

bool ReadTrial(std::string_view line, const Study &study, Trial *trial)
{
	Fields f;
	if (!SplitFields(line, &f))
		return false;
	for (int c = 0; c < columnCount; c++)
		if (trialColumns[c].accepts && !trialColumns[c].accepts(f[c]))
			return false;
	// trial->row still holds the row of the previous line when the caller reuses its Trial, and
	// serves as the starting guess. It is replaced only once a row is found.
	int r = RowOf(study, f[ColumnOf("rate")], trial->row);
	if (r < 0)
		return false;
	trial->row = r;
	trial->number = static_cast<long>(Number(f[ColumnOf("trial")]));
	trial->bits = Number(f[ColumnOf("bits")]);
	std::string_view seed = f[ColumnOf("seed")];
	std::uint64_t seedNumber = 0;
	bool subsets = study.rows[r].subsets != 0;
	// The seed must be "-" exactly when the row tries every subset; otherwise it must equal the
	// seed computed anew from the study, so a line from a run with other seeds is refused.
	if (trial->number >= TrialsOf(study, r) || (seed == "-") != subsets ||
	    (!subsets && (!WholeNumber(seed, &seedNumber) || seedNumber != SeedOf(study, trial->number))))
		return false;
	// With --flips the row's text is the count itself, so the two fields must match as text.
	if (study.flipping && f[ColumnOf("bits")] != f[ColumnOf("rate")])
		return false;
	Outcome outcome;
	trial->status = f[ColumnOf("status")];
	// The outcome is redundant in the line: it must be what OutcomeOf makes of the bits and
	// verdict. On false the trial may be partly filled, so its values count only after true.
	return EndingOf(std::string(trial->status), &trial->ending) &&
	       OutcomeNamed(std::string(f[ColumnOf("check")]), &trial->verdict) &&
	       OutcomeNamed(std::string(f[ColumnOf("outcome")]), &outcome) && outcome == OutcomeOf(trial->bits, trial->verdict);
}

// For lines that ReadTrial has already accepted, as when FirstHolder rereads earlier logs; a field
// that is not digits would give a meaningless number.
bool TrialOf(std::string_view line, std::string_view *row, long *number)
{
	Fields f;
	if (!SplitFields(line, &f))
		return false;
	*row = f[ColumnOf("rate")];
	*number = static_cast<long>(Number(f[ColumnOf("trial")]));
	return true;
}

}  // namespace trials

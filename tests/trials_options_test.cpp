// noisyline-trials' command line: what each mode takes and what it
// refuses, with the line it says, read without running anything.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "options.h"
#include "text.h"

using namespace trials;

namespace {

using Words = std::vector<std::string>;

// The words joined by single spaces, for the message of a failed check. Quoting is lost: an empty
// word shows as two spaces in a row, or as a space at the end, so the text is for reading and
// cannot be split back into the same words.
std::string Shown(const Words &words)
{
	return Join(words, " ");
}

// A field of the options, as text, for a table of what was taken.
using Field = std::function<std::string(const Options &)>;
// These readers are named after what they read and are passed by name in the rows below. They are
// lambdas of different types, which Field brings to one type so that a single table can hold them.
// What they return is compared as text, so its spaces and commas count.
const Field trials = [](const Options &o) { return std::to_string(o.trials); };
// Printed in full, because the base is not reduced the same way in both modes. Of rates, 65537
// comes out as 1; with --flips, 18446744073709551615, which is 2^64 - 1, must come out digit for
// digit, so the field has to hold 64 unsigned bits.
const Field base = [](const Options &o) { return std::to_string(o.base); };
// A number of jobs too large for a long is held at LONG_MAX instead of being refused or wrapping
// round, and the row with 30 digits expects just that.
const Field jobs = [](const Options &o) { return std::to_string(o.jobs); };
// Both forms of the limit, since they can go wrong apart: the nanoseconds, and the text in its one
// normal spelling. ".5" gives "500000000 0.5", with a zero put in front, and "2.50" gives
// "2500000000 2.5", with the last zero dropped. The largest limit, 2147483647 seconds, is
// 2147483647000000000 ns and still fits in 64 signed bits.
const Field timeout = [](const Options &o) { return std::to_string(o.timeoutNs) + " " + o.timeoutText; };
// Without --shard this reads "0/1": the whole run is the one shard of one, so no special value
// stands for a run that is not split.
const Field shard = [](const Options &o) { return std::to_string(o.shardK) + "/" + std::to_string(o.shardN); };
// The rates are kept as the text they were given in, so no rounding of a float shows here. A
// second -r replaces the list of the first: "-r 0.1 -r 0.2" leaves "0.2".
const Field rates = [](const Options &o) { return Join(o.rates, ","); };
// The check's words in order. After "--" they are taken as they stand, even where they look like
// options: "-- -x --" gives "-x --". Without "--", the first word that is no option begins the
// check, and the "-x" of "true -x" is then the check's own.
const Field check = [](const Options &o) { return Join(o.check, " "); };
// The counts in the order they were written, neither sorted nor merged into ranges. Unlike -r, a
// repeated --flips adds to the list: "1,3" and then "2" give "1,3,2".
const Field flips = [](const Options &o) {
	std::vector<std::string> counts;
	for (long k : o.flips)
		counts.push_back(std::to_string(k));
	return Join(counts, ",");
};
// The counts with the trials each asks for: k, k:N or k:all.
const Field countTrials = [](const Options &o) {
	std::string counts;
	// flips and flipTrials run side by side: the entry at c in one belongs to the entry at c in
	// the other, so the parser must lengthen both together. A range is already spread out here:
	// "2-4:10000" arrives as three counts with 10000 trials each.
	for (std::size_t c = 0; c < o.flips.size(); c++) {
		counts += c ? "," : "";
		counts += std::to_string(o.flips[c]);
		// Zero means that the count was given no trials of its own, and it is shown bare. So
		// "3-5,0:1" with "-n 7" reads "3,4,5,0:1": the 7 is not copied into the counts.
		// everySubset stands for a choice and not for a number, so it has to be told apart before
		// anything is formatted with %ld.
		if (o.flipTrials[c])
			counts += o.flipTrials[c] == everySubset ? std::string(":all") : Format(":%ld", o.flipTrials[c]);
	}
	return counts;
};
// The aims as written, the budget, then a word for each flag that is set. " flips" is expected
// even where no --flips was given, as in "1e-6,1e-9 372144 flips": an aim by itself makes the run
// one of counts.
const Field aims = [](const Options &o) {
	return Join(o.aimTexts, ",") + " " + std::to_string(o.budget) + (o.planOnly ? " plan" : "") +
	       (o.flipping ? " flips" : "");
};
// Trials are numbered from 0, so 0 is a real request and -1 has to stand for --damaged not being
// given.
const Field damaged = [](const Options &o) { return std::to_string(o.damaged); };
// Four parts with one space between them, where an empty part still leaves its spaces: "m 0  ^x$"
// has no regions, and "m 1  " has neither regions nor a pattern. The unit is a number of bytes,
// with 0 for bits: 1 for "byte", 512 for "512".
const Field mapped = [](const Options &o) {
	return o.map + " " + std::to_string(o.mapUnit) + " " + o.regions + " " + o.detectedIf;
};
// What follows --merge is the list of logs to its end, even words that look like options: "--merge
// a -n b" gives three logs, "a -n b". Options for the merge therefore have to stand before it.
const Field merged = [](const Options &o) {
	return Join(o.merge, " ") + (o.counts ? " -c" : "") + (o.tsv ? " tsv" : "");
};

// Command lines that are taken, and a field of what they give.
TEST(Options, WhatEachModeTakes)
{
	// A row checks one field, so a command line whose other fields matter too is written again
	// with another reader, as "-r0.1,0.2 -iin true -x" is for check and for rates. The files named
	// need not exist: no test here creates "in", "log" or "a".
	struct Row {
		Words words;
		Field field;
		std::string want;
	} rows[] = {
	    // Every distinct run of a rate; with --flips, up to 10^8 per count.
	    {{"-n", "65536", "-r", "0.1", "-i", "in", "--", "true"}, trials, "65536"},
	    {{"--flips", "1", "-n", "100000000", "-i", "in", "--", "true"}, trials, "100000000"},
	    {{"-n", "0000000000000000000007", "-i", "in", "--", "true"}, trials, "7"},
	    // The base of rates counts modulo 65536, however long it is written.
	    {{"-b", "65537", "-i", "in", "--", "true"}, base, "1"},
	    {{"-b", "123456789012345678901234567890", "-i", "in", "--", "true"}, base, "2770"},
	    {{"--flips", "1", "-b", "18446744073709551615", "-i", "in", "--", "true"}, base, "18446744073709551615"},
	    {{"--flips", "1", "-b", "000000000000000000000042", "-i", "in", "--", "true"}, base, "42"},
	    // More jobs than trials run them all at once.
	    {{"-j", "123456789012345678901234567890", "-i", "in", "--", "true"}, jobs, std::to_string(LONG_MAX)},
	    {{"-j3", "-i", "in", "--", "true"}, jobs, "3"},
	    // -t to the nanosecond, written as the log keeps it.
	    {{"-t", "0.000000001", "-i", "in", "--", "true"}, timeout, "1 0.000000001"},
	    {{"-t", "1.123456789", "-i", "in", "--", "true"}, timeout, "1123456789 1.123456789"},
	    {{"-t", "2.50", "-i", "in", "--", "true"}, timeout, "2500000000 2.5"},
	    {{"-t", ".5", "-i", "in", "--", "true"}, timeout, "500000000 0.5"},
	    {{"-t", "2147483647", "-i", "in", "--", "true"}, timeout, "2147483647000000000 2147483647"},
	    {{"--shard", "1/2", "-l", "log", "-i", "in", "--", "true"}, shard, "1/2"},
	    {{"--shard=0/999999999", "-l", "log", "-i", "in", "--", "true"}, shard, "0/999999999"},
	    {{"-n", "3", "-i", "in", "--", "true"}, shard, "0/1"},
	    // Values attached, the check after the last option, defaults.
	    {{"-r0.1,0.2", "-iin", "true", "-x"}, check, "true -x"},
	    {{"-r0.1,0.2", "-iin", "true", "-x"}, rates, "0.1,0.2"},
	    {{"-i", "in", "--", "-x", "--"}, check, "-x --"},
	    {{"-i", "in", "--", "true"}, rates, "0.000031,0.0001,0.0003,0.001,0.003,0.01,0.03,0.1"},
	    {{"-r", "0.1", "-r", "0.2", "-i", "in", "--", "true"}, rates, "0.2"},
	    {{"--flips", "1,3", "--flips=2", "-i", "in", "--", "true"}, flips, "1,3,2"},
	    // Ranges of counts, and the trials of each: a number or every subset.
	    {{"--flips", "1:all,2-4:10000", "-i", "in", "--", "true"}, countTrials, "1:all,2:10000,3:10000,4:10000"},
	    {{"--flips", "3-5,0:1", "-n", "7", "-i", "in", "--", "true"}, countTrials, "3,4,5,0:1"},
	    {{"--flips", "9-9:100000000", "-i", "in", "--", "true"}, countTrials, "9:100000000"},
	    {{"--flips", "2:0000012", "-i", "in", "--", "true"}, countTrials, "2:12"},
	    {{"--flips", "1-3", "--flips=7:all", "-i", "in", "--", "true"}, countTrials, "1,2,3,7:all"},
	    {{"--flips", "2:50", "--damaged", "49", "-i", "in"}, countTrials, "2:50"},
	    // A plan aimed at probabilities: of counts, the --flips given or
	    // none; printed alone with --plan, which needs no check.
	    {{"--aim", "1e-6,1e-9", "--budget", "372144", "-i", "in", "--", "true"}, aims, "1e-6,1e-9 372144 flips"},
	    {{"--aim=rate:0.001", "--budget=100000000", "--plan", "-i", "in"}, aims, "rate:0.001 100000000 plan flips"},
	    {{"--flips", "2-4", "--aim", "1e-9", "--budget", "9", "-i", "in", "--", "true"}, countTrials, "2,3,4"},
	    {{"--aim", "1e-9", "--budget", "9", "--shard", "1/2", "-l", "log", "-i", "in", "--", "true"}, aims,
	     "1e-9 9 flips"},
	    {{"-r", "0.1", "--damaged", "3", "-i", "in"}, damaged, "3"},
	    {{"--flips", "2", "-n", "65536", "--damaged=0", "-i", "in"}, damaged, "0"},
	    {{"-i", "in", "--", "true"}, damaged, "-1"},
	    {{"-c", "-f", "tsv", "-F", "silent", "-P", "0.1", "--merge", "a", "-n", "b"}, merged, "a -n b -c tsv"},
	    // The map's unit: bits by default, bytes, or units of bytes.
	    {{"--map", "m", "--detected-if", "^x$", "-i", "in", "--", "true"}, mapped, "m 0  ^x$"},
	    {{"--map", "m", "--map-unit", "byte", "-i", "in", "--", "true"}, mapped, "m 1  "},
	    {{"--map=m", "--map-unit=512", "--regions", "a:0-1", "--merge", "l"}, mapped, "m 512 a:0-1 "},
	};
	// The checks are EXPECT and not ASSERT, so one bad row does not hide the rows after it; the
	// words printed with a failure tell which row it was.
	for (const Row &row : rows) {
		Parsed parsed = ReadCommandLine(row.words);
		EXPECT_EQ(parsed.refusal, "") << Shown(row.words);
		EXPECT_FALSE(parsed.help) << Shown(row.words);
		// The options of a refused line may be half filled in, so they are read only when there
		// was no refusal, which has already been reported above.
		if (parsed.refusal.empty()) {
			EXPECT_EQ(row.field(parsed.options), row.want) << Shown(row.words);
		}
	}
	// Help wins over errors on both sides of it: neither the bad value "x" before --help nor the
	// unknown -x after it may turn into a refusal.
	for (const Words &words : {Words{"-h"}, Words{"-n", "x", "--help", "-x"}}) {
		Parsed parsed = ReadCommandLine(words);
		EXPECT_TRUE(parsed.help && parsed.refusal.empty()) << Shown(words);
	}
}

// Command lines that are refused, with the one line that says why.
TEST(Options, WhatIsRefusedAndWhy)
{
	// The rest of a complete command line. With the input and the check present, the words put
	// before it are the only thing left to refuse. It has to come last, because everything after
	// "--" is the check.
	const Words run = {"-i", "in", "--", "true"};
	// Takes words by value and appends to that copy, so run, shardOf and damagedOf stay as they
	// are for the next row. Calls nest: with(shardOf, with({"-c"}, run)) is "--shard 0/2 -l log -c
	// -i in -- true".
	auto with = [&](Words words, const Words &tail) {
		words.insert(words.end(), tail.begin(), tail.end());
		return words;
	};
	// Both are valid beginnings, so that the option added is what gets refused. shardOf carries -l
	// because a shard without a log is refused for that alone. damagedOf has its input but no
	// check, since a check is itself one of the things --damaged refuses.
	const Words shardOf = {"--shard", "0/2", "-l", "log"}, damagedOf = {"-r", "0.1", "--damaged", "0", "-i", "in"};
	// Several rows break more than one rule and so fix which is said first. "--aim 1e-6 --merge a"
	// also lacks a budget, yet the merge is what is named; "--shard 0/2" with --damaged also lacks
	// -l, yet --damaged is named. Reordering the parser's checks can fail these rows though every
	// line is still refused.
	struct Row {
		Words words;
		// The whole message, compared exactly. A value that was read as a number is said without
		// quotes or leading zeros: "-j 000" gives "-j 0", and a budget of "00100000001" gives
		// 100000001. Text that could not be taken is quoted as it was written. Sums are bounded as
		// well as single ranges: "0-499999,500000-1000000" is 500000 + 500001 = 1000001 counts,
		// one more than allowed.
		std::string said;
	} rows[] = {
	    {with({"--serve", "--detected-if", "^x$"}, run),
	     "--detected-if does not go with --serve: a served check answers with the trial's status itself"},
	    // Bounds, said as bounds however many digits are written.
	    {with({"-n", "65537"}, run), "-n 65537: at most 65536 trials, there are no more distinct runs"},
	    {with({"-n", "12345678901234567"}, run),
	     "-n 12345678901234567: at most 65536 trials, there are no more distinct runs"},
	    {with({"--flips", "1", "-n", "100000001"}, run), "-n 100000001: at most 100000000 trials per count"},
	    {with({"--flips", "1", "-n", "99999999999999999999999"}, run),
	     "-n 99999999999999999999999: at most 100000000 trials per count"},
	    {with({"-n", "0"}, run), "-n 0: at least one trial"},
	    {with({"-n", "1.5"}, run), "-n '1.5': not a whole number"},
	    {with({"-n", ""}, run), "-n '': not a whole number"},
	    {with({"-j", "000"}, run), "-j 0: at least one job"},
	    {with({"-j", "-1"}, run), "-j '-1': not a whole number"},
	    {with({"-b", "-1"}, run), "-b '-1': not a whole number"},
	    {with({"--flips", "1", "-b", "18446744073709551616"}, run),
	     "-b '18446744073709551616': not a whole number below 2^64"},
	    {with({"--flips", "1", "-b", "123456789012345678901"}, run),
	     "-b '123456789012345678901': not a whole number below 2^64"},
	    {with({"-t", "0.0000000001"}, run), "-t '0.0000000001': more than 0 seconds, to the nanosecond"},
	    {with({"-t", "2147483647.000000001"}, run), "-t 2147483647.000000001: at most 2147483647 seconds"},
	    {with({"--shard", "2/2", "-l", "log"}, run), "--shard '2/2': give K/N with 0 <= K < N"},
	    {with({"--shard", "0/0", "-l", "log"}, run), "--shard '0/0': give K/N with 0 <= K < N"},
	    {with({"--shard", "0/1000000000", "-l", "log"}, run), "--shard 0/1000000000: at most 999999999 shards"},
	    {with({"--shard", "1/x", "-l", "log"}, run), "--shard '1/x': give K/N with 0 <= K < N"},
	    {with({"--shard", "0/2"}, run), "--shard needs -l log: a shard's results are its log"},
	    // What is missing, unknown or given wrong.
	    {{"--", "true"}, "no input file (-i input)"},
	    {{"-i", "in", "--"}, "no check command (after --)"},
	    {{"-i", "in"}, "no check command (after --)"},
	    {{"-i"}, "-i needs a value"},
	    {{"-i", "in", "--flips"}, "--flips needs a value"},
	    {{"--merge"}, "--merge needs at least one log"},
	    {with({"-x"}, run), "unknown option -x"},
	    {with({"-cx"}, run), "unknown option -cx"},
	    {with({"--shardx", "0/1"}, run), "unknown option --shardx"},
	    {{"--merge=a"}, "unknown option --merge=a"},
	    {with({"-f", "xml"}, run), "-f 'xml': the format is text or tsv"},
	    {with({"-y", "ln"}, run), "-y 'ln': the scale is lin or log"},
	    {with({"-o", "plot.pdf"}, run), "-o 'plot.pdf': the plot file must end in .svg or .png"},
	    {with({"--map-plot", "map.pdf"}, run), "--map-plot 'map.pdf': the plot file must end in .svg or .png"},
	    {with({"--map", "m", "--map-unit", "0"}, run), "--map-unit '0': the unit is bit, byte or a number of bytes"},
	    {with({"--map", "m", "--map-unit", "bits"}, run), "--map-unit 'bits': the unit is bit, byte or a number of bytes"},
	    {with({"--map-unit", "byte"}, run), "--map-unit needs --map or --map-plot"},
	    {with({"--map", ""}, run), "--map: no file named"},
	    {with({"--regions", ""}, run), "--regions: no region"},
	    {with({"--detected-if", ""}, run),
	     "--detected-if: an empty pattern matches every line: give one that tells damage from its absence"},
	    {with({"--detected-if", "a{1"}, run), "--detected-if 'a{1': Unmatched \\{"},
	    {with({"-K", "silent"}, run), "-K needs -k DIR to keep anything in"},
	    {with({"-k", "keep", "-K", "lost"}, run),
	     "-K: 'lost' is not an outcome (undamaged, detected, passed, right, silent, killed, timeout)"},
	    {with({"-P", "2"}, run), "-P: '2' is not a probability between 0 and 1, T/32768 or rate:R for a rate R"},
	    {with({"-r", ""}, run), "-r: no rate"},
	    {with({"-r", "0.1,0.1"}, run), "-r: the rate 0.1 is given twice"},
	    {with({"-r", "0.1,x"}, run), "-r: 'x' is not a plain decimal number"},
	    {with({"--flips", "1", "-r", "0.1"}, run),
	     "--flips and -r do not go together: a run is of rates or of counts of bits"},
	    {with({"--flips", "1", "--flips", "1"}, run), "--flips: 1 is given twice"},
	    {with({"--flips", "01"}, run), "--flips: '01' is not a number of bits, a range K-L, with :N or :all trials"},
	    {with({"--flips="}, run), "--flips: no number of bits"},
	    {with({"--flips", "5-3"}, run), "--flips: '5-3': the range ends below its start"},
	    {with({"--flips", "1-3,2"}, run), "--flips: 2 is given twice"},
	    {with({"--flips", "1:10,1:all"}, run), "--flips: 1 is given twice"},
	    {with({"--flips", "1:0"}, run), "--flips: '1:0': at least one trial"},
	    {with({"--flips", "1:100000001"}, run), "--flips: '1:100000001': at most 100000000 trials per count"},
	    {with({"--flips", "1:99999999999999999999999"}, run),
	     "--flips: '1:99999999999999999999999': at most 100000000 trials per count"},
	    {with({"--flips", "0-999999999"}, run), "--flips: more than 1000000 counts"},
	    {with({"--flips", "0-499999,500000-1000000"}, run), "--flips: more than 1000000 counts"},
	    {with({"--flips", "1:"}, run), "--flips: '1:' is not a number of bits, a range K-L, with :N or :all trials"},
	    {with({"--flips", "1-"}, run), "--flips: '1-' is not a number of bits, a range K-L, with :N or :all trials"},
	    {with({"--flips", "-3"}, run), "--flips: '-3' is not a number of bits, a range K-L, with :N or :all trials"},
	    {with({"--flips", "1-2-3"}, run),
	     "--flips: '1-2-3' is not a number of bits, a range K-L, with :N or :all trials"},
	    {with({"--flips", "1:all:2"}, run),
	     "--flips: '1:all:2' is not a number of bits, a range K-L, with :N or :all trials"},
	    {with({"--flips", "1:some"}, run),
	     "--flips: '1:some' is not a number of bits, a range K-L, with :N or :all trials"},
	    {with({"--aim", "1e-6"}, run), "--aim needs --budget N, the trials of the plan in all"},
	    {with({"--budget", "10"}, run), "--budget and --plan need --aim p[,p...], the probabilities the plan aims at"},
	    {with({"--plan"}, run), "--budget and --plan need --aim p[,p...], the probabilities the plan aims at"},
	    {with({"--aim", "0", "--budget", "10"}, run), "--aim: '0' is not a probability above 0 and below 1"},
	    {with({"--aim", "1", "--budget", "10"}, run), "--aim: '1' is not a probability above 0 and below 1"},
	    {with({"--aim", "1e-6,x", "--budget", "10"}, run), "--aim: 'x' is not a probability above 0 and below 1"},
	    {with({"--aim=", "--budget", "10"}, run), "--aim: no probability"},
	    {with({"--aim", "1e-6", "--budget", "0"}, run), "--budget 0: from 1 to 100000000 trials"},
	    {with({"--aim", "1e-6", "--budget", "00100000001"}, run), "--budget 100000001: from 1 to 100000000 trials"},
	    {with({"--aim", "1e-6", "--budget", "ten"}, run), "--budget 'ten': not a whole number"},
	    {with({"--aim", "1e-6", "--budget", "10", "-r", "0.1"}, run),
	     "--aim plans counts of bits, not rates: it does not go with -r"},
	    {with({"--aim", "1e-6", "--budget", "10", "-n", "5"}, run),
	     "-n does not go with --aim, whose plan gives every count its trials"},
	    {with({"--flips", "1:all,2", "--aim", "1e-6", "--budget", "10"}, run),
	     "--aim gives every count its trials: give --flips without :N or :all"},
	    {{"--aim", "1e-6", "--budget", "10", "-i", "in"}, "no check command (after --)"},
	    {{"--aim", "1e-6", "--merge", "a"}, "--aim belongs to the run that made the logs, not to --merge"},
	    {{"--plan", "--flips", "1", "--damaged", "0", "-i", "in"},
	     "--plan does not go with --damaged, which only writes a trial's file"},
	    {with({"--flips", "2-3:5", "--damaged", "0"}, {"-i", "in"}),
	     "--damaged writes the trial of one row: give one rate (-r) or one count (--flips)"},
	    // A shard prints nothing: what shows all trials belongs to the merge.
	    {with(shardOf, with({"-c"}, run)), "-c needs all trials: give it to --merge"},
	    {with(shardOf, with({"-o", "p.svg"}, run)), "-o needs all trials: give it to --merge"},
	    {with(shardOf, with({"-P", "0.1"}, run)), "-P needs all trials: give it to --merge"},
	    {with(shardOf, with({"-f", "tsv"}, run)), "-f needs all trials: give it to --merge"},
	    {with(shardOf, with({"-F", "silent"}, run)), "-F needs all trials: give it to --merge"},
	    {with(shardOf, with({"-y", "log"}, run)), "-y needs all trials: give it to --merge"},
	    {with(shardOf, with({"--map", "m"}, run)), "--map needs all trials: give it to --merge"},
	    {with(shardOf, with({"--regions", "a:0-1"}, run)), "--regions needs all trials: give it to --merge"},
	    // --damaged writes a file and nothing else.
	    {with(damagedOf, {"-f", "tsv"}), "-f does not go with --damaged, which only writes a trial's file"},
	    {with(damagedOf, {"-y", "log"}), "-y does not go with --damaged, which only writes a trial's file"},
	    {with(damagedOf, {"-c"}), "-c does not go with --damaged, which only writes a trial's file"},
	    {with(damagedOf, {"-j", "2"}), "-j does not go with --damaged, which only writes a trial's file"},
	    {with(damagedOf, {"-l", "log"}), "-l does not go with --damaged, which only writes a trial's file"},
	    {with(damagedOf, {"--shard", "0/2"}), "--shard does not go with --damaged, which only writes a trial's file"},
	    {with(damagedOf, {"--", "true"}), "a check command does not go with --damaged, which only writes a trial's file"},
	    {{"-r", "0.1,0.2", "--damaged", "0", "-i", "in"},
	     "--damaged writes the trial of one row: give one rate (-r) or one count (--flips)"},
	    {{"--damaged", "0", "-i", "in"}, "--damaged writes the trial of one row: give one rate (-r) or one count (--flips)"},
	    {{"-r", "0.1", "--damaged", "x", "-i", "in"}, "--damaged 'x': not a trial's number"},
	    {{"-r", "0.1", "--damaged", "0"}, "no input file (-i input)"},
	    // A merge runs no trial.
	    {{"-n", "5", "--merge", "a"}, "-n belongs to the run that made the logs, not to --merge"},
	    {{"-i", "in", "--merge", "a"}, "-i belongs to the run that made the logs, not to --merge"},
	    {{"--flips", "1", "--merge", "a"}, "--flips belongs to the run that made the logs, not to --merge"},
	    {{"--damaged", "0", "--merge", "a"}, "--damaged belongs to the run that made the logs, not to --merge"},
	    {{"--shard", "0/2", "--merge", "a"}, "--shard belongs to the run that made the logs, not to --merge"},
	    {{"--detected-if", "x", "--merge", "a"}, "--detected-if belongs to the run that made the logs, not to --merge"},
	};
	// A line that is wrongly taken fails here too: its refusal would be empty, and no row expects
	// an empty message.
	for (const Row &row : rows)
		EXPECT_EQ(ReadCommandLine(row.words).refusal, row.said) << Shown(row.words);
}

}  // namespace

/*
 * Counts damaged trials by place in the input and by named region, then gives the counts as TSV,
 * as a table or as a gnuplot script. Size lays out the count array for the input's length, Add
 * raises the counters trial by trial, and Show sets which outcomes become columns, so both must
 * come before anything is written. Positions and regions are counted apart: a trial that changed
 * many bits counts once in each place it touched, so neither count can be summed from the other.
 * The regions stay sorted and disjoint from ReadRegions on, and the lookups rely on that.
 */
#include "map.h"

#include <algorithm>

#include "damage.h"
#include "files.h"
#include "match.h"
#include "plot.h"
#include "say.h"
#include "stats.h"

namespace trials {

namespace {

// The most bars of the plot, about its width in pixels: more positions
// than this are put in bins of several.
constexpr std::size_t mostBars = 640;

// The map's counts are 32 bits: a study has at most 65536 trials a rate
// and 10^8 a count, but many rows of them could pass this.
constexpr std::uint32_t mostCount = UINT32_MAX;

// A region's item: NAME:START-END, the name of no colon, comma or tab.
Region RegionItem(const std::string &item)
{
	std::vector<std::string> parts;
	// Fifteen digits at most keep both numbers within a long long, so stoll cannot throw.
	if (!Matches(item, "([^:,\t]+):([0-9]{1,15})-([0-9]{1,15})", &parts))
		Fail("--regions: '" + Printable(item) + "' is not NAME:START-END, with byte offsets (END excluded)");
	Region region = {parts[0], std::stoll(parts[1]), std::stoll(parts[2])};
	// END is excluded: 10-11 is the one byte 10, and 10-10 holds none.
	if (region.end <= region.start)
		Fail("--regions: '" + Printable(item) + "' is empty: its END must be above its START");
	return region;
}

}  // namespace

std::vector<Region> ReadRegions(const std::string &text)
{
	std::string list = text;
	// A colon anywhere makes the text a list of items; without one it is a file's name.
	if (text.find(':') == std::string::npos) {
		std::string data;
		if (int error = ReadFile(text, &data))
			Fail("--regions '" + Printable(text) + "': no NAME:START-END in it, and it cannot be read as a file: " +
			     ErrorText(error));
		list.clear();
		for (const std::string &line : Split(data, '\n')) {
			std::size_t first = line.find_first_not_of(" \t");
			// Comment lines are dropped before the lines are joined, so a comma inside a comment
			// never makes an item.
			if (first == std::string::npos || line[first] == '#')
				continue;
			if (!list.empty())
				list += ',';
			list.append(line, first);
		}
	}
	std::vector<Region> regions;
	for (std::string item : SplitList(list)) {
		// A file's items may have blanks around them, and a comma at a line's end.
		std::size_t first = item.find_first_not_of(" \t\r"), last = item.find_last_not_of(" \t\r");
		item = first == std::string::npos ? "" : item.substr(first, last - first + 1);
		// On the command line an empty item goes on to RegionItem, which refuses it; in a file it
		// is skipped.
		if (!item.empty() || list == text)
			regions.push_back(RegionItem(item));
	}
	if (regions.empty())
		Fail("--regions: no region");
	// The overlap check below compares an earlier end with a later start, which is enough only in
	// this order. 0-4 and 4-8 may touch, while 0-5 and 4-8 are refused. RegionAt's binary search
	// needs the same order.
	std::sort(regions.begin(), regions.end(), [](const Region &a, const Region &b) { return a.start < b.start; });
	for (std::size_t r = 0; r < regions.size(); r++)
		for (std::size_t s = 0; s < r; s++) {
			if (regions[s].name == regions[r].name)
				Fail("--regions: the name '" + Printable(regions[r].name) + "' is given twice");
			if (regions[s].end > regions[r].start)
				Fail("--regions: '" + Printable(regions[s].name) + "' and '" + Printable(regions[r].name) +
				     "' overlap: a byte is in one region at most");
		}
	return regions;
}

bool ReadMapUnit(const std::string &text, long *unit)
{
	if (text == "bit" || text == "byte") {
		*unit = text == "bit" ? 0 : 1;
		return true;
	}
	// A leading zero is refused, so 0 cannot slip in as the value that stands for bits. Nine
	// digits fit any long, and unit is left as it was on failure.
	if (!Matches(text, "[1-9][0-9]{0,8}"))
		return false;
	*unit = std::stol(text);
	return true;
}

std::vector<std::uint64_t> ChangedBits(const Study &study, int row, long trial)
{
	if (study.flipping && study.damage.kind != Kind::bit)
		return EventStarts(study, row, trial);
	// On zeros, a bit that is set afterwards is one that the trial inverted, so the real input is
	// not needed.
	std::string zeros(static_cast<std::size_t>(study.inputSize), '\0'), damaged;
	DamageTrial(zeros, study, row, trial, &damaged);
	std::vector<std::uint64_t> bits;
	// Each step takes the lowest set bit and clears it, which keeps the list ascending. A byte of
	// 0x05 at offset 2 gives bits 16 and 18.
	for (std::size_t at = 0; at < damaged.size(); at++)
		for (unsigned byte = static_cast<unsigned char>(damaged[at]); byte; byte &= byte - 1)
			bits.push_back(8 * at + static_cast<std::uint64_t>(__builtin_ctz(byte)));
	return bits;
}

PositionMap::PositionMap(long unit, std::vector<Region> regions) : unit(unit), regions(std::move(regions))
{
	// One row more than there are regions, for the bytes in none. The member needs this->, as the
	// parameter of the same name has been moved from.
	byRegion.assign(this->regions.size() + 1, std::vector<long>(width));
}

void PositionMap::Size(long long size)
{
	// The first size holds: later calls return here, so counts already made are not wiped.
	if (inputSize >= 0)
		return;
	inputSize = size;
	for (const Region &region : regions)
		if (region.end > size)
			Fail("--regions: '" + Printable(region.name) + "' ends at " + std::to_string(region.end) +
			     ", past the input's " + std::to_string(size) + " bytes");
	std::size_t bytes = static_cast<std::size_t>(size);
	// Rounded up, so a last, shorter unit has its own position: 10 bytes in units of 4 make 3
	// positions, the last of 2 bytes.
	units = unit == 0 ? 8 * bytes : (bytes + static_cast<std::size_t>(unit) - 1) / static_cast<std::size_t>(unit);
	counts.assign(units * width, 0);
}

// The region the byte is in, or the one past the last: the rest.
int PositionMap::RegionAt(long long byte) const
{
	// This finds the first region that starts after the byte; as regions are disjoint, only the
	// one before it can hold the byte. With 0-4 and 8-12, byte 5 finds the second, the first ends
	// at 4, and the result is 2, the rest.
	auto after = std::upper_bound(regions.begin(), regions.end(), byte,
	                              [](long long b, const Region &region) { return b < region.start; });
	if (after != regions.begin() && byte < (after - 1)->end)
		return static_cast<int>(after - 1 - regions.begin());
	return static_cast<int>(regions.size());
}

void PositionMap::Add(const Study &study, int row, long trial, Outcome verdict)
{
	Size(study.inputSize);
	// Once a trial of another sort is counted this stays false, and RegionTable's intervals are no
	// longer computed as exact.
	exact = exact && study.rows[row].flips == 1 && EverySubsetTried(study.rows[row]);
	std::vector<std::uint64_t> bits = ChangedBits(study, row, trial);
	int column = static_cast<int>(verdict);
	std::size_t last = SIZE_MAX;
	std::vector<bool> touched(regions.size() + 1);
	for (std::uint64_t bit : bits) {
		std::size_t position = unit == 0 ? bit : bit / 8 / static_cast<std::uint64_t>(unit);
		// The bits ascend, so those of one position are neighbours and comparing with the last one
		// is enough to count the trial once there. In units of 4 bytes, bits 3, 17 and 40 fall in
		// positions 0, 0 and 1.
		if (position != last) {
			std::uint32_t *cell = &counts[position * width];
			if (cell[0] == mostCount)
				Fail("--map: more than " + std::to_string(mostCount) + " trials at one position");
			cell[0]++;
			cell[column]++;
			last = position;
		}
		// Regions go by the changed byte, not by the unit, so they are right even where a unit
		// spans two of them.
		touched[static_cast<std::size_t>(RegionAt(static_cast<long long>(bit / 8)))] = true;
	}
	for (std::size_t r = 0; r < touched.size(); r++)
		if (touched[r]) {
			byRegion[r][0]++;
			byRegion[r][static_cast<std::size_t>(column)]++;
		}
}

std::string PositionMap::RegionName(std::size_t position) const
{
	// A unit is named by its first byte, even when another region begins inside it.
	long long byte = static_cast<long long>(unit == 0 ? position / 8 : position * static_cast<std::size_t>(unit));
	int r = RegionAt(byte);
	return static_cast<std::size_t>(r) < regions.size() ? regions[static_cast<std::size_t>(r)].name : "-";
}

void PositionMap::WriteTsv(int fd, const std::string &shown) const
{
	std::vector<std::string> head = {"offset", "bit", "trials"};
	for (Outcome verdict : verdicts)
		head.push_back(NameOf(verdict));
	if (!regions.empty())
		head.push_back("region");
	std::string text = Join(head, "\t") + "\n";
	// The extra turn past the last position writes what is left, or the head alone for an empty
	// input. Writing at each MiB keeps a large map from being held whole as text.
	for (std::size_t p = 0; p <= units; p++) {
		if (p == units || text.size() >= (1 << 20)) {
			if (int error = WriteAll(fd, text))
				Fail("error writing --map '" + shown + "': " + ErrorText(error));
			text.clear();
		}
		if (p == units)
			break;
		std::size_t offset = unit == 0 ? p / 8 : p * static_cast<std::size_t>(unit);
		text += std::to_string(offset) + "\t" + (unit == 0 ? std::to_string(p % 8) : "-");
		for (std::size_t c = 0; c <= verdicts.size(); c++) {
			text += '\t';
			text += std::to_string(counts[p * width + (c ? static_cast<std::size_t>(verdicts[c - 1]) : 0)]);
		}
		if (!regions.empty()) {
			text += '\t';
			text += RegionName(p);
		}
		text += '\n';
	}
}

std::string PositionMap::RegionTable(bool tsv, OutcomeSet failures) const
{
	std::vector<std::string> head = {"region", "start", "end", "trials"};
	for (Outcome verdict : verdicts)
		head.push_back(NameOf(verdict));
	for (const char *cell : {"failed", "F", "F_low95", "F_high95"})
		head.push_back(cell);
	long long covered = 0;
	for (const Region &region : regions)
		covered += region.end - region.start;
	auto line = [&](std::vector<std::string> cells) {
		if (tsv)
			return Join(cells, "\t") + "\n";
		std::string text = Format("%-12s %10s %10s %9s", cells[0].c_str(), cells[1].c_str(), cells[2].c_str(),
		                          cells[3].c_str());
		for (std::size_t c = 4; c < cells.size(); c++)
			text += Format(" %*s", c < 4 + verdicts.size() ? 9 : 6, cells[c].c_str());
		return text + "\n";
	};
	std::string text = line(head);
	for (std::size_t r = 0; r <= regions.size(); r++) {
		// Disjoint regions whose lengths add up to the input's size leave no byte over, so the
		// rest needs no line.
		if (r == regions.size() && covered == inputSize)
			break;
		const std::vector<long> &row = byRegion[r];
		std::vector<std::string> cells = {r < regions.size() ? regions[r].name : "(rest)",
		                                  r < regions.size() ? std::to_string(regions[r].start) : "-",
		                                  r < regions.size() ? std::to_string(regions[r].end) : "-",
		                                  std::to_string(row[0])};
		long failed = 0;
		for (Outcome verdict : verdicts) {
			long count = row[static_cast<std::size_t>(verdict)];
			cells.push_back(std::to_string(count));
			failed += Holds(failures, verdict) ? count : 0;
		}
		cells.push_back(std::to_string(failed));
		// A region that no trial touched has no fraction: dashes stand in for a division by zero.
		if (row[0] == 0) {
			cells.insert(cells.end(), {"-", "-", "-"});
		} else {
			Interval interval = FractionInterval(failed, row[0], exact);
			for (double value : {static_cast<double>(failed) / static_cast<double>(row[0]), interval.low, interval.high})
				cells.push_back(Format("%.4f", value));
		}
		text += line(cells);
	}
	return text;
}

namespace {

// The colour of an outcome's bars.
const char *ColourOf(Outcome verdict)
{
	switch (verdict) {
	case Outcome::detected: return "#4477aa";
	case Outcome::silent: return "#cc3311";
	case Outcome::killed: return "#ee7733";
	case Outcome::timeout: return "#aa3377";
	default: return "#228833";
	}
}

// How wide a bar is, said on the axis: a bit, bits, a byte or bytes.
std::string BinName(long unit, std::size_t binUnits)
{
	if (unit == 0 && binUnits % 8 != 0)
		return binUnits == 1 ? "each bit" : "bins of " + std::to_string(binUnits) + " bits";
	std::size_t bytes = unit == 0 ? binUnits / 8 : binUnits * static_cast<std::size_t>(unit);
	return bytes == 1 ? "each byte" : "bins of " + std::to_string(bytes) + " bytes";
}

}  // namespace

std::string PositionMap::PlotScript(const std::string &terminal, const std::string &title, OutcomeSet failures) const
{
	std::vector<Outcome> shown;  // the outcomes stacked
	for (Outcome verdict : verdicts)
		if (Holds(failures, verdict))
			shown.push_back(verdict);
	if (shown.empty() || units == 0)
		Fail("--map-plot: nothing to draw (" + std::string(units ? "no outcome of -F is one a trial can have" : "the input is empty") + ")");
	// Rounded up to stay within mostBars. For 1000 bytes mapped by bit, 8000 units give 13 a bin,
	// then 16 as whole bytes: 500 bars.
	std::size_t binUnits = (units + mostBars - 1) / mostBars;
	if (unit == 0 && binUnits > 8)
		binUnits = (binUnits + 7) / 8 * 8;  // bins of whole bytes
	double unitBytes = unit == 0 ? 0.125 : static_cast<double>(unit), binBytes = unitBytes * static_cast<double>(binUnits);
	std::string data;
	for (std::size_t first = 0; first < units; first += binUnits) {
		std::vector<double> sums(width);
		// The last bin may be short. A trial that changed several positions of a bin weighs once
		// for each of them in its fraction.
		for (std::size_t p = first; p < units && p < first + binUnits; p++)
			for (std::size_t c = 0; c < width; c++)
				sums[c] += counts[p * width + c];
		// Boxes are centred on x, so the middle of the bin is given: with bins of 2 bytes, the
		// second is at 3.
		data += Format("%.6g", unitBytes * static_cast<double>(first) + binBytes / 2);
		double stacked = 0;
		for (Outcome verdict : shown) {
			// Each column includes those before it: 5 and 3 failures of 20 trials give 0.25 and
			// 0.4.
			stacked += sums[0] > 0 ? sums[static_cast<std::size_t>(verdict)] / sums[0] : 0;
			data += Format(" %.6g", stacked);
		}
		data += "\n";
	}
	std::string script = "set terminal " + terminal + "\nset termoption noenhanced\nset title '" + title +
	                     "'\nset xlabel 'offset in the input (bytes; " + BinName(unit, binUnits) +
	                     ")'\nset ylabel 'fraction of the trials that changed it which failed'\n" +
	                     Format("set xrange [0:%lld]\n", inputSize) +
	                     (inputSize >= 100000 ? "set format x '%.1s%c'\n" : "") +  // 1.5M, not 1.5e+06
	                     "set yrange [0:1.1]\nset style fill solid 1.0 noborder\n" +
	                     Format("set boxwidth %.6g absolute\n", binBytes) + "set key outside right top\n";
	for (const Region &region : regions) {
		script += Format("set arrow from %lld, graph 0 to %lld, graph 1 nohead dashtype 2 lc rgb '#555555'\n",
		                 region.start, region.start);
		// At a y range of 1.1, graph 0.97 lies at about 1.07, above a bar of full height.
		script += "set label '" + GnuplotText(region.name) +
		          Format("' at %.6g, graph 0.97 center\n", static_cast<double>(region.start + region.end) / 2);
	}
	script += "$map << EOD\n" + data + "EOD\nplot ";
	// The tallest sums are drawn first, so that the lower ones paint over them and each outcome's
	// own share stays visible. Column 1 is the offset, hence s + 2.
	for (std::size_t s = shown.size(); s-- > 0;)
		script += Format("$map using 1:%zu with boxes lc rgb '%s' title '%s'%s", s + 2, ColourOf(shown[s]),
		                 NameOf(shown[s]), s ? ", " : "\n");
	return script;
}

}  // namespace trials

#include "kinds.h"

#include <algorithm>
#include <cstring>

#include "match.h"

namespace trials {

namespace {

using Positions = std::vector<std::uint64_t>;

// A burst of L bits from each start: its first and last bits inverted, and
// each bit between them when its draw says so.  The inner bits of a burst
// are taken from the generator's next draws, 64 a draw from the lowest bit
// (the bit after the start is bit 0 of the first draw); bursts that overlap
// add up bit by bit, each inverting what the one before left.
void ApplyBursts(const std::string &input, std::uint64_t size, const Positions &at, SplitMix64 *generator,
                 std::string *damaged)
{
	*damaged = input;
	auto invert = [&](std::uint64_t b) {
		(*damaged)[b / 8] = static_cast<char>((*damaged)[b / 8] ^ (1 << (b % 8)));
	};
	for (std::uint64_t start : at) {
		invert(start);
		if (size > 1)
			invert(start + size - 1);
		std::uint64_t word = 0;
		for (std::uint64_t j = 0; j + 2 < size; j++) {
			if (j % 64 == 0)
				word = generator->Next();
			if (word >> (j % 64) & 1)
				invert(start + 1 + j);
		}
	}
}

void ApplyBits(const std::string &input, std::uint64_t, const Positions &at, SplitMix64 *, std::string *damaged)
{
	*damaged = input;
	InvertBits(damaged, at);
}

// Each block set to zero bytes.
void ApplyErasures(const std::string &input, std::uint64_t size, const Positions &at, SplitMix64 *,
                   std::string *damaged)
{
	*damaged = input;
	for (std::uint64_t block : at) {
		std::size_t from = static_cast<std::size_t>(block * size);
		std::memset(damaged->data() + from, 0, std::min<std::size_t>(size, damaged->size() - from));
	}
}

// The input without the blocks, what lies between them closed up.
void ApplyDrops(const std::string &input, std::uint64_t size, const Positions &at, SplitMix64 *,
                std::string *damaged)
{
	damaged->clear();
	std::size_t kept = 0;
	for (std::uint64_t block : at) {
		std::size_t from = static_cast<std::size_t>(block * size);
		damaged->append(input, kept, from - kept);
		kept = std::min<std::size_t>(from + size, input.size());
	}
	damaged->append(input, kept, std::string::npos);
}

// The input's first c bytes, for the one cut point c.
void ApplyCut(const std::string &input, std::uint64_t, const Positions &at, SplitMix64 *, std::string *damaged)
{
	damaged->assign(input, 0, at.empty() ? input.size() : static_cast<std::size_t>(at[0]));
}

std::uint64_t BitPositions(std::uint64_t bytes, std::uint64_t)
{
	return 8 * bytes;
}

std::uint64_t BurstStarts(std::uint64_t bytes, std::uint64_t size)
{
	return 8 * bytes >= size ? 8 * bytes - size + 1 : 0;
}

std::uint64_t Blocks(std::uint64_t bytes, std::uint64_t size)
{
	return (bytes + size - 1) / size;
}

std::uint64_t CutPoints(std::uint64_t bytes, std::uint64_t)
{
	return bytes;
}

// The kinds: the name, whether it takes a size, the names of its events,
// its positions in an input of so many bytes and what its events do.
struct KindRow {
	Kind kind;
	const char *name;
	bool sized;
	const char *event, *events;
	std::uint64_t (*positions)(std::uint64_t bytes, std::uint64_t size);
	void (*apply)(const std::string &input, std::uint64_t size, const Positions &at, SplitMix64 *generator,
	              std::string *damaged);
};

const KindRow kindTable[] = {
    {Kind::bit, "bit", false, "flip", "flips", BitPositions, ApplyBits},
    {Kind::burst, "burst", true, "burst", "bursts", BurstStarts, ApplyBursts},
    {Kind::erase, "erase", true, "erasure", "erasures", Blocks, ApplyErasures},
    {Kind::drop, "drop", true, "drop", "drops", Blocks, ApplyDrops},
    {Kind::cut, "cut", false, "cut", "cuts", CutPoints, ApplyCut},
};

const KindRow &RowOf(const DamageKind &damage)
{
	for (const KindRow &row : kindTable)
		if (row.kind == damage.kind)
			return row;
	return kindTable[0];
}

}  // namespace

bool ReadDamage(const std::string &text, DamageKind *damage)
{
	for (const KindRow &row : kindTable) {
		std::vector<std::string> parts;
		if (!row.sized && text == row.name) {
			*damage = {row.kind, 0};
			return true;
		}
		if (row.sized && Matches(text, (std::string(row.name) + ":([1-9][0-9]{0,8})").c_str(), &parts)) {
			*damage = {row.kind, std::stoull(parts[0])};
			return true;
		}
	}
	return false;
}

std::string DamageText(const DamageKind &damage)
{
	const KindRow &row = RowOf(damage);
	return row.sized ? std::string(row.name) + ":" + std::to_string(damage.size) : row.name;
}

std::uint64_t PositionsOf(const DamageKind &damage, std::uint64_t bytes)
{
	return RowOf(damage).positions(bytes, damage.size);
}

std::uint64_t MostEvents(const DamageKind &damage, std::uint64_t bytes)
{
	std::uint64_t m = PositionsOf(damage, bytes);
	return damage.kind == Kind::cut ? std::min<std::uint64_t>(m, 1) : m;
}

std::uint64_t StartBit(const DamageKind &damage, std::uint64_t position)
{
	bool blocks = damage.kind == Kind::erase || damage.kind == Kind::drop;
	return damage.kind == Kind::cut ? 8 * position : blocks ? 8 * damage.size * position : position;
}

std::string EventName(const DamageKind &damage, bool plural)
{
	return plural ? RowOf(damage).events : RowOf(damage).event;
}

std::vector<std::uint64_t> FloydPositions(SplitMix64 *generator, std::uint64_t m, long k)
{
	auto count = static_cast<std::uint64_t>(k);
	Positions chosen;
	if (count > 4096 && count > m / 4096) {
		// Many: a bitmap of the m positions, as SampledBitmap keeps.
		std::vector<std::uint64_t> bitmap((m + 63) / 64);
		for (std::uint64_t j = m - count; j < m; j++) {
			std::uint64_t t = Below(generator, j + 1);
			std::uint64_t b = bitmap[t / 64] >> (t % 64) & 1 ? j : t;
			bitmap[b / 64] |= std::uint64_t{1} << (b % 64);
		}
		for (std::size_t w = 0; w < bitmap.size(); w++)
			for (std::uint64_t word = bitmap[w]; word; word &= word - 1)
				chosen.push_back(64 * w + static_cast<std::uint64_t>(__builtin_ctzll(word)));
		return chosen;
	}
	// A few: kept in order, each looked for by bisection.
	chosen.reserve(count);
	for (std::uint64_t j = m - count; j < m; j++) {
		std::uint64_t t = Below(generator, j + 1);
		auto at = std::lower_bound(chosen.begin(), chosen.end(), t);
		if (at != chosen.end() && *at == t)
			chosen.push_back(j);  // j is above every position chosen so far
		else
			chosen.insert(at, t);
	}
	return chosen;
}

void ApplyEvents(const DamageKind &damage, const std::string &input, const std::vector<std::uint64_t> &positions,
                 SplitMix64 *generator, std::string *damaged)
{
	RowOf(damage).apply(input, damage.size, positions, generator, damaged);
}

}  // namespace trials

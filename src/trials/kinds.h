// The kinds of damage of --damage: what one event does to the input, and
// the positions it can take there.  A trial of k events takes k distinct
// positions, as --flips takes k distinct bits (flips.h): at random by
// Floyd's algorithm over the m positions, or the rank-th k-subset of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "flips.h"

namespace trials {

enum class Kind { bit, burst, erase, drop, cut };

// A kind of damage and its size: a burst's length in bits, a block's in
// bytes; 0 for a bit and a cut.
struct DamageKind {
	Kind kind = Kind::bit;
	std::uint64_t size = 0;
};

// Reads bit, burst:L, erase:B, drop:B or cut (L and B from 1 to
// 999999999); false for anything else.
bool ReadDamage(const std::string &text, DamageKind *damage);

// The damage as ReadDamage reads it.
std::string DamageText(const DamageKind &damage);

// The positions m of an event in an input of this many bytes: its bits, a
// burst's starts (each with the whole burst inside the input), its aligned
// blocks (the last one short when B does not divide the size), its cut
// points (the bytes kept: 0 .. bytes - 1).
std::uint64_t PositionsOf(const DamageKind &damage, std::uint64_t bytes);

// The most events of a trial: one cut, else as many as there are positions.
std::uint64_t MostEvents(const DamageKind &damage, std::uint64_t bytes);

// The first bit of the input that an event at this position touches.
std::uint64_t StartBit(const DamageKind &damage, std::uint64_t position);

// An event's name in messages: "flip", "burst", "erasure", "drop", "cut",
// or their plurals.
std::string EventName(const DamageKind &damage, bool plural);

// The k distinct positions (0 .. m - 1) that Floyd's algorithm draws from
// the generator, in ascending order: the same as SampledPositions with the
// trial's generator, in time of k draws for a few, with a bitmap of m for
// many.
std::vector<std::uint64_t> FloydPositions(SplitMix64 *generator, std::uint64_t m, long k);

// damaged = the input with an event at each of the positions (ascending,
// distinct); a burst's inner bits are drawn from the generator, burst by
// burst from the lowest start.
void ApplyEvents(const DamageKind &damage, const std::string &input, const std::vector<std::uint64_t> &positions,
                 SplitMix64 *generator, std::string *damaged);

}  // namespace trials

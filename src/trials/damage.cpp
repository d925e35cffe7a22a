/*
 * Makes the damaged copy of an input that belongs to one trial. DamageTrial chooses the way by the
 * row: a negative flips sends it through noisyline's injector at the row's rate, a kind other than
 * bit through drawn positions and ApplyEvents, and plain bits are inverted directly. Seeds and
 * ranks come from the study and the trial number, so a trial does not depend on those run before
 * it.
 */
#include "damage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "files.h"
#include "flips.h"
#include "kinds.h"
#include "injector.h"
#include "relay.h"
#include "say.h"

namespace trials {

void ChooseInjectionPath()
{
	using namespace noisyline;
	const char *name = std::getenv("NOISYLINE_KERNEL");
	// The qualifier is needed: in spite of the using directive, the plain name would find the
	// function being defined here, which takes no argument.
	PathChoice choice = noisyline::ChooseInjectionPath(name);
	if (choice == pathUnknown) {
		std::string names;
		for (Path p = 0; p < pathCount; p++)
			names += std::string(p ? ", " : "") + PathName(p);
		Fail("invalid NOISYLINE_KERNEL '" + Printable(name) + "': the paths of this build are " + names);
	}
	if (choice == pathUnavailable)
		Fail("invalid NOISYLINE_KERNEL '" + Printable(name) + "': this CPU cannot run that path");
}

long Damage(const std::string &input, const Row &rate, long seed, std::string *damaged)
{
	*damaged = input;
	if (rate.threshold == 0)
		return 0;  // the draws would only move the generator on
	// The injector's generator keeps its state between calls, so it is seeded once here and then
	// runs on through all the blocks.
	noisyline::srand(static_cast<unsigned>(seed));
	auto *data = reinterpret_cast<unsigned char *>(damaged->data());
	long bits = 0;
	// Blocks are cut as RelayBlocks cuts them, the last one holding the rest: 2500 bytes go as
	// 1025, 1025 and 450. An empty input gives no block and 0 bits.
	for (std::size_t at = 0; at < damaged->size(); at += noisyline::blockSize) {
		std::size_t left = damaged->size() - at;
		int length = static_cast<int>(left < noisyline::blockSize ? left : noisyline::blockSize);
		bits += noisyline::ErrorizePacket(data + at, length, rate.value);
	}
	return bits;
}

namespace {

// Trial i's positions of k events of a kind: the rank-th k-subset of them
// where every subset is tried, else k drawn from the generator of seed
// base + i, which the bursts' inner bits go on drawing from.
std::vector<std::uint64_t> TrialPositions(const Study &study, int row, long trial, SplitMix64 *generator)
{
	const Row &count = study.rows[row];
	std::uint64_t m = Positions(study);
	*generator = FlipGenerator(SeedOf(study, trial), count.flips);
	return count.subsets ? RankedPositions(m, count.flips, static_cast<std::uint64_t>(trial))
	                     : FloydPositions(generator, m, count.flips);
}

// Returns the number of events, not of the bits they changed.
long DamageEvents(const std::string &input, const Study &study, int row, long trial, std::string *damaged)
{
	SplitMix64 generator;
	std::vector<std::uint64_t> positions = TrialPositions(study, row, trial, &generator);
	ApplyEvents(study.damage, input, positions, &generator, damaged);
	return study.rows[row].flips;
}

}  // namespace

// Repeats the choice of positions DamageEvents makes for the same row and trial, from a generator
// seeded alike, so both must go on using TrialPositions.
std::vector<std::uint64_t> EventStarts(const Study &study, int row, long trial)
{
	SplitMix64 generator;
	std::vector<std::uint64_t> starts = TrialPositions(study, row, trial, &generator);
	for (std::uint64_t &position : starts)
		position = StartBit(study.damage, position);
	return starts;
}

long DamageTrial(const std::string &input, const Study &study, int row, long trial, std::string *damaged)
{
	const Row &rate = study.rows[row];
	if (rate.flips < 0)
		return Damage(input, rate, static_cast<long>(SeedOf(study, trial)), damaged);
	if (study.damage.kind != Kind::bit)
		return DamageEvents(input, study, row, trial, damaged);
	std::uint64_t bits = 8 * static_cast<std::uint64_t>(input.size());
	*damaged = input;
	// With subsets the trial number itself is the rank and no seed is used; otherwise the seed
	// alone decides which bits are drawn.
	if (rate.subsets)
		InvertBits(damaged, RankedPositions(bits, rate.flips, static_cast<std::uint64_t>(trial)));
	else
		InvertBitmap(damaged, SampledBitmap(bits, rate.flips, SeedOf(study, trial)));
	return rate.flips;
}

}  // namespace trials

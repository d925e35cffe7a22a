// ErrorizePacket's throughput for each path, rate and block length.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "injector.h"

namespace {

void Errorize(benchmark::State &state, noisyline::Path path, float rate)
{
	if (!noisyline::PathAvailable(path)) {
		state.SkipWithError("this CPU cannot run the path");
		return;
	}
	std::vector<unsigned char> block(state.range(0), 0x55);
	int length = static_cast<int>(block.size());
	noisyline::srand(1);
	for (auto _ : state) {
		benchmark::DoNotOptimize(noisyline::ErrorizePacketOn(path, block.data(), length, rate));
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(state.iterations() * length);
}

int Register()
{
	// Rate by rate, so that the paths are measured one after another.
	for (float rate : {0.0f, 0.001f, 0.1f, 0.5f, 1.0f})
		for (noisyline::Path path = noisyline::plainPath; path < noisyline::pathCount; path++) {
			std::string name = std::string("Errorize/") + noisyline::PathName(path) + "/rate:" +
			                   std::to_string(rate).substr(0, 5);
			benchmark::RegisterBenchmark(name.c_str(), Errorize, path, rate)->Arg(1025)->Arg(65536);
		}
	return 0;
}

const int registered = Register();

}  // namespace

BENCHMARK_MAIN();

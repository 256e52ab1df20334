// The access-condition report: decoding the access bits, and the whole 922-byte table.
#include <benchmark/benchmark.h>

#include "card/access_bits.h"
#include "tovi.h"

namespace {

// Times fixed access strings through the decoder and the report builder, one call per iteration.
// The result and the buffers are kept observable, so the optimiser cannot drop the work.
void BM_DecodeControlBits(benchmark::State& state) {
    unsigned char codes[4];
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            DecodeControlBits("08778F69", &codes[0], &codes[1], &codes[2], &codes[3]));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DecodeControlBits);

void BM_CheckControlReport(benchmark::State& state) {
    // One char more than the 922 counted below, which leaves room for a terminator.
    char report[923];
    for (auto _ : state) {
        benchmark::DoNotOptimize(tovi_CheckControl("FF078069", report));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 922);
}
BENCHMARK(BM_CheckControlReport);

// One digit differs from the string above, 88 for 80, and no byte count is set, so only time is
// reported.
void BM_CheckControlRefused(benchmark::State& state) {
    char report[923];
    for (auto _ : state) {
        benchmark::DoNotOptimize(tovi_CheckControl("FF078869", report));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CheckControlRefused);

}  // namespace

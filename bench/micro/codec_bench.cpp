// The hex codec on the sizes the frames use: a block (16 bytes) and the longest reply (32).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "link/hex.h"

namespace {

// Measures both directions of the hex codec on buffers prepared before the timed loop. The
// argument is the length of the input, in bytes for encoding and in characters for decoding, so
// the two throughput figures count different units.
void BM_EncodeHex(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::uint8_t bytes[32];
    for (int i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    // Two digits for each of at most 32 bytes, plus one.
    char text[65];
    for (auto _ : state) {
        tovi::encode_hex(bytes, text, count);
        benchmark::DoNotOptimize(text);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * count);
}
BENCHMARK(BM_EncodeHex)->Arg(16)->Arg(32);

void BM_DecodeHex(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    // Digits and letters of both cases are mixed; 32 characters take two appends, 64 take four.
    std::string text;
    while (static_cast<int>(text.size()) < count) text += "00a1B2c3D4e5F607";
    text.resize(static_cast<std::size_t>(count));
    std::uint8_t bytes[33];
    for (auto _ : state) {
        tovi::decode_hex(text.c_str(), bytes, count);
        benchmark::DoNotOptimize(bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * count);
}
BENCHMARK(BM_DecodeHex)->Arg(32)->Arg(64);

}  // namespace

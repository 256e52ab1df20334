// The frame core: composing the longest common request, decoding and delivering a block reply.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "link/frame_core.h"

namespace {

using tovi::link::Reply;

// Times the two halves of the frame path apart: turning a header and hex text into a request, and
// turning reply text into a Reply and then into the caller's buffer. Inputs are constant and
// buffers are reused across iterations, so the loops hold no set-up of their own. The delivery
// benchmarks depend on a Reply decoded beforehand.
void BM_ComposeBlockWrite(benchmark::State& state) {
    const std::uint8_t head[] = {0x47, 0x11, 0x05};
    const char* data = "00112233445566778899AABBCCDDEEFF";
    char frame[tovi::link::kFrameArea];
    for (auto _ : state) {
        benchmark::DoNotOptimize(tovi::link::compose_request(head, 3, data, false, frame));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ComposeBlockWrite);

// Passes true where the block write passes false, so the other setting of that flag is timed as
// well.
void BM_ComposeAuthentication(benchmark::State& state) {
    const std::uint8_t head[] = {0x44, 0x07, 0x00, 0x02, 0x0B};
    char frame[tovi::link::kFrameArea];
    for (auto _ : state) {
        benchmark::DoNotOptimize(tovi::link::compose_request(head, 3, "1A2B3C4D", true, frame));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ComposeAuthentication);

void BM_DecodeBlockReply(benchmark::State& state) {
    const char* text = "00100011223344556677889900aabbccddeeff";
    // The length is taken outside the loop, so strlen is not part of the figure.
    const int length = static_cast<int>(std::strlen(text));
    Reply reply;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tovi::link::decode_reply(text, length, reply));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DecodeBlockReply);

void BM_DeliverBlockReply(benchmark::State& state) {
    Reply reply;
    tovi::link::decode_reply("00100011223344556677889900aabbccddeeff", 36, reply);
    char output[33];
    for (auto _ : state) {
        tovi::link::deliver_reply(reply, false, output, 16);
        benchmark::DoNotOptimize(output);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DeliverBlockReply);

void BM_DeliverKeypadReplyRaw(benchmark::State& state) {
    Reply reply;
    // Decoded once before timing: each iteration delivers the same Reply again, and the loop
    // measures delivery without decoding.
    tovi::link::decode_reply("0006313233343536", 16, reply);
    char output[31];
    for (auto _ : state) {
        tovi::link::deliver_reply(reply, true, output, 30);
        benchmark::DoNotOptimize(output);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DeliverKeypadReplyRaw);

}  // namespace

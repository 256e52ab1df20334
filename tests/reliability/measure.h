// Wall time and the calling thread's own CPU time, for bounds on exchanges that must neither
// hang nor spin. The bounds the tests apply are generous: machines are shared and noisy.
#pragma once

#include <time.h>

#include <chrono>

#include "link/frame.h"

namespace tovi::test {

// The longest exchange the library may take: 56 ms for the prefix, 28 ms for each of 64
// characters and for the ETX after a full reply (1876 ms). The request's write adds nothing
// to speak of on a pseudo-terminal, which has no flow control to hold it back.
inline constexpr double kLongestExchangeMs = tovi::link::kLongestReplyMs;
// What a loaded machine may add to one exchange: some 66 reads, each woken a little late.
inline constexpr double kSchedulingSlackMs = 150.0;

// The bound a call of `exchanges` exchanges must keep, with room for a loaded machine.
inline double call_bound_ms(int exchanges) {
    return exchanges * (kLongestExchangeMs + kSchedulingSlackMs) + 250.0;
}

inline double thread_cpu_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

struct Measured {
    double wall_ms = 0;
    double cpu_ms = 0;
};

// Runs `call` on this thread, returning its result and filling `measured`.
template <typename Call>
auto measure(Measured& measured, Call&& call) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = thread_cpu_ms();
    auto result = call();
    measured.cpu_ms = thread_cpu_ms() - cpu_start;
    measured.wall_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return result;
}

}  // namespace tovi::test

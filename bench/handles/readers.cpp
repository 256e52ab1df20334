// Many readers in one process through reader handles: N virtual readers (N = 1, 4, 16), each
// on its own pseudo-terminal paced like a wire at 115200 baud with its own card, each read
// from its own thread as fast as its line lets it. Prints the aggregate block reads a second
// against N times one reader's alone, and the CPU time the calling thread spends per exchange
// with the trace off and on.
//   tovi_handle_readers_bench [--quick] [--json FILE]
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tovi.h"
#include "tovi_sim/line_server.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace sim = tovi::sim;

constexpr int kBaud = 115200;
const unsigned char kKey[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Result {
    long reads = 0;
    long failures = 0;
    double cpu_seconds = 0;  // of the reading thread, over the reads
};

void TOVI_CALL count_frame(void* context, int, const char*, int length, double) {
    *static_cast<long*>(context) += length;
}

// Opens `port`, finds the card and authenticates sector 1, then reads block 4 until `stop`.
Result drive(const std::string& port, const std::atomic<bool>& go, const std::atomic<bool>& stop,
             bool trace) {
    Result result;
    tovi_reader* reader = nullptr;
    if (tovi_reader_open(port.c_str(), kBaud, &reader) != TOVI_OK) {
        result.failures = 1;
        return result;
    }
    long traced = 0;
    if (trace) tovi_reader_set_trace(reader, count_frame, &traced);
    unsigned char serial[4];
    if (tovi_reader_request(reader, 0x26, nullptr) != TOVI_OK ||
        tovi_reader_anticoll(reader, 0, serial) != TOVI_OK ||
        tovi_reader_select(reader, serial, nullptr) != TOVI_OK ||
        tovi_reader_load_key(reader, 0x60, 1, kKey) != TOVI_OK ||
        tovi_reader_authenticate(reader, 0x60, serial, 1) != TOVI_OK) {
        ++result.failures;
    }
    while (!go.load()) std::this_thread::yield();
    unsigned char block[16];
    const double cpu_start = thread_cpu_seconds();
    while (!stop.load()) {
        if (tovi_reader_read_block(reader, 4, block) != TOVI_OK) ++result.failures;
        ++result.reads;
    }
    result.cpu_seconds = thread_cpu_seconds() - cpu_start;
    tovi_reader_close(reader);
    return result;
}

struct Round {
    int readers = 0;
    bool trace = false;
    double seconds = 0;
    long reads = 0;
    long failures = 0;
    double cpu_us_per_exchange = 0;
    double reads_per_second() const { return static_cast<double>(reads) / seconds; }
};

Round run(int count, bool trace, double seconds) {
    std::vector<std::unique_ptr<sim::LineServer>> servers;
    for (int i = 0; i < count; ++i) {
        const sim::Uid uid = {0x5A, 0x01, static_cast<std::uint8_t>(i), 0x42};
        servers.push_back(
            std::make_unique<sim::LineServer>(sim::ReaderModel(sim::Card::fresh(uid))));
    }
    std::atomic<bool> go{false}, stop{false};
    std::vector<Result> results(static_cast<std::size_t>(count));
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            results[static_cast<std::size_t>(i)] =
                drive(servers[static_cast<std::size_t>(i)]->path(), go, stop, trace);
        });
    }
    // Every reader has found its card before the clock starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(200 + 20 * count));
    const auto start = Clock::now();
    go = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& thread : threads) thread.join();
    Round round;
    round.readers = count;
    round.trace = trace;
    round.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    double cpu = 0;
    for (const auto& result : results) {
        round.reads += result.reads;
        round.failures += result.failures;
        cpu += result.cpu_seconds;
    }
    round.cpu_us_per_exchange = round.reads > 0 ? cpu * 1e6 / static_cast<double>(round.reads) : 0;
    return round;
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    std::string json;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--json") == 0 && i + 1 < argc) {
            json = argv[++i];
        } else {
            std::fprintf(stderr, "usage: tovi_handle_readers_bench [--quick] [--json FILE]\n");
            return 2;
        }
    }
    const double seconds = quick ? 1.0 : 5.0;
    std::printf("Reader handles in one process, virtual readers paced at %d baud, %.0f s a round\n",
                kBaud, seconds);
    std::printf("%8s %6s %12s %14s %8s %18s %9s\n", "readers", "trace", "reads/s", "N x one alone",
                "ratio", "CPU us/exchange", "failures");
    std::vector<Round> rounds;
    double alone = 0;
    for (const int count : {1, 4, 16}) {
        const Round round = run(count, false, seconds);
        if (count == 1) alone = round.reads_per_second();
        rounds.push_back(round);
        std::printf("%8d %6s %12.1f %14.1f %8.3f %18.2f %9ld\n", count, "off",
                    round.reads_per_second(), count * alone,
                    round.reads_per_second() / (count * alone), round.cpu_us_per_exchange,
                    round.failures);
    }
    for (const int count : {1, 16}) {
        const Round round = run(count, true, seconds);
        rounds.push_back(round);
        std::printf("%8d %6s %12.1f %14.1f %8.3f %18.2f %9ld\n", count, "on",
                    round.reads_per_second(), count * alone,
                    round.reads_per_second() / (count * alone), round.cpu_us_per_exchange,
                    round.failures);
    }
    if (!json.empty()) {
        std::ofstream out(json);
        out << "{\"baud\": " << kBaud << ", \"rounds\": [";
        for (std::size_t i = 0; i < rounds.size(); ++i) {
            const Round& r = rounds[i];
            out << (i ? ", " : "") << "{\"readers\": " << r.readers
                << ", \"trace\": " << (r.trace ? "true" : "false")
                << ", \"reads_per_second\": " << r.reads_per_second()
                << ", \"ratio_to_alone\": " << r.reads_per_second() / (r.readers * alone)
                << ", \"cpu_us_per_exchange\": " << r.cpu_us_per_exchange
                << ", \"failures\": " << r.failures << "}";
        }
        out << "]}\n";
    }
    long failures = 0;
    for (const auto& round : rounds) failures += round.failures;
    return failures == 0 ? 0 : 1;
}

// Many readers behind one ser2net, driven by one process through reader handles: each reader
// on a thread of its own reads blocks as fast as its line lets it, at 115200 baud. Prints the
// aggregate block reads a second against that many times one reader's alone, and the spread
// of one read.
//   tovi_network_readers_bench SER2NET [READERS] [--quick]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ser2net_server.h"
#include "tovi.h"
#include "tovi_sim/line_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using tovi::test::Ser2net;
using tovi::test::Ser2netMode;
namespace sim = tovi::sim;

// Measures how block reads scale when many readers are driven at once, first on bare
// pseudo-terminals and then through ser2net in two modes. Each of the three passes drives reader 0
// alone for a reference rate, then all readers together, one thread each. The threads share no
// results: each fills its own Run, and these are merged after the join. The virtual readers live
// through all passes, while a server lives for one.
constexpr int kBaud = 115200;
const unsigned char kKey[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

struct Run {
    // One entry for each read attempted, failed ones included; empty if the port did not open.
    std::vector<double> read_ms;
    int failures = 0;
};

// Opens `port`, selects the card and authenticates sector 1, then reads block 4 `reads` times.
Run drive(const std::string& port, int reads) {
    Run run;
    tovi_reader* reader = nullptr;
    if (tovi_reader_open(port.c_str(), kBaud, &reader) != TOVI_OK) {
        run.failures = reads;
        return run;
    }
    unsigned char serial[4];
    // Each step needs the one before: anticollision yields the serial that select and
    // authentication use, and the key is loaded before it is used. The chain stops at the first
    // error and counts as one failure, whichever step it was.
    if (tovi_reader_request(reader, 0x26, nullptr) != TOVI_OK ||
        tovi_reader_anticoll(reader, 0, serial) != TOVI_OK ||
        tovi_reader_select(reader, serial, nullptr) != TOVI_OK ||
        tovi_reader_load_key(reader, 0, 1, kKey) != TOVI_OK ||
        tovi_reader_authenticate(reader, 0, serial, 1) != TOVI_OK) {
        ++run.failures;
    }
    unsigned char block[16];
    // Reserved up front so that the vector does not grow between reads, which would add to the
    // total time behind the rate.
    run.read_ms.reserve(static_cast<std::size_t>(reads));
    for (int i = 0; i < reads; ++i) {
        const auto start = Clock::now();
        if (tovi_reader_read_block(reader, 4, block) != TOVI_OK) ++run.failures;
        run.read_ms.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    // Closing here frees reader 0's port after its run alone, before a thread opens it again.
    tovi_reader_close(reader);
    return run;
}

// Sorts a copy and rounds the index down, without interpolation. For 300 values, p = 0.99 gives
// 0.99 * 299 = 296.01, so index 296; p = 0.5 gives index 149. p must lie between 0 and 1.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[index];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tovi_network_readers_bench SER2NET [READERS] [--quick]\n");
        return 2;
    }
    const std::string program = argv[1];
    // A second argument that starts with a dash is taken as an option and leaves the default of
    // 32. Text that is no number becomes 0 in atoi and is raised to 1.
    const int count = argc > 2 && argv[2][0] != '-' ? std::max(1, std::atoi(argv[2])) : 32;
    // Looks at the last argument, so the option works with or without a reader count.
    const bool quick = std::strcmp(argv[argc - 1], "--quick") == 0;
    const int reads = quick ? 300 : 3000;

    // Owns the virtual readers for the whole program; devices holds their paths under the same
    // index.
    std::vector<std::unique_ptr<sim::LineServer>> lines;
    std::vector<std::string> devices;
    for (int i = 0; i < count; ++i) {
        lines.push_back(std::make_unique<sim::LineServer>());  // paced at the line's rate
        devices.push_back(lines.back()->slave_path());
    }
    std::printf("%-9s %7s %8s %11s %13s %9s %9s %9s\n", "line", "readers", "reads", "seconds",
                "reads/s", "x alone", "median", "p99 ms");
    bool all_passed = true;
    // The same readers on their pseudo-terminals, then behind ser2net in both modes.
    for (int pass = 0; pass < 3; ++pass) {
        // Stays null in pass 0, which makes name() below return the device itself. It is destroyed
        // at the end of each pass, before the next server takes the same devices.
        std::unique_ptr<Ser2net> server;
        if (pass > 0) {
            server = std::make_unique<Ser2net>(program, devices,
                                               pass == 1 ? Ser2netMode::raw : Ser2netMode::rfc2217,
                                               tovi::test::Ser2netTuning::prompt, kBaud);
        }
        const char* line = pass == 0 ? "pty" : pass == 1 ? "tcp" : "rfc2217";
        auto name = [&](std::size_t i) { return server ? server->name(i) : devices[i]; };

        // The time includes opening the port and the set-up, as the time for all readers does
        // below, so the two rates are comparable.
        const auto alone_start = Clock::now();
        const Run alone = drive(name(0), reads);
        const double alone_s = std::chrono::duration<double>(Clock::now() - alone_start).count();
        const double alone_rate = reads / alone_s;
        std::printf("%-9s %7d %8d %11.2f %13.1f %9s %9.2f %9.2f%s\n", line, 1, reads, alone_s,
                    alone_rate, "", percentile(alone.read_ms, 0.5), percentile(alone.read_ms, 0.99),
                    alone.failures ? " (calls failed)" : "");

        // Sized before the threads start, so each thread writes its own element without a lock and
        // no element moves.
        std::vector<Run> runs(static_cast<std::size_t>(count));
        std::vector<std::thread> threads;
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i) {
            threads.emplace_back([&, i] {
                runs[static_cast<std::size_t>(i)] = drive(name(static_cast<std::size_t>(i)), reads);
            });
        }
        // The results may be read only after every thread has ended; the threads also refer to
        // locals of this pass.
        for (auto& thread : threads) thread.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::vector<double> all;
        // Starts from the run alone, so a failure there also marks the row for all readers.
        int failures = alone.failures;
        for (const auto& run : runs) {
            all.insert(all.end(), run.read_ms.begin(), run.read_ms.end());
            failures += run.failures;
        }
        // Counts the reads recorded: 32 readers with 300 each in 2 s give 4800 a second. Against
        // 200 a second alone, the ratio is 4800 / (32 * 200) = 0.75.
        const double rate = static_cast<double>(all.size()) / seconds;
        std::printf("%-9s %7d %8zu %11.2f %13.1f %9.3f %9.2f %9.2f%s\n", line, count, all.size(),
                    seconds, rate, rate / (count * alone_rate), percentile(all, 0.5),
                    percentile(all, 0.99), failures ? " (calls failed)" : "");
        all_passed = all_passed && failures == 0;
    }
    std::printf(
        "x alone: the aggregate rate over %d times one reader's alone. Each reader: a block read "
        "of an authenticated sector, %d times, at %d baud.\n",
        count, reads, kBaud);
    // Like the wire benchmark, a miss is reported, not an exit status: scripts/bench goes on.
    if (!all_passed) std::printf("some calls failed\n");
    return 0;
}

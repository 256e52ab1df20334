// Many readers in one process through reader handles: N virtual readers (N = 1, 4, 16), each
// on its own pseudo-terminal paced like a wire at 115200 baud with its own card, each read
// from its own thread as fast as its line lets it. Prints the aggregate block reads a second
// against N times one reader's alone, and the CPU time the calling thread spends per exchange
// with the trace off and on.
//   tovi_handle_readers_bench [--quick] [--rounds K] [--json FILE]
// With --rounds K the whole table runs K times and each row's medians follow.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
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

// One row of the table: the medians over the repetitions of one (readers, trace) pair.
struct Row {
    int readers = 0;
    bool trace = false;
    double reads_per_second = 0;
    double alone_times_n = 0;  // N times one reader's rate alone with the trace off
    double ratio = 0;          // each repetition against its own reader alone, then the median
    double cpu_us_per_exchange = 0;
    long failures = 0;  // summed over the repetitions
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The 1-minute load average, so that each table says how busy the machine was.
double load_average() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

void print_row(const char* label, const Row& row) {
    std::printf("%8d %6s %12.1f %14.1f %8.3f %18.2f %9ld  %s\n", row.readers,
                row.trace ? "on" : "off", row.reads_per_second, row.alone_times_n, row.ratio,
                row.cpu_us_per_exchange, row.failures, label);
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    int repetitions = 1;
    std::string json;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--json") == 0 && i + 1 < argc) {
            json = argv[++i];
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc &&
                   std::atoi(argv[i + 1]) > 0) {
            repetitions = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr,
                         "usage: tovi_handle_readers_bench [--quick] [--rounds K] [--json FILE]\n");
            return 2;
        }
    }
    const double seconds = quick ? 1.0 : 5.0;
    const std::pair<int, bool> shapes[] = {{1, false}, {4, false}, {16, false},
                                           {1, true},  {4, true},  {16, true}};
    constexpr std::size_t kShapes = std::size(shapes);
    std::printf(
        "Reader handles in one process, virtual readers paced at %d baud, %.0f s a round, "
        "%d repetition(s)\n",
        kBaud, seconds, repetitions);
    std::printf("%8s %6s %12s %14s %8s %18s %9s\n", "readers", "trace", "reads/s", "N x one alone",
                "ratio", "CPU us/exchange", "failures");
    // The whole table is repeated, rather than each row, so that a busy spell of the machine
    // spreads over all rows instead of sinking one.
    std::vector<std::vector<Round>> measured(kShapes);
    std::vector<double> alone_rates, ratios[kShapes];
    const double load_before = load_average();
    for (int repetition = 1; repetition <= repetitions; ++repetition) {
        double alone = 0;
        for (std::size_t k = 0; k < kShapes; ++k) {
            const Round round = run(shapes[k].first, shapes[k].second, seconds);
            if (k == 0) {
                alone = round.reads_per_second();
                alone_rates.push_back(alone);
            }
            measured[k].push_back(round);
            const double ratio = round.reads_per_second() / (round.readers * alone);
            ratios[k].push_back(ratio);
            Row row{round.readers,         round.trace, round.reads_per_second(),
                    round.readers * alone, ratio,       round.cpu_us_per_exchange,
                    round.failures};
            const std::string label = "round " + std::to_string(repetition);
            print_row(label.c_str(), row);
        }
    }
    const double load_after = load_average();
    std::vector<Row> rows;
    const double alone = median(alone_rates);
    for (std::size_t k = 0; k < kShapes; ++k) {
        Row row;
        row.readers = shapes[k].first;
        row.trace = shapes[k].second;
        std::vector<double> rates, cpus;
        for (const Round& round : measured[k]) {
            rates.push_back(round.reads_per_second());
            cpus.push_back(round.cpu_us_per_exchange);
            row.failures += round.failures;
        }
        row.reads_per_second = median(rates);
        row.alone_times_n = row.readers * alone;
        row.ratio = median(ratios[k]);
        row.cpu_us_per_exchange = median(cpus);
        rows.push_back(row);
    }
    if (repetitions > 1) {
        for (const Row& row : rows) print_row("median", row);
    }
    std::printf("load average (1 min) %.1f before, %.1f after, on %u cores\n", load_before,
                load_after, std::thread::hardware_concurrency());
    if (!json.empty()) {
        std::ofstream out(json);
        out << "{\"baud\": " << kBaud << ", \"repetitions\": " << repetitions
            << ", \"load_before\": " << load_before << ", \"load_after\": " << load_after
            << ", \"rounds\": [";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Row& r = rows[i];
            out << (i ? ", " : "") << "{\"readers\": " << r.readers
                << ", \"trace\": " << (r.trace ? "true" : "false")
                << ", \"reads_per_second\": " << r.reads_per_second
                << ", \"ratio_to_alone\": " << r.ratio
                << ", \"cpu_us_per_exchange\": " << r.cpu_us_per_exchange
                << ", \"failures\": " << r.failures << "}";
        }
        out << "]}\n";
    }
    long failures = 0;
    for (const auto& row : rows) failures += row.failures;
    return failures == 0 ? 0 : 1;
}

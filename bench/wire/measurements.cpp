#include "measurements.h"

#include <sys/resource.h>

#include <chrono>
#include <functional>

#include "tovi.h"

namespace tovi::bench {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

// The reader answers at once: the floor is the wire and nothing else.
constexpr microseconds kReaderLatency{0};

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// User + system time of the calling thread: the library's own, the reader runs on another.
double thread_cpu_us() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    const auto us = [](const timeval& t) {
        return t.tv_sec * 1e6 + static_cast<double>(t.tv_usec);
    };
    return us(usage.ru_utime) + us(usage.ru_stime);
}

double target_ratio(int baud) {
    return baud <= 9600 ? 1.03 : 1.10;
}

// Runs `once` repeatedly within the budget; returns the wall times in ms.
std::vector<double> repeat(const Budget& budget, const std::function<double()>& once) {
    std::vector<double> times;
    const auto start = Clock::now();
    while (static_cast<int>(times.size()) < budget.max_repetitions &&
           (static_cast<int>(times.size()) < budget.min_repetitions ||
            ms_since(start) < budget.seconds_per_operation * 1e3)) {
        times.push_back(once());
    }
    return times;
}

OperationResult measure_operation(Session& session, const Operation& operation,
                                  const Budget& budget) {
    OperationResult result;
    result.name = operation.name;
    result.baud = session.baud();
    result.target = target_ratio(session.baud());
    operation.prepare(session);
    operation.before_each(session);
    operation.run();  // warm-up, untimed
    std::vector<double> floors;
    std::vector<double> line_floors;
    Traffic traffic;
    const auto times = repeat(budget, [&] {
        operation.before_each(session);
        session.take_traffic();
        const auto start = Clock::now();
        if (!operation.run()) ++result.failures;
        const double elapsed = ms_since(start);
        traffic = session.take_traffic();
        floors.push_back(traffic.floor_ms(session.baud(), session.latency()));
        line_floors.push_back(traffic.line_floor_ms(session.baud(), session.latency()));
        return elapsed;
    });
    result.measured_ms = summarise(times);
    result.floor_ms = summarise(floors).median;
    result.line_floor_ms = summarise(line_floors).median;
    result.bytes = traffic.bytes;
    result.exchanges = traffic.requests;
    return result;
}

struct FailurePath {
    const char* name;
    sim::LineFaults faults;
    std::function<int()> call;
    // The stated bound at `baud`. A pseudo-terminal takes the request at once (the reader
    // models its wire time only in when its reply starts), so a silent reader's wait starts
    // as the write returns; a reply's prefix comes after the request's and its own wire time.
    std::function<double(int baud)> bound_ms;
};

double wire_ms(int bytes, int baud) {
    return bytes * 10.0 * 1e3 / baud;
}

constexpr int kReadRequest = 9;                // 60 46 01 BB ETX
constexpr double kPrefixLimitMs = 2 * 8 + 40;  // Read_Comm(2 bytes, 40 ms): 56 ms
constexpr double kCharLimitMs = 8 + 20;        // Read_Comm(1 byte, 20 ms): 28 ms

std::vector<FailurePath> failure_paths() {
    sim::LineFaults silent;
    silent.silent = true;
    sim::LineFaults prefix_only;
    prefix_only.cut_after = 2;
    const auto read_block = [] {
        char data[33];
        return tovi_read(4, data);
    };
    return {
        {"silent reader", silent, read_block, [](int) { return kPrefixLimitMs; }},
        // A reply is whole or refused: the first character that does not come ends it.
        {"prefix then silence", prefix_only, read_block,
         [](int baud) { return wire_ms(kReadRequest + 2, baud) + kCharLimitMs; }},
        {"request retried", silent, [] { return tovi_request_2(0x26); },
         [](int) { return 2 * kPrefixLimitMs; }},
    };
}

}  // namespace

std::vector<OperationResult> measure_operations(int baud, const Budget& budget) {
    Session session(baud, kReaderLatency);
    std::vector<OperationResult> results;
    for (const auto& operation : host_operations()) {
        results.push_back(measure_operation(session, operation, budget));
    }
    return results;
}

std::vector<FailurePathResult> measure_failure_paths(int baud, const Budget& budget) {
    Session session(baud, kReaderLatency);
    std::vector<FailurePathResult> results;
    for (const auto& path : failure_paths()) {
        FailurePathResult result;
        result.name = path.name;
        result.baud = baud;
        result.bound_ms = path.bound_ms(baud);
        session.present_card_again();
        card_road(1);
        session.reader().set_faults(path.faults);
        Budget short_budget = budget;
        short_budget.seconds_per_operation = std::min(budget.seconds_per_operation, 1.5);
        const auto times = repeat(short_budget, [&] {
            const auto start = Clock::now();
            if (path.call() != TOVI_ERR_REPLY) ++result.wrong_results;
            return ms_since(start);
        });
        session.reader().clear_faults();
        result.measured_ms = summarise(times);
        results.push_back(result);
    }
    return results;
}

CpuResult measure_cpu(const Budget& budget) {
    CpuResult result;
    Session session(0, kReaderLatency);
    card_road(1);
    char data[33];
    tovi_read(4, data);
    session.take_traffic();
    const auto start = Clock::now();
    const double cpu_start = thread_cpu_us();
    for (long long i = 0; i < budget.cpu_exchanges; ++i) tovi_read(4, data);
    const double cpu = thread_cpu_us() - cpu_start;
    const double wall_us = ms_since(start) * 1e3;
    const Traffic traffic = session.take_traffic();
    result.exchanges = budget.cpu_exchanges;
    result.cpu_us_per_exchange = cpu / static_cast<double>(budget.cpu_exchanges);
    result.wall_us_per_exchange = wall_us / static_cast<double>(budget.cpu_exchanges);
    result.wire_us_at_115200 =
        traffic.floor_ms(115200, kReaderLatency) * 1e3 / static_cast<double>(budget.cpu_exchanges);

    // A read that waits a whole second on a silent line must sleep, not poll.
    const auto idle_start = Clock::now();
    const double idle_cpu_start = thread_cpu_us();
    char byte;
    Read_Comm(&byte, 1, 1000);
    result.idle_cpu_ms = (thread_cpu_us() - idle_cpu_start) / 1e3;
    result.idle_read_ms = ms_since(idle_start);

    // The same reads paced at 115200: each character is waited for, so each costs a wake-up.
    {
        Session paced(115200, kReaderLatency);
        card_road(1);
        const double paced_start = thread_cpu_us();
        for (long long i = 0; i < result.paced_exchanges; ++i) tovi_read(4, data);
        result.paced_cpu_us_per_exchange =
            (thread_cpu_us() - paced_start) / static_cast<double>(result.paced_exchanges);
    }
    return result;
}

}  // namespace tovi::bench

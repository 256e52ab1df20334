// The wire benchmark: whole host operations over a pseudo-terminal against the virtual reader,
// paced at the line rate, each against the floor the wire sets; the failure paths against their
// stated bounds; and the library's own CPU time. Prints a table and writes JSON.
//   tovi_wire_bench [--quick] [--only operations|failures|cpu] [--json FILE] [--micro FILE]
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "measurements.h"

namespace {

using nlohmann::json;
using tovi::bench::Budget;
using tovi::bench::CpuResult;
using tovi::bench::FailurePathResult;
using tovi::bench::OperationResult;
using tovi::bench::Summary;

// Runs the chosen measurements, prints a table for each and optionally writes the same figures as
// JSON. Operations and failure paths are measured at each of these rates and gathered before
// anything is printed; the CPU measurement runs once, after them. The limits below decide only the
// verdict in the tables. A missed target does not change the exit status.
constexpr int kRates[] = {9600, 38400, 115200};
// A failure path must take its bound, give or take: more is a bound broken, much less a
// time-out not honoured.
constexpr double kFailureRatioMax = 1.05;
// With a bound of 1000 ms, a median from 950 to 1050 ms passes.
constexpr double kFailureRatioMin = 0.95;
// A fraction, not a percentage: the CPU share must stay below 1% of the wire time.
constexpr double kCpuShareMax = 0.01;

// The braces become a JSON object because each element is a pair that starts with a string; one
// element of another form would turn the whole into an array.
json summary_json(const Summary& s) {
    return {{"median_ms", s.median}, {"p10_ms", s.p10}, {"p90_ms", s.p90},
            {"min_ms", s.min},       {"max_ms", s.max}, {"samples", s.samples}};
}

const char* verdict(bool met) {
    return met ? "ok" : "MISSED";
}

// The ratio has only an upper limit here, and a single failed call is enough to miss the target.
void print_operations(const std::vector<OperationResult>& results) {
    std::printf("\n%-21s %7s %5s %10s %19s %10s %10s %7s %7s %s\n", "operation", "baud", "exch",
                "median ms", "spread (p10-p90)", "wire ms", "floor ms", "ratio", "target", "");
    for (const auto& r : results) {
        const bool met = r.ratio() <= r.target && r.failures == 0;
        // Mind the names: the "wire ms" column shows floor_ms, while the "floor ms" column shows
        // line_floor_ms. The text below the table explains both.
        std::printf("%-21s %7d %5lld %10.2f %9.2f-%-9.2f %10.2f %10.2f %7.4f %7.2f %s%s\n",
                    r.name.c_str(), r.baud, r.exchanges, r.measured_ms.median, r.measured_ms.p10,
                    r.measured_ms.p90, r.floor_ms, r.line_floor_ms, r.ratio(), r.target,
                    verdict(met), r.failures ? " (calls failed)" : "");
    }
    std::printf(
        "wire ms: the traffic on an 8N1 wire. floor ms: the same with each request's wire "
        "time counted up to %.0f ms,\nas the virtual reader lets it hold back the reply on "
        "a pseudo-terminal. ratio: median over floor.\n",
        tovi::bench::kLongestRequestWireMs);
}

// Unlike an operation, a failure path can miss by being too fast, so the ratio is checked on both
// sides. A wrong result misses too, even when the time is right.
void print_failure_paths(const std::vector<FailurePathResult>& results) {
    std::printf("\n%-20s %7s %10s %19s %10s %7s %s\n", "failure path", "baud", "median ms",
                "spread (p10-p90)", "bound ms", "ratio", "");
    for (const auto& r : results) {
        const bool met =
            r.ratio() <= kFailureRatioMax && r.ratio() >= kFailureRatioMin && r.wrong_results == 0;
        std::printf("%-20s %7d %10.2f %9.2f-%-9.2f %10.2f %7.4f %s%s\n", r.name.c_str(), r.baud,
                    r.measured_ms.median, r.measured_ms.p10, r.measured_ms.p90, r.bound_ms,
                    r.ratio(), verdict(met), r.wrong_results ? " (not TOVI_ERR_REPLY)" : "");
    }
}

void print_cpu(const CpuResult& r) {
    std::printf("\nCPU, unpaced block reads: %lld exchanges, %.1f us CPU and %.1f us wall each\n",
                r.exchanges, r.cpu_us_per_exchange, r.wall_us_per_exchange);
    // The share is a fraction and is scaled to a percentage for print only; the verdict compares
    // the unscaled value.
    std::printf("  share of the wire time at 115200 (%.1f us): %.3f%% %s\n", r.wire_us_at_115200,
                100 * r.share_of_wire(), verdict(r.share_of_wire() < kCpuShareMax));
    // The paced share is worked out here and has no verdict: 20 us of CPU against 4000 us on the
    // wire would print 0.500%.
    std::printf("  paced at 115200: %.1f us CPU each, %.3f%% of the wire time\n",
                r.paced_cpu_us_per_exchange,
                100 * r.paced_cpu_us_per_exchange / r.wire_us_at_115200);
    std::printf("  1-second read on a silent line: %.1f ms wall, %.3f ms CPU\n", r.idle_read_ms,
                r.idle_cpu_ms);
}

}  // namespace

int main(int argc, char** argv) {
    // Keeps its own defaults unless --quick replaces the four fields below.
    Budget budget;
    std::string json_path;
    std::string micro_path;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            budget.seconds_per_operation = 0.3;
            budget.min_repetitions = 3;
            budget.max_repetitions = 10;
            budget.cpu_exchanges = 1000;
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else if (std::strcmp(argv[i], "--json") == 0 && i + 1 < argc) {
            json_path = argv[++i];
        } else if (std::strcmp(argv[i], "--micro") == 0 && i + 1 < argc) {
            micro_path = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: %s [--quick] [--only operations|failures|cpu] [--json FILE] "
                         "[--micro FILE]\n",
                         argv[0]);
            return 2;
        }
    }

    std::vector<OperationResult> operations;
    std::vector<FailurePathResult> failures;
    // Without --only the string is empty and every part is wanted.
    const auto wanted = [&](const char* part) { return only.empty() || only == part; };
    for (const int baud : kRates) {
        // Progress goes to stderr, so redirected standard output holds the tables alone.
        std::fprintf(stderr, "measuring at %d baud...\n", baud);
        if (wanted("operations")) {
            // Results are appended rate by rate, so rows come out grouped by baud in the order of
            // kRates.
            for (auto& r : tovi::bench::measure_operations(baud, budget)) operations.push_back(r);
        }
        if (wanted("failures")) {
            for (auto& r : tovi::bench::measure_failure_paths(baud, budget)) failures.push_back(r);
        }
    }
    CpuResult cpu;
    if (wanted("cpu")) cpu = tovi::bench::measure_cpu(budget);

    // A part left out by --only has no results, and its table is skipped instead of printed with
    // headings alone.
    if (!operations.empty()) print_operations(operations);
    if (!failures.empty()) print_failure_paths(failures);
    if (wanted("cpu")) print_cpu(cpu);

    // The tables are complete at this point; the rest is needed only for the JSON file.
    if (json_path.empty()) return 0;
    json out;
    out["reader_latency_us"] = 0;
    out["request_wire_cap_ms"] = tovi::bench::kLongestRequestWireMs;
    for (const auto& r : operations) {
        // The first push_back turns the null entry into an array, so without results the key is
        // absent, not an empty list. The names cross here as in the table: wire_floor_ms takes
        // floor_ms, and floor_ms takes line_floor_ms. Scripts that read the file depend on these
        // keys.
        out["operations"].push_back({{"operation", r.name},
                                     {"baud", r.baud},
                                     {"exchanges", r.exchanges},
                                     {"wire_bytes", r.bytes},
                                     {"measured", summary_json(r.measured_ms)},
                                     {"wire_floor_ms", r.floor_ms},
                                     {"floor_ms", r.line_floor_ms},
                                     {"ratio", r.ratio()},
                                     {"ratio_to_wire_floor", r.wire_ratio()},
                                     {"target_ratio", r.target},
                                     {"failed_repetitions", r.failures}});
    }
    for (const auto& r : failures) {
        // The two limits are written as an array, lower first: [0.95, 1.05]. A reader of the file
        // can then judge the ratio without knowing the constants.
        out["failure_paths"].push_back({{"path", r.name},
                                        {"baud", r.baud},
                                        {"measured", summary_json(r.measured_ms)},
                                        {"bound_ms", r.bound_ms},
                                        {"ratio", r.ratio()},
                                        {"ratio_allowed", {kFailureRatioMin, kFailureRatioMax}},
                                        {"wrong_results", r.wrong_results}});
    }
    out["cpu"] = {{"exchanges", cpu.exchanges},
                  {"cpu_us_per_exchange", cpu.cpu_us_per_exchange},
                  {"wall_us_per_exchange_unpaced", cpu.wall_us_per_exchange},
                  {"wire_us_per_exchange_at_115200", cpu.wire_us_at_115200},
                  {"share_of_wire_at_115200", cpu.share_of_wire()},
                  {"paced_cpu_us_per_exchange_at_115200", cpu.paced_cpu_us_per_exchange},
                  {"idle_read_wall_ms", cpu.idle_read_ms},
                  {"idle_read_cpu_ms", cpu.idle_cpu_ms}};
    // The micro-benchmark results are embedded as parsed JSON, not as a string. A file that cannot
    // be opened leaves the key out, and the last argument of parse turns exceptions off, so
    // malformed text does not end the program here.
    if (!micro_path.empty()) {
        std::ifstream micro(micro_path);
        if (micro) out["micro"] = json::parse(micro, nullptr, false);
    }
    std::ofstream file(json_path);
    file << out.dump(2) << "\n";
    std::fprintf(stderr, "written: %s\n", json_path.c_str());
    // If the file did not open, or a write has already failed, the stream tests false and the
    // status is 1.
    return file ? 0 : 1;
}

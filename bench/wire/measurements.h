// The measurements of the wire benchmark: operations against their floor, failure paths against
// their bounds, and the library's own CPU time.
#pragma once

#include <string>
#include <vector>

#include "operations.h"
#include "stats.h"

namespace tovi::bench {

struct OperationResult {
    std::string name;
    int baud = 0;
    Summary measured_ms;
    double floor_ms = 0;       // the median repetition's traffic on the wire
    double line_floor_ms = 0;  // the same as this line can show it (requests capped)
    long long bytes = 0;
    long long exchanges = 0;
    double target = 0;  // the ratio not to exceed
    int failures = 0;   // repetitions in which a call did not succeed
    double ratio() const { return line_floor_ms > 0 ? measured_ms.median / line_floor_ms : 0; }
    double wire_ratio() const { return floor_ms > 0 ? measured_ms.median / floor_ms : 0; }
};

struct FailurePathResult {
    std::string name;
    int baud = 0;
    Summary measured_ms;
    double bound_ms = 0;
    int wrong_results = 0;  // repetitions whose result was not the expected failure code
    double ratio() const { return bound_ms > 0 ? measured_ms.median / bound_ms : 0; }
};

struct CpuResult {
    long long exchanges = 0;
    double cpu_us_per_exchange = 0;  // user + system of the calling thread
    double wall_us_per_exchange = 0;
    double wire_us_at_115200 = 0;  // the floor of the same exchange at 115200
    long long paced_exchanges = 300;
    double paced_cpu_us_per_exchange = 0;  // the same exchange paced at 115200
    double idle_read_ms = 0;               // the 1-second read on a silent line: its wall time
    double idle_cpu_ms = 0;                // and its CPU time
    double share_of_wire() const {
        return wire_us_at_115200 > 0 ? cpu_us_per_exchange / wire_us_at_115200 : 0;
    }
};

struct Budget {
    double seconds_per_operation = 2.0;  // repetitions stop after this much wall time
    int min_repetitions = 5;
    int max_repetitions = 40;
    long long cpu_exchanges = 5000;
};

std::vector<OperationResult> measure_operations(int baud, const Budget& budget);
std::vector<FailurePathResult> measure_failure_paths(int baud, const Budget& budget);
CpuResult measure_cpu(const Budget& budget);

}  // namespace tovi::bench

// Summary figures of repeated timings: the median and the spread around it.
#pragma once

#include <algorithm>
#include <vector>

namespace tovi::bench {

struct Summary {
    double median = 0;
    double p10 = 0;  // the spread: the 10th and 90th percentiles
    double p90 = 0;
    double min = 0;
    double max = 0;
    int samples = 0;
};

inline double percentile(const std::vector<double>& sorted, double fraction) {
    if (sorted.empty()) return 0;
    const double position = fraction * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<std::size_t>(position);
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    const double weight = position - static_cast<double>(below);
    return sorted[below] * (1 - weight) + sorted[above] * weight;
}

inline Summary summarise(std::vector<double> values) {
    Summary summary;
    if (values.empty()) return summary;
    std::sort(values.begin(), values.end());
    summary.median = percentile(values, 0.5);
    summary.p10 = percentile(values, 0.1);
    summary.p90 = percentile(values, 0.9);
    summary.min = values.front();
    summary.max = values.back();
    summary.samples = static_cast<int>(values.size());
    return summary;
}

}  // namespace tovi::bench

/*
 * Collects request times in milliseconds and answers nearest-rank percentiles. The list is sorted
 * lazily, only when a percentile is first asked for after an add or merge.
 */
#include "Latencies.h"

#include <algorithm>
#include <cmath>

namespace mosspost::loadtest {

void Latencies::add(double ms) {
    ms_.push_back(ms);
    sorted_ = false;
}

void Latencies::merge(const Latencies& other) {
    ms_.insert(ms_.end(), other.ms_.begin(), other.ms_.end());
    sorted_ = false;
}

double Latencies::percentile(double p) const {
    if (ms_.empty()) {
        return 0;
    }
    if (!sorted_) {
        std::sort(ms_.begin(), ms_.end());
        sorted_ = true;
    }
    // Nearest rank, clamped to 1..size: with 10 samples, p = 50 picks the 5th smallest, p = 0 the
    // smallest and p = 100 the largest.
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(ms_.size())));
    return ms_[std::clamp<std::size_t>(rank, 1, ms_.size()) - 1];
}

} // namespace mosspost::loadtest

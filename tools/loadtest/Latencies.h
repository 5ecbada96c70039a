// Request times of one kind, with percentiles.
#pragma once

#include <cstddef>
#include <vector>

namespace mosspost::loadtest {

class Latencies {
public:
    void add(double ms);
    void merge(const Latencies& other);
    std::size_t count() const { return ms_.size(); }
    // The p-th percentile (0..100) in milliseconds; 0 when empty.
    double percentile(double p) const;

private:
    mutable std::vector<double> ms_;
    mutable bool sorted_ = true;
};

} // namespace mosspost::loadtest

#pragma once

#include <algorithm>
#include <vector>

// The value below which the given fraction of the samples lie (0.99 for the 99th percentile);
// 0 when there are none. Reorders values.
inline double percentile(std::vector<double>& values, double fraction)
{
    if (values.empty())
        return 0;
    const size_t index = std::min(values.size() - 1, size_t(fraction * double(values.size())));
    std::nth_element(values.begin(), values.begin() + long(index), values.end());
    return values[index];
}

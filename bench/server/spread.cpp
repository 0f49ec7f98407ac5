// SPDX-License-Identifier: MIT

#include "bench/server/spread.h"

#include <algorithm>

// Sorts its own copy of the values to take their ends and middle: 4, 1, 3, 2 give 1, 2.5 and 4,
// and no values give zeros.
Spread Spread::of(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    const double median =
        values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    return {values.front(), median, values.back()};
}

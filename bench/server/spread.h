// SPDX-License-Identifier: MIT

#pragma once

#include <vector>

// How a figure varied over a benchmark's rounds.
struct Spread
{
    double least = 0;
    double median = 0;
    double most = 0;

    static Spread of(std::vector<double> values);
};

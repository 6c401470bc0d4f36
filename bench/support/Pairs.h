#pragma once

#include <algorithm>
#include <fstream>
#include <vector>

// The machine's load over the last minute, as `uptime` says it.
inline double loadAverage() {
    std::ifstream in("/proc/loadavg");
    double load = -1;
    in >> load;
    return load;
}

// The middle of `values` (the upper one of an even count); 0 when there are none.
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

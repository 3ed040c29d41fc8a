#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// Loops over blocks of samples written in groups of eight, which the compiler makes vector code
// of at -O2; the rest of a block goes one at a time.

// Runs body(i) for every i below n.
template <class TBody> inline void InEights(int64_t n, TBody body) {
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (int64_t k = 0; k < 8; ++k)
            body(i + k);
    for (; i < n; ++i)
        body(i);
}

// Whether every |x[i]| is at most `limit`; a NaN is not.
inline bool AllWithin(const float* x, int64_t n, float limit) {
    int lanes[8] = {};
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k)
            lanes[k] |= !(std::fabs(x[i + k]) <= limit);
    int outside = 0;
    for (int k = 0; k < 8; ++k)
        outside |= lanes[k];
    for (; i < n; ++i)
        outside |= !(std::fabs(x[i]) <= limit);
    return outside == 0;
}

// The largest |x[i]|, 0 for none; the samples must be numbers.
inline float PeakOf(const float* x, int64_t n) {
    float lanes[8] = {};
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k)
            lanes[k] = std::max(lanes[k], std::fabs(x[i + k]));
    float peak = 0.0f;
    for (int k = 0; k < 8; ++k)
        peak = std::max(peak, lanes[k]);
    for (; i < n; ++i)
        peak = std::max(peak, std::fabs(x[i]));
    return peak;
}

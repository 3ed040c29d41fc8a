#include "audio/SearchKernels.h"

#include "audio/AdpcmTables.h"

#include <algorithm>
#include <hwy/targets.h>
#include <limits>

// The portable form, one state or candidate at a time, and the choice of form. The SIMD form
// follows these loops lane by lane.

namespace {

constexpr int32_t ClampSample(int32_t value) {
    return value < -32768 ? -32768 : value > 32767 ? 32767 : value;
}

constexpr int32_t ClampIndex(int32_t value) {
    return value < 0 ? 0 : value > 88 ? 88 : value;
}

// What the decoder adds for a code of magnitude m at this step, before the sign.
constexpr int32_t Vpdiff(int32_t step, int32_t m) {
    return (step >> 3) + (m & 4 ? step : 0) + (m & 2 ? step >> 1 : 0) + (m & 1 ? step >> 2 : 0);
}

// The step index after a code of magnitude m, as the decoder's index table moves it.
constexpr int32_t NextIndex(int32_t index, int32_t m) {
    return ClampIndex(index + (m < 4 ? -1 : 2 * m - 6));
}

// The reference encoder's magnitude for a difference of `magnitude`.
constexpr int32_t GreedyMagnitude(int32_t step, int32_t magnitude) {
    int32_t m = 0;
    if (magnitude >= step) {
        m = 4;
        magnitude -= step;
    }
    if (magnitude >= step >> 1) {
        m |= 2;
        magnitude -= step >> 1;
    }
    if (magnitude >= step >> 2)
        m |= 1;
    return m;
}

// |e| <= 65535, so e * e fits 32 bits unsigned.
constexpr uint32_t Squared(int32_t e) {
    return uint32_t(e) * uint32_t(e);
}

// The predictor and step index after the code at reconstruction level l (0..15) from (p, x).
void AtLevel(int32_t p, int32_t x, int32_t l, int32_t& next, int32_t& nextIndex) {
    const bool negative = l < 8;
    const int32_t magnitude = negative ? 7 - l : l - 8;
    const int32_t vpdiff = Vpdiff(ImaStepSizeTable[std::size_t(x)], magnitude);
    next = ClampSample(p + (negative ? -vpdiff : vpdiff));
    nextIndex = NextIndex(x, magnitude);
}

// The code at level l from a state, written at n; whether its error is below `high`.
bool TryLevel(int32_t sample, int32_t p, int32_t x, int32_t l, std::size_t n,
              const TRawCandidates& raw, uint32_t high) {
    const bool exists = l >= 0 && l <= 15;
    AtLevel(p, x, exists ? l : 15, raw.Predictor[n], raw.Index[n]);
    raw.Error[n] = exists ? Squared(sample - raw.Predictor[n]) : TSearchKernels::NoCandidate;
    raw.Key[n] = MergeKey(raw.Predictor[n], raw.Index[n]);
    return raw.Error[n] < high;
}

std::size_t Expand(int32_t sample, const int32_t* predictor, const int32_t* stepIndex,
                   const uint32_t* low, const uint32_t* high, std::size_t states,
                   const TRawCandidates& raw, uint32_t* admitted) {
    constexpr std::size_t Lanes = TSearchKernels::Lanes;
    constexpr int Offsets = TSearchKernels::Offsets;
    std::size_t count = 0;
    for (std::size_t block = 0; block < states; block += Lanes) {
        for (std::size_t i = block; i < block + Lanes; ++i) {
            const int32_t diff = sample - predictor[i];
            const int32_t m = GreedyMagnitude(ImaStepSizeTable[std::size_t(stepIndex[i])],
                                              diff < 0 ? -diff : diff);
            raw.Level[i] = diff < 0 ? 7 - m : 8 + m;
        }
        // Each side goes one level further out only while some state of the block admits.
        bool tried[Offsets] = {};
        bool below[Offsets] = {};
        for (int o = 0; o < Offsets; ++o) {
            tried[o] = o <= 2 || below[o - 2];
            for (std::size_t i = block; tried[o] && i < block + Lanes; ++i)
                below[o] |= TryLevel(sample, predictor[i], stepIndex[i],
                                     raw.Level[i] + TSearchKernels::LevelOffset(o),
                                     std::size_t(o) * raw.Stride + i, raw, high[i]);
        }
        for (int o = 0; o < Offsets; ++o) {
            for (std::size_t i = block; tried[o] && i < block + Lanes; ++i) {
                const std::size_t n = std::size_t(o) * raw.Stride + i;
                if (raw.Error[n] >= low[i] && raw.Error[n] < high[i])
                    admitted[count++] = uint32_t(n);
            }
        }
    }
    return count;
}

// The weighted squared errors of the greedy encoder from (p, x) on ahead[first, count).
uint64_t GreedyAhead(const int32_t* ahead, int first, int count, int32_t p, int32_t x) {
    uint64_t sum = 0;
    for (int k = first; k < count; ++k) {
        const int32_t step = ImaStepSizeTable[std::size_t(x)];
        const int32_t diff = ahead[k] - p;
        const int32_t m = GreedyMagnitude(step, diff < 0 ? -diff : diff);
        const int32_t vpdiff = Vpdiff(step, m);
        p = ClampSample(p + (diff < 0 ? -vpdiff : vpdiff));
        x = NextIndex(x, m);
        sum += uint64_t(TSearchKernels::AheadWeight[std::size_t(k)]) * Squared(ahead[k] - p);
    }
    return sum;
}

void Rank(const int32_t* ahead, int aheadCount, const int32_t* predictor, const int32_t* stepIndex,
          const uint32_t* origin, const int64_t* cost, int64_t* rank, std::size_t begin,
          std::size_t end) {
    for (std::size_t t = begin; t < end; ++t) {
        const int32_t p = predictor[origin[t]];
        const int32_t x = stepIndex[origin[t]];
        uint64_t least = 0;
        if (aheadCount > 0) {
            const int32_t diff = ahead[0] - p;
            const int32_t m =
                GreedyMagnitude(ImaStepSizeTable[std::size_t(x)], diff < 0 ? -diff : diff);
            const int32_t greedy = diff < 0 ? 7 - m : 8 + m;
            least = std::numeric_limits<uint64_t>::max();
            for (int j = -TSearchKernels::AheadEachSide; j <= TSearchKernels::AheadEachSide; ++j) {
                const int32_t l = greedy + j;
                if (l < 0 || l > 15)
                    continue;
                int32_t next = 0;
                int32_t nextIndex = 0;
                AtLevel(p, x, l, next, nextIndex);
                const uint64_t sum =
                    uint64_t(TSearchKernels::AheadWeight[0]) * Squared(ahead[0] - next) +
                    GreedyAhead(ahead, 1, aheadCount, next, nextIndex);
                least = std::min(least, sum);
            }
        }
        rank[t] = int64_t((uint64_t(cost[t]) << TSearchKernels::CostShift) + least);
    }
}

constexpr TSearchKernels Portable{Expand, Rank, 0};

} // namespace

const TSearchKernels* PortableSearchKernels() {
    return &Portable;
}

const TSearchKernels* FindSearchKernels(TSearchKernel kernel) {
    return ResolveSearchKernel(kernel) == TSearchKernel::Portable ? PortableSearchKernels()
                                                                  : SimdSearchKernels();
}

TSearchKernel ResolveSearchKernel(TSearchKernel kernel) {
    if (kernel != TSearchKernel::Best)
        return kernel;
    // Highway's emulation of vectors in plain C++ is no faster than the portable form.
    const int64_t target = SimdSearchKernels()->Target;
    return target == HWY_EMU128 || target == HWY_SCALAR ? TSearchKernel::Portable
                                                        : TSearchKernel::Simd;
}

const char* SearchKernelName(const TSearchKernels& kernels) {
    return kernels.Target == 0 ? "portable" : hwy::TargetName(kernels.Target);
}

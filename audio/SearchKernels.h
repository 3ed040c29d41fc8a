#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The forms of the search encoder's inner loops: portable C++, and SIMD written once with Highway
// (SearchKernelsSimd.cpp) for the best target the processor runs. Best is the SIMD form where its
// target has vectors, else the portable one.
enum class TSearchKernel { Best, Portable, Simd };

// Where the expansion writes every code tried from every state.
struct TRawCandidates {
    std::size_t Stride; // candidates of one level offset apart: at least the states
    int32_t* Level;
    int32_t* Predictor;
    int32_t* Index;
    uint32_t* Error;
    uint32_t* Key;
};

// The search encoder's inner loops, each over many beam states or candidates side by side. All of
// it is integer arithmetic on the decoder's own values, so every form gives the same numbers.
struct TSearchKernels {
    // Arrays handed to the kernels are padded to a multiple of Lanes entries; the SIMD forms may
    // read and write the padding.
    static constexpr std::size_t Lanes = 8;

    // Codes tried per state: the greedy code's reconstruction level, then one level further up
    // and down in turn, to LevelsEachSide each way.
    static constexpr int LevelsEachSide = 3;
    static constexpr int Offsets = 2 * LevelsEachSide + 1;
    static constexpr int LevelOffset(int offset) {
        return offset % 2 ? (offset + 1) / 2 : -(offset / 2);
    }

    // Rank = 128 * error so far + the least, over the codes at the next sample's greedy level
    // and AheadEachSide levels either side, of that code's squared error and the greedy
    // encoder's on the samples after it, weighted 1/2 for the next sample, then about 3/4 of the
    // one before each: scaled by 128 to stay integers. A code at the next sample that is not the
    // greedy one can pay for itself by the step size it leaves: letting the look ahead choose it
    // ranks as well as a much wider beam does.
    // Measured on speech (scripts/speech-set) at widths 16 to 32, each of these gained less: a
    // look ahead one sample shorter or with one level each side at the next sample; flatter,
    // steeper or equal weights; buckets (below) twice or half as wide. A second choice of code at
    // the sample after next gained 0.01 dB for twice the time.
    static constexpr int CostShift = 7;
    static constexpr int Ahead = 6;
    static constexpr int AheadEachSide = 2;
    static constexpr std::array<uint32_t, Ahead> AheadWeight = {64, 48, 36, 27, 20, 15};

    // The error of a candidate whose level lies outside the 16: no admission range holds it.
    static constexpr uint32_t NoCandidate = 0xFFFFFFFFu;
    // Above every squared error of a real candidate (65535^2 at most).
    static constexpr uint32_t AdmitAll = 0xFFFE0002u;

    // Tries the codes around the greedy one from each state i < states (a multiple of Lanes),
    // states taken in blocks of Lanes. Writes raw.Level[i], the greedy code's reconstruction
    // level 0..15 (codes 15..8, then 0..7), and for offset o, at n = o * raw.Stride + i, the
    // predictor, step index, squared error against `sample` (NoCandidate where the level
    // l = Level[i] + LevelOffset(o) does not exist) and merge key after the code at level l.
    // Appends to `admitted` each n whose error lies in [low[i], high[i]), block by block, in
    // each block by offset, then by state, and returns how many; it may write up to Lanes
    // entries past those. A level's error only grows with its distance beyond the greedy one's
    // neighbours, so once no state of a block admits a level, the levels further out on that
    // side are neither admitted nor written.
    std::size_t (*Expand)(int32_t sample, const int32_t* predictor, const int32_t* stepIndex,
                          const uint32_t* low, const uint32_t* high, std::size_t states,
                          const TRawCandidates& raw, uint32_t* admitted);
    // rank[t] for t in [begin, end): (cost[t] << CostShift) plus the look ahead's least weighted
    // error on the `aheadCount` samples from the state (predictor[n], stepIndex[n]), n =
    // origin[t]. It may read origin and cost and write rank up to Lanes entries past `end`.
    void (*Rank)(const int32_t* ahead, int aheadCount, const int32_t* predictor,
                 const int32_t* stepIndex, const uint32_t* origin, const int64_t* cost,
                 int64_t* rank, std::size_t begin, std::size_t end);
    // Highway's target of a SIMD form (HWY_AVX2, HWY_WASM, ...); 0 for the portable one.
    int64_t Target;
};

// States that share a step index and whose predictors fall into one bucket are merged. Buckets are
// powers of two, step/96 to step/48 wide: for the IMA step table that is 2^BucketShift(index), in
// integers so that every form finds the same one.
constexpr int32_t BucketShift(int32_t index) {
    const int32_t shift = (index * 141 - 2755) >> 10;
    return shift < 0 ? 0 : shift;
}
constexpr uint32_t MergeKey(int32_t predictor, int32_t index) {
    return (uint32_t(index) << 17) | (uint32_t(predictor + 32768) >> BucketShift(index));
}

// The kernels of that form.
const TSearchKernels* FindSearchKernels(TSearchKernel kernel);
// Best resolved to the form it stands for here; any other form as it is.
TSearchKernel ResolveSearchKernel(TSearchKernel kernel);
// "portable", or Highway's name of the SIMD form's target ("AVX2", "SSE4", "WASM", ...).
const char* SearchKernelName(const TSearchKernels& kernels);

const TSearchKernels* PortableSearchKernels();
// The SIMD form for the best target allowed now.
const TSearchKernels* SimdSearchKernels();
// The targets the SIMD form is built for that this processor runs, best first.
std::vector<int64_t> SimdSearchTargets();
// Allows the SIMD form only `target`, one of SimdSearchTargets(), or all of them again for 0: to
// test and measure each. Encoders made before keep their kernels; not while others are made.
void ForceSimdSearchTarget(int64_t target);

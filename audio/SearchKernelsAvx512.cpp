#include "audio/SearchKernels.h"

// The AVX-512 form: sixteen states or candidates a vector, and the step sizes looked up in
// registers (three two-register permutes) instead of gathered, which cuts the wait of every
// greedy step of the look ahead. Only these functions use AVX-512; FindSearchKernels offers them
// where the processor has it.

#if defined(__x86_64__) || defined(__i386__)

#include "audio/AdpcmTables.h"

#include <algorithm>
#include <array>
#include <immintrin.h>
#include <type_traits>

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 takes the intrinsics' own deliberately undefined vectors for uninitialised ones.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define ORVANE_AVX512 __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl")))

namespace {

// The step table in six registers of sixteen; the entries past index 88 are never looked up.
struct TStepTable {
    __m512i Part[6];
};

ORVANE_AVX512 inline TStepTable LoadStepTable() {
    static_assert(std::tuple_size_v<std::decay_t<decltype(ImaStepSizeTable)>> == 89);
    const int32_t* steps = ImaStepSizeTable.data();
    TStepTable table;
    for (int i = 0; i < 5; ++i)
        table.Part[i] = _mm512_loadu_si512(steps + 16 * i);
    table.Part[5] = _mm512_maskz_loadu_epi32(0x01FF, steps + 80);
    return table;
}

struct TStepParts {
    __m512i Step, Half, Quarter, Eighth;
};

// Each permute reads 32 entries by the index's low five bits; the index's upper bits pick one.
ORVANE_AVX512 inline TStepParts StepParts(const TStepTable& table, __m512i index) {
    const __m512i low = _mm512_permutex2var_epi32(table.Part[0], index, table.Part[1]);
    const __m512i middle = _mm512_permutex2var_epi32(table.Part[2], index, table.Part[3]);
    const __m512i high = _mm512_permutex2var_epi32(table.Part[4], index, table.Part[5]);
    __m512i step =
        _mm512_mask_mov_epi32(low, _mm512_cmpge_epi32_mask(index, _mm512_set1_epi32(32)), middle);
    step = _mm512_mask_mov_epi32(step, _mm512_cmpge_epi32_mask(index, _mm512_set1_epi32(64)), high);
    return {step, _mm512_srai_epi32(step, 1), _mm512_srai_epi32(step, 2),
            _mm512_srai_epi32(step, 3)};
}

ORVANE_AVX512 inline __m512i ClampSample(__m512i value) {
    return _mm512_max_epi32(_mm512_min_epi32(value, _mm512_set1_epi32(32767)),
                            _mm512_set1_epi32(-32768));
}

ORVANE_AVX512 inline __m512i ClampIndex(__m512i value) {
    return _mm512_max_epi32(_mm512_min_epi32(value, _mm512_set1_epi32(88)), _mm512_setzero_si512());
}

// -1 for magnitudes 0..3; 2, 4, 6, 8 for 4..7, from the magnitude's bits.
ORVANE_AVX512 inline __m512i IndexChange(__mmask16 four, __mmask16 two, __mmask16 one) {
    __m512i up = _mm512_set1_epi32(2);
    up = _mm512_mask_add_epi32(up, two, up, _mm512_set1_epi32(4));
    up = _mm512_mask_add_epi32(up, one, up, _mm512_set1_epi32(2));
    return _mm512_mask_mov_epi32(_mm512_set1_epi32(-1), four, up);
}

ORVANE_AVX512 inline __m512i Squared(__m512i e) {
    return _mm512_mullo_epi32(e, e);
}

// The predictor and step index after the code at reconstruction level `level` (0..15, or past
// either end: then as level 15 and marked missing).
struct TLevelStep {
    __m512i Predictor, Index;
    __mmask16 Missing;
};

ORVANE_AVX512 inline TLevelStep AtLevel(__m512i p, __m512i x, const TStepParts& s, __m512i level) {
    // Past either end is above 15 as unsigned.
    const __m512i clamped = _mm512_min_epu32(level, _mm512_set1_epi32(15));
    const __mmask16 down = _mm512_cmplt_epi32_mask(clamped, _mm512_set1_epi32(8));
    const __m512i magnitude = _mm512_mask_sub_epi32(_mm512_sub_epi32(clamped, _mm512_set1_epi32(8)),
                                                    down, _mm512_set1_epi32(7), clamped);
    const __mmask16 four = _mm512_cmpgt_epi32_mask(magnitude, _mm512_set1_epi32(3));
    const __mmask16 two = _mm512_test_epi32_mask(magnitude, _mm512_set1_epi32(2));
    const __mmask16 one = _mm512_test_epi32_mask(magnitude, _mm512_set1_epi32(1));
    __m512i vpdiff = _mm512_mask_add_epi32(s.Eighth, four, s.Eighth, s.Step);
    vpdiff = _mm512_mask_add_epi32(vpdiff, two, vpdiff, s.Half);
    vpdiff = _mm512_mask_add_epi32(vpdiff, one, vpdiff, s.Quarter);
    const __m512i change = _mm512_mask_sub_epi32(vpdiff, down, _mm512_setzero_si512(), vpdiff);
    return {ClampSample(_mm512_add_epi32(p, change)),
            ClampIndex(_mm512_add_epi32(x, IndexChange(four, two, one))),
            _mm512_cmpneq_epi32_mask(level, clamped)};
}

// The greedy encoder's comparisons for the sample `target`: |diff| + 1, compared once raised,
// with the step and its halves taken off as the 4 and 2 bits are set; `Rest` is what is left.
struct TGreedyBits {
    __m512i Diff, Raised, Rest;
    __mmask16 Four, Two, One;
};

ORVANE_AVX512 inline TGreedyBits GreedyBits(__m512i target, __m512i p, const TStepParts& s) {
    TGreedyBits b;
    b.Diff = _mm512_sub_epi32(target, p);
    b.Raised = _mm512_add_epi32(_mm512_abs_epi32(b.Diff), _mm512_set1_epi32(1));
    b.Four = _mm512_cmpgt_epi32_mask(b.Raised, s.Step);
    b.Rest = _mm512_mask_sub_epi32(b.Raised, b.Four, b.Raised, s.Step);
    b.Two = _mm512_cmpgt_epi32_mask(b.Rest, s.Half);
    b.Rest = _mm512_mask_sub_epi32(b.Rest, b.Two, b.Rest, s.Half);
    b.One = _mm512_cmpgt_epi32_mask(b.Rest, s.Quarter);
    return b;
}

// The greedy code's reconstruction level 0..15 for the sample `target`.
ORVANE_AVX512 inline __m512i GreedyLevel(__m512i target, __m512i p, const TStepParts& s) {
    const TGreedyBits b = GreedyBits(target, p, s);
    __m512i m = _mm512_maskz_mov_epi32(b.Four, _mm512_set1_epi32(4));
    m = _mm512_mask_or_epi32(m, b.Two, m, _mm512_set1_epi32(2));
    m = _mm512_mask_or_epi32(m, b.One, m, _mm512_set1_epi32(1));
    return _mm512_mask_sub_epi32(_mm512_add_epi32(m, _mm512_set1_epi32(8)),
                                 _mm512_cmplt_epi32_mask(b.Diff, _mm512_setzero_si512()),
                                 _mm512_set1_epi32(7), m);
}

// MergeKey, lane by lane.
ORVANE_AVX512 inline __m512i MergeKeys(__m512i predictor, __m512i index) {
    const __m512i shift = _mm512_max_epi32(
        _mm512_srai_epi32(_mm512_sub_epi32(_mm512_mullo_epi32(index, _mm512_set1_epi32(141)),
                                           _mm512_set1_epi32(2755)),
                          10),
        _mm512_setzero_si512());
    return _mm512_or_si512(
        _mm512_slli_epi32(index, 17),
        _mm512_srlv_epi32(_mm512_add_epi32(predictor, _mm512_set1_epi32(32768)), shift));
}

// Two blocks of eight states a vector. Every level is tried, without a branch on whether the
// nearer one admitted: a level that the portable form does not try admits nothing anyway, as its
// error is no less than the nearer one's. The admitted numbers go out block by block.
ORVANE_AVX512 std::size_t Expand(int32_t sample, const int32_t* predictor, const int32_t* stepIndex,
                                 const uint32_t* low, const uint32_t* high, std::size_t states,
                                 const TRawCandidates& raw, uint32_t* admitted) {
    constexpr int Offsets = TSearchKernels::Offsets;
    const TStepTable table = LoadStepTable();
    const __m512i target = _mm512_set1_epi32(sample);
    const __m256i laneNumbers = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    std::size_t count = 0;
    for (std::size_t i = 0; i < states; i += 16) {
        // The states are a multiple of eight: the second block may be missing.
        const std::size_t blocks = states - i >= 16 ? 2 : 1;
        const __mmask16 valid = blocks == 2 ? __mmask16(0xFFFF) : __mmask16(0x00FF);
        const __m512i p = _mm512_maskz_loadu_epi32(valid, predictor + i);
        const __m512i x = _mm512_maskz_loadu_epi32(valid, stepIndex + i);
        const __m512i from = _mm512_maskz_loadu_epi32(valid, low + i);
        const __m512i below = _mm512_maskz_loadu_epi32(valid, high + i);
        const TStepParts s = StepParts(table, x);
        const __m512i greedy = GreedyLevel(target, p, s);
        _mm512_mask_storeu_epi32(raw.Level + i, valid, greedy);
        __mmask16 in[Offsets];
        for (int o = 0; o < Offsets; ++o) {
            const std::size_t n = std::size_t(o) * raw.Stride + i;
            const TLevelStep next = AtLevel(
                p, x, s,
                _mm512_add_epi32(greedy, _mm512_set1_epi32(TSearchKernels::LevelOffset(o))));
            const __m512i error =
                _mm512_mask_mov_epi32(Squared(_mm512_sub_epi32(target, next.Predictor)),
                                      next.Missing, _mm512_set1_epi32(-1));
            _mm512_mask_storeu_epi32(raw.Predictor + n, valid, next.Predictor);
            _mm512_mask_storeu_epi32(raw.Index + n, valid, next.Index);
            _mm512_mask_storeu_epi32(raw.Error + n, valid, error);
            _mm512_mask_storeu_epi32(raw.Key + n, valid, MergeKeys(next.Predictor, next.Index));
            in[o] = _mm512_mask_cmplt_epu32_mask(_mm512_mask_cmpge_epu32_mask(valid, error, from),
                                                 error, below);
        }
        for (std::size_t block = 0; block < blocks; ++block) {
            for (int o = 0; o < Offsets; ++o) {
                const __mmask8 mask = __mmask8(in[o] >> (8 * block));
                const __m256i numbers = _mm256_add_epi32(
                    _mm256_set1_epi32(int32_t(std::size_t(o) * raw.Stride + i + 8 * block)),
                    laneNumbers);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(admitted + count),
                                    _mm256_maskz_compress_epi32(mask, numbers));
                count += unsigned(__builtin_popcount(mask));
            }
        }
    }
    return count;
}

// One greedy step of the look ahead for sixteen candidates: the state moves on and the weighted
// squared error is added to the sums of the even lanes and of the odd lanes. The 4 and 2 bits'
// share of vpdiff is what they took from |diff| + 1.
ORVANE_AVX512 inline void AheadStep(const TStepTable& table, __m512i target, __m512i weight,
                                    __m512i& p, __m512i& x, __m512i& even, __m512i& odd) {
    const TStepParts s = StepParts(table, x);
    const TGreedyBits b = GreedyBits(target, p, s);
    __m512i vpdiff = _mm512_add_epi32(s.Eighth, _mm512_sub_epi32(b.Raised, b.Rest));
    vpdiff = _mm512_mask_add_epi32(vpdiff, b.One, vpdiff, s.Quarter);
    const __m512i change =
        _mm512_mask_sub_epi32(vpdiff, _mm512_cmplt_epi32_mask(b.Diff, _mm512_setzero_si512()),
                              _mm512_setzero_si512(), vpdiff);
    p = ClampSample(_mm512_add_epi32(p, change));
    x = ClampIndex(_mm512_add_epi32(x, IndexChange(b.Four, b.Two, b.One)));
    const __m512i e2 = Squared(_mm512_sub_epi32(target, p));
    even = _mm512_add_epi64(even, _mm512_mul_epu32(e2, weight));
    odd = _mm512_add_epi64(odd, _mm512_mul_epu32(_mm512_srli_epi64(e2, 32), weight));
}

// One path of the look ahead after its first code: the state and the weighted error so far of
// the even and the odd lanes.
struct TPath {
    __m512i Predictor, Index, Even, Odd;
};

ORVANE_AVX512 inline void StartPath(TPath& path, __m512i predictor, __m512i index, __m512i e2,
                                    __m512i weight) {
    path.Predictor = predictor;
    path.Index = index;
    path.Even = _mm512_mul_epu32(e2, weight);
    path.Odd = _mm512_mul_epu32(_mm512_srli_epi64(e2, 32), weight);
}

// A path's sums stored in lane order.
ORVANE_AVX512 inline void StoreSums(uint64_t* to, const TPath& path) {
    const __m512i a = _mm512_unpacklo_epi64(path.Even, path.Odd); // lanes 0, 1, 4, 5, 8, ...
    const __m512i b = _mm512_unpackhi_epi64(path.Even, path.Odd); // lanes 2, 3, 6, 7, 10, ...
    _mm512_storeu_si512(
        to, _mm512_permutex2var_epi64(a, _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11), b));
    _mm512_storeu_si512(
        to + 8, _mm512_permutex2var_epi64(a, _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15), b));
}

// Rolls the paths on through ahead[1, aheadCount) side by side.
ORVANE_AVX512 inline void RollOut(const TStepTable& table, const int32_t* ahead, int aheadCount,
                                  TPath* paths, int count) {
    for (int k = 1; k < aheadCount; ++k) {
        const __m512i target = _mm512_set1_epi32(ahead[k]);
        const __m512i weight = _mm512_set1_epi64(TSearchKernels::AheadWeight[std::size_t(k)]);
        for (int c = 0; c < count; ++c)
            AheadStep(table, target, weight, paths[c].Predictor, paths[c].Index, paths[c].Even,
                      paths[c].Odd);
    }
}

// Candidates ranked together: their greedy paths roll side by side.
constexpr int Group = 8;
constexpr int Lanes = 16;
// Paths other than the greedy level's that one group may need: AheadEachSide each side.
constexpr int OtherPaths = 2 * TSearchKernels::AheadEachSide * Lanes * Group;

ORVANE_AVX512 void Rank(const int32_t* ahead, int aheadCount, const int32_t* predictor,
                        const int32_t* stepIndex, const uint32_t* origin, const int64_t* cost,
                        int64_t* rank, std::size_t begin, std::size_t end) {
    const TStepTable table = LoadStepTable();
    const __m512i weight0 = _mm512_set1_epi64(TSearchKernels::AheadWeight[0]);
    for (std::size_t t = begin; t < end; t += Lanes * Group) {
        const int vectors = int(std::min<std::size_t>(Group, (end - t + Lanes - 1) / Lanes));
        // The lanes of each vector that hold a candidate.
        __mmask16 in[Group];
        for (int v = 0; v < vectors; ++v) {
            const std::size_t left = end - t - std::size_t(Lanes * v);
            in[v] = left >= Lanes ? __mmask16(0xFFFF) : __mmask16((1u << left) - 1);
        }
        alignas(64) uint64_t least[Lanes * Group];
        if (aheadCount == 0)
            std::fill(least, least + Lanes * vectors, uint64_t{0});
        else {
            const __m512i target = _mm512_set1_epi32(ahead[0]);
            __m512i p[Group], x[Group], greedy[Group];
            TStepParts s[Group];
            TPath paths[Group];
            for (int v = 0; v < vectors; ++v) {
                // Lanes past the last candidate take candidate 0's origin, which exists.
                const __m512i n = _mm512_maskz_loadu_epi32(in[v], origin + t + Lanes * v);
                p[v] = _mm512_i32gather_epi32(n, predictor, 4);
                x[v] = _mm512_i32gather_epi32(n, stepIndex, 4);
                s[v] = StepParts(table, x[v]);
                greedy[v] = GreedyLevel(target, p[v], s[v]);
                const TLevelStep next = AtLevel(p[v], x[v], s[v], greedy[v]);
                StartPath(paths[v], next.Predictor, next.Index,
                          Squared(_mm512_sub_epi32(target, next.Predictor)), weight0);
            }
            // Every greedy level's path first: its sum bounds the least.
            RollOut(table, ahead, aheadCount, paths, vectors);
            for (int v = 0; v < vectors; ++v)
                StoreSums(least + Lanes * v, paths[v]);
            // Another level goes on only in the lanes where its first error alone is below the
            // greedy path's sum (elsewhere it cannot lower the least); those lanes are packed
            // together, so the paths that go on fill whole vectors.
            alignas(64) int32_t otherPredictor[OtherPaths + Lanes];
            alignas(64) int32_t otherIndex[OtherPaths + Lanes];
            alignas(64) uint32_t otherError[OtherPaths + Lanes];
            alignas(64) uint32_t otherSlot[OtherPaths + Lanes];
            std::size_t others = 0;
            const __m512i laneNumbers =
                _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
            for (int v = 0; v < vectors; ++v) {
                const __m512i leastLow = _mm512_load_si512(least + Lanes * v);
                const __m512i leastHigh = _mm512_load_si512(least + Lanes * v + 8);
                for (int j = 1; j <= 2 * TSearchKernels::AheadEachSide; ++j) {
                    const TLevelStep next =
                        AtLevel(p[v], x[v], s[v],
                                _mm512_add_epi32(
                                    greedy[v], _mm512_set1_epi32(TSearchKernels::LevelOffset(j))));
                    const __m512i e2 = Squared(_mm512_sub_epi32(target, next.Predictor));
                    const __m512i low = _mm512_mul_epu32(
                        _mm512_cvtepu32_epi64(_mm512_castsi512_si256(e2)), weight0);
                    const __m512i high = _mm512_mul_epu32(
                        _mm512_cvtepu32_epi64(_mm512_extracti64x4_epi64(e2, 1)), weight0);
                    // A level past either end never goes on.
                    const __mmask16 below =
                        __mmask16(unsigned(_mm512_cmpgt_epi64_mask(leastLow, low)) |
                                  unsigned(_mm512_cmpgt_epi64_mask(leastHigh, high)) << 8);
                    const __mmask16 going = __mmask16(below & ~next.Missing & in[v]);
                    _mm512_storeu_si512(otherPredictor + others,
                                        _mm512_maskz_compress_epi32(going, next.Predictor));
                    _mm512_storeu_si512(otherIndex + others,
                                        _mm512_maskz_compress_epi32(going, next.Index));
                    _mm512_storeu_si512(otherError + others,
                                        _mm512_maskz_compress_epi32(going, e2));
                    _mm512_storeu_si512(
                        otherSlot + others,
                        _mm512_maskz_compress_epi32(
                            going, _mm512_add_epi32(_mm512_set1_epi32(Lanes * v), laneNumbers)));
                    others += unsigned(__builtin_popcount(going));
                }
            }
            // The lanes past the last path hold a state the step table has.
            _mm512_storeu_si512(otherIndex + others, _mm512_setzero_si512());
            _mm512_storeu_si512(otherPredictor + others, _mm512_setzero_si512());
            _mm512_storeu_si512(otherError + others, _mm512_setzero_si512());
            TPath more[OtherPaths / Lanes + 1];
            const int moreVectors = int((others + Lanes - 1) / Lanes);
            for (int c = 0; c < moreVectors; ++c)
                StartPath(more[c], _mm512_load_si512(otherPredictor + Lanes * c),
                          _mm512_load_si512(otherIndex + Lanes * c),
                          _mm512_load_si512(otherError + Lanes * c), weight0);
            RollOut(table, ahead, aheadCount, more, moreVectors);
            for (int c = 0; c < moreVectors; ++c) {
                alignas(64) uint64_t sum[Lanes];
                StoreSums(sum, more[c]);
                const std::size_t lanes =
                    std::min<std::size_t>(Lanes, others - Lanes * std::size_t(c));
                for (std::size_t i = 0; i < lanes; ++i) {
                    uint64_t& to = least[otherSlot[Lanes * std::size_t(c) + i]];
                    to = std::min(to, sum[i]);
                }
            }
        }
        for (int v = 0; v < vectors; ++v) {
            const std::size_t at = t + Lanes * std::size_t(v);
            for (int half = 0; half < Lanes; half += 8) {
                const __mmask8 lanes = __mmask8(in[v] >> half);
                const __m512i base = _mm512_slli_epi64(
                    _mm512_maskz_loadu_epi64(lanes, cost + at + half), TSearchKernels::CostShift);
                _mm512_mask_storeu_epi64(
                    rank + at + half, lanes,
                    _mm512_add_epi64(base, _mm512_load_si512(least + Lanes * v + half)));
            }
        }
    }
}

} // namespace

const TSearchKernels* Avx512SearchKernels() {
    static constexpr TSearchKernels kernels{Expand, Rank};
    return &kernels;
}

#else

const TSearchKernels* Avx512SearchKernels() {
    return nullptr;
}

#endif

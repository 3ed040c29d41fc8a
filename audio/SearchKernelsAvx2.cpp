#include "audio/SearchKernels.h"

// The AVX2 form: eight states or candidates a vector. Only these functions use AVX2, so the rest
// of the program runs on any x86-64; FindSearchKernels offers them where the processor has it.

#if defined(__x86_64__) || defined(__i386__)

#include "audio/AdpcmTables.h"

#include <algorithm>
#include <array>
#include <immintrin.h>

#define ORVANE_AVX2 __attribute__((target("avx2")))

namespace {

struct TStepParts {
    __m256i Step, Half, Quarter, Eighth;
};

ORVANE_AVX2 inline TStepParts StepParts(__m256i index) {
    const __m256i step = _mm256_i32gather_epi32(ImaStepSizeTable.data(), index, 4);
    return {step, _mm256_srai_epi32(step, 1), _mm256_srai_epi32(step, 2),
            _mm256_srai_epi32(step, 3)};
}

// a >= b for values far from the ends of int32.
ORVANE_AVX2 inline __m256i AtLeast(__m256i a, __m256i b) {
    return _mm256_cmpgt_epi32(_mm256_add_epi32(a, _mm256_set1_epi32(1)), b);
}

ORVANE_AVX2 inline __m256i ClampSample(__m256i value) {
    return _mm256_max_epi32(_mm256_min_epi32(value, _mm256_set1_epi32(32767)),
                            _mm256_set1_epi32(-32768));
}

ORVANE_AVX2 inline __m256i ClampIndex(__m256i value) {
    return _mm256_max_epi32(_mm256_min_epi32(value, _mm256_set1_epi32(88)), _mm256_setzero_si256());
}

// The magnitude bits 4, 2 and 1 of the greedy code for |diff|, each as a lane mask.
struct TGreedyBits {
    __m256i Four, Two, One;
};

ORVANE_AVX2 inline TGreedyBits GreedyBits(const TStepParts& s, __m256i magnitude) {
    const __m256i four = AtLeast(magnitude, s.Step);
    magnitude = _mm256_sub_epi32(magnitude, _mm256_and_si256(four, s.Step));
    const __m256i two = AtLeast(magnitude, s.Half);
    magnitude = _mm256_sub_epi32(magnitude, _mm256_and_si256(two, s.Half));
    return {four, two, AtLeast(magnitude, s.Quarter)};
}

ORVANE_AVX2 inline __m256i Vpdiff(const TStepParts& s, const TGreedyBits& b) {
    return _mm256_add_epi32(
        _mm256_add_epi32(s.Eighth, _mm256_and_si256(b.Four, s.Step)),
        _mm256_add_epi32(_mm256_and_si256(b.Two, s.Half), _mm256_and_si256(b.One, s.Quarter)));
}

// -1 for magnitudes 0..3; 2, 4, 6, 8 for 4..7.
ORVANE_AVX2 inline __m256i IndexChange(const TGreedyBits& b) {
    const __m256i up = _mm256_add_epi32(
        _mm256_set1_epi32(2), _mm256_add_epi32(_mm256_and_si256(b.Two, _mm256_set1_epi32(4)),
                                               _mm256_and_si256(b.One, _mm256_set1_epi32(2))));
    return _mm256_blendv_epi8(_mm256_set1_epi32(-1), up, b.Four);
}

// value, negated in the lanes where `negative` is set.
ORVANE_AVX2 inline __m256i Signed(__m256i value, __m256i negative) {
    return _mm256_sub_epi32(_mm256_xor_si256(value, negative), negative);
}

ORVANE_AVX2 inline __m256i Squared(__m256i e) {
    return _mm256_mullo_epi32(e, e);
}

// For each 8-bit mask, the positions of its set bits in rising order, one a byte.
constexpr std::array<uint64_t, 256> MakeCompressTable() {
    std::array<uint64_t, 256> table{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        unsigned slot = 0;
        for (unsigned bit = 0; bit < 8; ++bit)
            if (mask & (1u << bit))
                table[mask] |= uint64_t{bit} << (8 * slot++);
    }
    return table;
}
constexpr std::array<uint64_t, 256> CompressTable = MakeCompressTable();

// Appends n + lane for the lanes set in `mask`: moved to the front and stored whole.
ORVANE_AVX2 inline void Append(std::size_t n, unsigned mask, uint32_t* admitted,
                               std::size_t& count) {
    const __m256i order =
        _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(CompressTable[mask])));
    const __m256i numbers =
        _mm256_add_epi32(_mm256_set1_epi32(int32_t(n)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(admitted + count),
                        _mm256_permutevar8x32_epi32(numbers, order));
    count += unsigned(__builtin_popcount(mask));
}

// The predictor and step index after the code at reconstruction level `level` (0..15, or past
// either end: then as level 15 and marked missing).
struct TLevelStep {
    __m256i Predictor, Index, Missing;
};

ORVANE_AVX2 inline TLevelStep AtLevel(__m256i p, __m256i x, const TStepParts& s, __m256i level) {
    // Past either end is above 15 as unsigned.
    const __m256i clamped = _mm256_min_epu32(level, _mm256_set1_epi32(15));
    const __m256i down = _mm256_cmpgt_epi32(_mm256_set1_epi32(8), clamped);
    // 7 - level below 8 is ~(level - 8).
    const __m256i magnitude =
        _mm256_xor_si256(_mm256_sub_epi32(clamped, _mm256_set1_epi32(8)), down);
    const TGreedyBits bits = {_mm256_cmpgt_epi32(magnitude, _mm256_set1_epi32(3)),
                              _mm256_srai_epi32(_mm256_slli_epi32(magnitude, 30), 31),
                              _mm256_srai_epi32(_mm256_slli_epi32(magnitude, 31), 31)};
    return {ClampSample(_mm256_add_epi32(p, Signed(Vpdiff(s, bits), down))),
            ClampIndex(_mm256_add_epi32(x, IndexChange(bits))),
            _mm256_andnot_si256(_mm256_cmpeq_epi32(level, clamped), _mm256_set1_epi32(-1))};
}

// MergeKey, lane by lane.
ORVANE_AVX2 inline __m256i MergeKeys(__m256i predictor, __m256i index) {
    const __m256i shift = _mm256_max_epi32(
        _mm256_srai_epi32(_mm256_sub_epi32(_mm256_mullo_epi32(index, _mm256_set1_epi32(141)),
                                           _mm256_set1_epi32(2755)),
                          10),
        _mm256_setzero_si256());
    return _mm256_or_si256(
        _mm256_slli_epi32(index, 17),
        _mm256_srlv_epi32(_mm256_add_epi32(predictor, _mm256_set1_epi32(32768)), shift));
}

// One block of eight states being expanded.
struct TBlock {
    __m256i Target, Predictor, Index, Greedy, Low, High; // Low and High with the top bits flipped
    TStepParts Step;
};

// The code at the greedy level plus `offset` from each state of the block, written at n; the
// admitted ones' numbers appended. Returns the mask of lanes whose error is below High.
ORVANE_AVX2 __attribute__((always_inline)) inline unsigned
TryOffset(const TBlock& b, int offset, std::size_t n, const TRawCandidates& raw, uint32_t* admitted,
          std::size_t& count) {
    const TLevelStep next = AtLevel(b.Predictor, b.Index, b.Step,
                                    _mm256_add_epi32(b.Greedy, _mm256_set1_epi32(offset)));
    const __m256i error =
        _mm256_or_si256(Squared(_mm256_sub_epi32(b.Target, next.Predictor)), next.Missing);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(raw.Predictor + n), next.Predictor);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(raw.Index + n), next.Index);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(raw.Error + n), error);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(raw.Key + n),
                        MergeKeys(next.Predictor, next.Index));
    // Unsigned order as signed order, with the top bits flipped.
    const __m256i e = _mm256_xor_si256(error, _mm256_set1_epi32(INT32_MIN));
    const __m256i below = _mm256_cmpgt_epi32(b.High, e);
    const __m256i in = _mm256_andnot_si256(_mm256_cmpgt_epi32(b.Low, e), below);
    const unsigned mask = unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(in)));
    Append(n, mask, admitted, count);
    return unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(below)));
}

ORVANE_AVX2 std::size_t Expand(int32_t sample, const int32_t* predictor, const int32_t* stepIndex,
                               const uint32_t* low, const uint32_t* high, std::size_t states,
                               const TRawCandidates& raw, uint32_t* admitted) {
    const __m256i flip = _mm256_set1_epi32(INT32_MIN);
    std::size_t count = 0;
    for (std::size_t i = 0; i < states; i += 8) {
        TBlock b;
        b.Target = _mm256_set1_epi32(sample);
        b.Predictor = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(predictor + i));
        b.Index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(stepIndex + i));
        b.Step = StepParts(b.Index);
        const __m256i diff = _mm256_sub_epi32(b.Target, b.Predictor);
        const TGreedyBits g = GreedyBits(b.Step, _mm256_abs_epi32(diff));
        const __m256i m =
            _mm256_or_si256(_mm256_and_si256(g.Four, _mm256_set1_epi32(4)),
                            _mm256_or_si256(_mm256_and_si256(g.Two, _mm256_set1_epi32(2)),
                                            _mm256_and_si256(g.One, _mm256_set1_epi32(1))));
        b.Greedy = _mm256_blendv_epi8(_mm256_add_epi32(m, _mm256_set1_epi32(8)),
                                      _mm256_sub_epi32(_mm256_set1_epi32(7), m),
                                      _mm256_cmpgt_epi32(_mm256_setzero_si256(), diff));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(raw.Level + i), b.Greedy);
        b.Low =
            _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(low + i)), flip);
        b.High =
            _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(high + i)), flip);
        // Each side goes one level further out only while some state of the block admits.
        TryOffset(b, 0, i, raw, admitted, count);
        bool up = true;
        bool down = true;
        for (int o = 1; o < TSearchKernels::Offsets; ++o) {
            bool& side = o % 2 ? up : down;
            if (side)
                side = TryOffset(b, TSearchKernels::LevelOffset(o), std::size_t(o) * raw.Stride + i,
                                 raw, admitted, count) != 0;
        }
    }
    return count;
}

// One greedy step of the look ahead for eight candidates: the state moves on and the weighted
// squared error is added to the sums of the even lanes and of the odd lanes. The same arithmetic
// as GreedyBits, Vpdiff and Signed, with fewer operations: |diff| + 1 is compared once raised,
// and the 4 and 2 bits' share of vpdiff is what they took from it.
ORVANE_AVX2 inline void AheadStep(__m256i target, __m256i weight, __m256i& p, __m256i& x,
                                  __m256i& even, __m256i& odd) {
    const TStepParts s = StepParts(x);
    const __m256i diff = _mm256_sub_epi32(target, p);
    const __m256i raised = _mm256_add_epi32(_mm256_abs_epi32(diff), _mm256_set1_epi32(1));
    const __m256i four = _mm256_cmpgt_epi32(raised, s.Step);
    __m256i rest = _mm256_sub_epi32(raised, _mm256_and_si256(four, s.Step));
    const __m256i two = _mm256_cmpgt_epi32(rest, s.Half);
    rest = _mm256_sub_epi32(rest, _mm256_and_si256(two, s.Half));
    const __m256i one = _mm256_cmpgt_epi32(rest, s.Quarter);
    const __m256i vpdiff =
        _mm256_add_epi32(_mm256_add_epi32(s.Eighth, _mm256_sub_epi32(raised, rest)),
                         _mm256_and_si256(one, s.Quarter));
    // The sign of diff, with 0 counted as positive as the encoder does.
    p = ClampSample(_mm256_add_epi32(
        p, _mm256_sign_epi32(vpdiff, _mm256_or_si256(diff, _mm256_set1_epi32(1)))));
    x = ClampIndex(_mm256_add_epi32(x, IndexChange({four, two, one})));
    const __m256i e2 = Squared(_mm256_sub_epi32(target, p));
    even = _mm256_add_epi64(even, _mm256_mul_epu32(e2, weight));
    odd = _mm256_add_epi64(odd, _mm256_mul_epu32(_mm256_srli_epi64(e2, 32), weight));
}

// One path of the look ahead after its first code: the state and the weighted error so far of
// the even and the odd lanes.
struct TPath {
    __m256i Predictor, Index, Even, Odd;
};

// The weighted squared errors e2 * weight as two vectors of four 64-bit sums.
ORVANE_AVX2 inline void Weighted(__m256i e2, __m256i weight, __m256i& low, __m256i& high) {
    low = _mm256_mul_epu32(_mm256_cvtepu32_epi64(_mm256_castsi256_si128(e2)), weight);
    high = _mm256_mul_epu32(_mm256_cvtepu32_epi64(_mm256_extracti128_si256(e2, 1)), weight);
}

// The weighted squared errors e2 * weight of the even and the odd lanes.
ORVANE_AVX2 inline void WeightedEvenOdd(__m256i e2, __m256i weight, __m256i& even, __m256i& odd) {
    even = _mm256_mul_epu32(e2, weight);
    odd = _mm256_mul_epu32(_mm256_srli_epi64(e2, 32), weight);
}

// A path's sums stored in lane order.
ORVANE_AVX2 inline void StoreSums(uint64_t* to, const TPath& path) {
    const __m256i a = _mm256_unpacklo_epi64(path.Even, path.Odd); // lanes 0, 1, 4, 5
    const __m256i b = _mm256_unpackhi_epi64(path.Even, path.Odd); // lanes 2, 3, 6, 7
    _mm256_store_si256(reinterpret_cast<__m256i*>(to), _mm256_permute2x128_si256(a, b, 0x20));
    _mm256_store_si256(reinterpret_cast<__m256i*>(to + 4), _mm256_permute2x128_si256(a, b, 0x31));
}

// Rolls the paths on through ahead[1, aheadCount) side by side: each step waits on a gather,
// and independent paths let the processor overlap those waits.
ORVANE_AVX2 inline void RollOut(const int32_t* ahead, int aheadCount, TPath* paths, int count) {
    for (int k = 1; k < aheadCount; ++k) {
        const __m256i target = _mm256_set1_epi32(ahead[k]);
        const __m256i weight = _mm256_set1_epi64x(TSearchKernels::AheadWeight[std::size_t(k)]);
        for (int c = 0; c < count; ++c)
            AheadStep(target, weight, paths[c].Predictor, paths[c].Index, paths[c].Even,
                      paths[c].Odd);
    }
}

// Stores the lanes of `value` that `order` picks, from the front.
ORVANE_AVX2 inline void Packed(void* to, __m256i value, __m256i order) {
    _mm256_storeu_si256(static_cast<__m256i*>(to), _mm256_permutevar8x32_epi32(value, order));
}

// Candidates ranked together: their greedy paths roll side by side.
constexpr int Group = 16;
// Paths other than the greedy level's that one group may need: AheadEachSide each side.
constexpr int OtherPaths = 2 * TSearchKernels::AheadEachSide * 8 * Group;

ORVANE_AVX2 void Rank(const int32_t* ahead, int aheadCount, const int32_t* predictor,
                      const int32_t* stepIndex, const uint32_t* origin, const int64_t* cost,
                      int64_t* rank, std::size_t begin, std::size_t end) {
    const __m256i weight0 = _mm256_set1_epi64x(TSearchKernels::AheadWeight[0]);
    for (std::size_t t = begin; t < end; t += 8 * Group) {
        const int vectors = int(std::min<std::size_t>(Group, (end - t + 7) / 8));
        alignas(32) uint64_t least[8 * Group];
        if (aheadCount == 0)
            std::fill(least, least + 8 * vectors, uint64_t{0});
        else {
            const __m256i target = _mm256_set1_epi32(ahead[0]);
            __m256i p[Group], x[Group], greedy[Group];
            TStepParts s[Group];
            TPath paths[Group];
            for (int v = 0; v < vectors; ++v) {
                const __m256i n =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(origin + t + 8 * v));
                p[v] = _mm256_i32gather_epi32(predictor, n, 4);
                x[v] = _mm256_i32gather_epi32(stepIndex, n, 4);
                const __m256i diff = _mm256_sub_epi32(target, p[v]);
                s[v] = StepParts(x[v]);
                const TGreedyBits g = GreedyBits(s[v], _mm256_abs_epi32(diff));
                const __m256i m =
                    _mm256_or_si256(_mm256_and_si256(g.Four, _mm256_set1_epi32(4)),
                                    _mm256_or_si256(_mm256_and_si256(g.Two, _mm256_set1_epi32(2)),
                                                    _mm256_and_si256(g.One, _mm256_set1_epi32(1))));
                greedy[v] = _mm256_blendv_epi8(_mm256_add_epi32(m, _mm256_set1_epi32(8)),
                                               _mm256_sub_epi32(_mm256_set1_epi32(7), m),
                                               _mm256_cmpgt_epi32(_mm256_setzero_si256(), diff));
                const TLevelStep next = AtLevel(p[v], x[v], s[v], greedy[v]);
                paths[v].Predictor = next.Predictor;
                paths[v].Index = next.Index;
                WeightedEvenOdd(Squared(_mm256_sub_epi32(target, next.Predictor)), weight0,
                                paths[v].Even, paths[v].Odd);
            }
            // Every greedy level's path first: its sum bounds the least.
            RollOut(ahead, aheadCount, paths, vectors);
            for (int v = 0; v < vectors; ++v) {
                StoreSums(least + 8 * v, paths[v]);
            }
            // Another level goes on only in the lanes where its first error alone is below the
            // greedy path's sum (elsewhere it cannot lower the least); those lanes are packed
            // together, so the paths that go on fill whole vectors. Every level is tried: a
            // branch on whether any lane goes on would be taken at random.
            alignas(32) int32_t otherPredictor[OtherPaths + 8];
            alignas(32) int32_t otherIndex[OtherPaths + 8];
            alignas(32) uint32_t otherError[OtherPaths + 8];
            alignas(32) uint32_t otherSlot[OtherPaths + 8];
            std::size_t others = 0;
            for (int v = 0; v < vectors; ++v) {
                for (int j = 1; j <= 2 * TSearchKernels::AheadEachSide; ++j) {
                    const TLevelStep next =
                        AtLevel(p[v], x[v], s[v],
                                _mm256_add_epi32(
                                    greedy[v], _mm256_set1_epi32(TSearchKernels::LevelOffset(j))));
                    const __m256i e2 = Squared(_mm256_sub_epi32(target, next.Predictor));
                    __m256i low, high;
                    Weighted(e2, weight0, low, high);
                    const unsigned below =
                        unsigned(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(
                            _mm256_load_si256(reinterpret_cast<const __m256i*>(least + 8 * v)),
                            low)))) |
                        unsigned(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(
                            _mm256_load_si256(reinterpret_cast<const __m256i*>(least + 8 * v + 4)),
                            high))))
                            << 4;
                    // A level past either end never goes on.
                    const unsigned mask =
                        below & ~unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(next.Missing)));
                    const __m256i order = _mm256_cvtepu8_epi32(
                        _mm_cvtsi64_si128(static_cast<long long>(CompressTable[mask])));
                    Packed(otherPredictor + others, next.Predictor, order);
                    Packed(otherIndex + others, next.Index, order);
                    Packed(otherError + others, e2, order);
                    Packed(otherSlot + others,
                           _mm256_add_epi32(_mm256_set1_epi32(8 * v),
                                            _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)),
                           order);
                    others += unsigned(__builtin_popcount(mask));
                }
            }
            // The lanes past the last path hold a state the step table has.
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(otherIndex + others),
                                _mm256_setzero_si256());
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(otherPredictor + others),
                                _mm256_setzero_si256());
            TPath more[OtherPaths / 8 + 1];
            const int moreVectors = int((others + 7) / 8);
            for (int c = 0; c < moreVectors; ++c) {
                more[c].Predictor =
                    _mm256_load_si256(reinterpret_cast<const __m256i*>(otherPredictor + 8 * c));
                more[c].Index =
                    _mm256_load_si256(reinterpret_cast<const __m256i*>(otherIndex + 8 * c));
                WeightedEvenOdd(
                    _mm256_load_si256(reinterpret_cast<const __m256i*>(otherError + 8 * c)),
                    weight0, more[c].Even, more[c].Odd);
            }
            RollOut(ahead, aheadCount, more, moreVectors);
            for (int c = 0; c < moreVectors; ++c) {
                alignas(32) uint64_t sum[8];
                StoreSums(sum, more[c]);
                const std::size_t lanes = std::min<std::size_t>(8, others - 8 * std::size_t(c));
                for (std::size_t i = 0; i < lanes; ++i) {
                    uint64_t& to = least[otherSlot[8 * std::size_t(c) + i]];
                    to = std::min(to, sum[i]);
                }
            }
        }
        for (int v = 0; v < vectors; ++v) {
            const std::size_t at = t + 8 * std::size_t(v);
            for (int half = 0; half < 8; half += 4) {
                const __m256i base = _mm256_slli_epi64(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cost + at + half)),
                    TSearchKernels::CostShift);
                _mm256_storeu_si256(
                    reinterpret_cast<__m256i*>(rank + at + half),
                    _mm256_add_epi64(base, _mm256_load_si256(reinterpret_cast<const __m256i*>(
                                               least + 8 * v + half))));
            }
        }
    }
}

constexpr TSearchKernels Avx2{Expand, Rank};

} // namespace

const TSearchKernels* Avx2SearchKernels() {
    return &Avx2;
}

#else

const TSearchKernels* Avx2SearchKernels() {
    return nullptr;
}

#endif

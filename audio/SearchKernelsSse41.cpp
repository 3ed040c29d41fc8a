#include "audio/SearchKernels.h"

// The SSE4.1 form: four states or candidates a vector, for x86 processors without AVX2. Only these
// functions use SSE4.1; FindSearchKernels offers them where the processor has it.

#if defined(__x86_64__) || defined(__i386__)

#include "audio/AdpcmTables.h"

#include <algorithm>
#include <array>
#include <immintrin.h>

#define ORVANE_SSE41 __attribute__((target("sse4.1")))

namespace {

// SSE has no gather: the four lanes' table entries one by one.
ORVANE_SSE41 inline __m128i Gather(const int32_t* table, __m128i index) {
    return _mm_setr_epi32(
        table[uint32_t(_mm_extract_epi32(index, 0))], table[uint32_t(_mm_extract_epi32(index, 1))],
        table[uint32_t(_mm_extract_epi32(index, 2))], table[uint32_t(_mm_extract_epi32(index, 3))]);
}

// value >> shift lane by lane, for values below 2^16 and shifts 0..15: SSE shifts all lanes
// alike, so it multiplies by 2^(16 - shift), made exactly as a float, and drops 16 bits.
ORVANE_SSE41 inline __m128i ShiftRight(__m128i value, __m128i shift) {
    const __m128i power = _mm_cvttps_epi32(
        _mm_castsi128_ps(_mm_slli_epi32(_mm_sub_epi32(_mm_set1_epi32(127 + 16), shift), 23)));
    return _mm_srli_epi32(_mm_mullo_epi32(value, power), 16);
}

struct TStepParts {
    __m128i Step, Half, Quarter, Eighth;
};

ORVANE_SSE41 inline TStepParts StepParts(__m128i index) {
    const __m128i step = Gather(ImaStepSizeTable.data(), index);
    return {step, _mm_srai_epi32(step, 1), _mm_srai_epi32(step, 2), _mm_srai_epi32(step, 3)};
}

// a >= b for values far from the ends of int32.
ORVANE_SSE41 inline __m128i AtLeast(__m128i a, __m128i b) {
    return _mm_cmpgt_epi32(_mm_add_epi32(a, _mm_set1_epi32(1)), b);
}

ORVANE_SSE41 inline __m128i ClampSample(__m128i value) {
    return _mm_max_epi32(_mm_min_epi32(value, _mm_set1_epi32(32767)), _mm_set1_epi32(-32768));
}

ORVANE_SSE41 inline __m128i ClampIndex(__m128i value) {
    return _mm_max_epi32(_mm_min_epi32(value, _mm_set1_epi32(88)), _mm_setzero_si128());
}

// The magnitude bits 4, 2 and 1 of the greedy code for |diff|, each as a lane mask.
struct TGreedyBits {
    __m128i Four, Two, One;
};

ORVANE_SSE41 inline TGreedyBits GreedyBits(const TStepParts& s, __m128i magnitude) {
    const __m128i four = AtLeast(magnitude, s.Step);
    magnitude = _mm_sub_epi32(magnitude, _mm_and_si128(four, s.Step));
    const __m128i two = AtLeast(magnitude, s.Half);
    magnitude = _mm_sub_epi32(magnitude, _mm_and_si128(two, s.Half));
    return {four, two, AtLeast(magnitude, s.Quarter)};
}

ORVANE_SSE41 inline __m128i Vpdiff(const TStepParts& s, const TGreedyBits& b) {
    return _mm_add_epi32(
        _mm_add_epi32(s.Eighth, _mm_and_si128(b.Four, s.Step)),
        _mm_add_epi32(_mm_and_si128(b.Two, s.Half), _mm_and_si128(b.One, s.Quarter)));
}

// -1 for magnitudes 0..3; 2, 4, 6, 8 for 4..7.
ORVANE_SSE41 inline __m128i IndexChange(const TGreedyBits& b) {
    const __m128i up =
        _mm_add_epi32(_mm_set1_epi32(2), _mm_add_epi32(_mm_and_si128(b.Two, _mm_set1_epi32(4)),
                                                       _mm_and_si128(b.One, _mm_set1_epi32(2))));
    return _mm_blendv_epi8(_mm_set1_epi32(-1), up, b.Four);
}

// value, negated in the lanes where `negative` is set.
ORVANE_SSE41 inline __m128i Signed(__m128i value, __m128i negative) {
    return _mm_sub_epi32(_mm_xor_si128(value, negative), negative);
}

ORVANE_SSE41 inline __m128i Squared(__m128i e) {
    return _mm_mullo_epi32(e, e);
}

// For each 4-bit mask, the byte shuffle that moves the lanes of its set bits to the front.
struct TShuffle {
    alignas(16) uint8_t Bytes[16];
};
constexpr std::array<TShuffle, 16> MakeCompressTable() {
    std::array<TShuffle, 16> table{};
    for (unsigned mask = 0; mask < 16; ++mask) {
        unsigned slot = 0;
        for (unsigned lane = 0; lane < 4; ++lane) {
            if (mask & (1u << lane)) {
                for (unsigned byte = 0; byte < 4; ++byte)
                    table[mask].Bytes[4 * slot + byte] = uint8_t(4 * lane + byte);
                ++slot;
            }
        }
        for (; slot < 4; ++slot)
            for (unsigned byte = 0; byte < 4; ++byte)
                table[mask].Bytes[4 * slot + byte] = 0x80;
    }
    return table;
}
constexpr std::array<TShuffle, 16> CompressTable = MakeCompressTable();

// Appends n + lane for the lanes set in `mask`: moved to the front and stored whole.
ORVANE_SSE41 inline void Append(std::size_t n, unsigned mask, uint32_t* admitted,
                                std::size_t& count) {
    const __m128i order =
        _mm_load_si128(reinterpret_cast<const __m128i*>(CompressTable[mask].Bytes));
    const __m128i numbers = _mm_add_epi32(_mm_set1_epi32(int32_t(n)), _mm_setr_epi32(0, 1, 2, 3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(admitted + count),
                     _mm_shuffle_epi8(numbers, order));
    count += unsigned(__builtin_popcount(mask));
}

// The predictor and step index after the code at reconstruction level `level` (0..15, or past
// either end: then as level 15 and marked missing).
struct TLevelStep {
    __m128i Predictor, Index, Missing;
};

ORVANE_SSE41 inline TLevelStep AtLevel(__m128i p, __m128i x, const TStepParts& s, __m128i level) {
    // Past either end is above 15 as unsigned.
    const __m128i clamped = _mm_min_epu32(level, _mm_set1_epi32(15));
    const __m128i down = _mm_cmpgt_epi32(_mm_set1_epi32(8), clamped);
    // 7 - level below 8 is ~(level - 8).
    const __m128i magnitude = _mm_xor_si128(_mm_sub_epi32(clamped, _mm_set1_epi32(8)), down);
    const TGreedyBits bits = {_mm_cmpgt_epi32(magnitude, _mm_set1_epi32(3)),
                              _mm_srai_epi32(_mm_slli_epi32(magnitude, 30), 31),
                              _mm_srai_epi32(_mm_slli_epi32(magnitude, 31), 31)};
    return {ClampSample(_mm_add_epi32(p, Signed(Vpdiff(s, bits), down))),
            ClampIndex(_mm_add_epi32(x, IndexChange(bits))),
            _mm_andnot_si128(_mm_cmpeq_epi32(level, clamped), _mm_set1_epi32(-1))};
}

// MergeKey, lane by lane.
ORVANE_SSE41 inline __m128i MergeKeys(__m128i predictor, __m128i index) {
    const __m128i shift = _mm_max_epi32(
        _mm_srai_epi32(
            _mm_sub_epi32(_mm_mullo_epi32(index, _mm_set1_epi32(141)), _mm_set1_epi32(2755)), 10),
        _mm_setzero_si128());
    return _mm_or_si128(_mm_slli_epi32(index, 17),
                        ShiftRight(_mm_add_epi32(predictor, _mm_set1_epi32(32768)), shift));
}

// Four states of a block being expanded.
struct TBlock {
    __m128i Target, Predictor, Index, Greedy, Low, High; // Low and High with the top bits flipped
    TStepParts Step;
};

// The code at the greedy level plus `offset` from each state of the block, written at n; the
// admitted ones' numbers appended. Returns the mask of lanes whose error is below High.
ORVANE_SSE41 __attribute__((always_inline)) inline unsigned
TryOffset(const TBlock& b, int offset, std::size_t n, const TRawCandidates& raw, uint32_t* admitted,
          std::size_t& count) {
    const TLevelStep next =
        AtLevel(b.Predictor, b.Index, b.Step, _mm_add_epi32(b.Greedy, _mm_set1_epi32(offset)));
    const __m128i error =
        _mm_or_si128(Squared(_mm_sub_epi32(b.Target, next.Predictor)), next.Missing);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(raw.Predictor + n), next.Predictor);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(raw.Index + n), next.Index);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(raw.Error + n), error);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(raw.Key + n),
                     MergeKeys(next.Predictor, next.Index));
    // Unsigned order as signed order, with the top bits flipped.
    const __m128i e = _mm_xor_si128(error, _mm_set1_epi32(INT32_MIN));
    const __m128i below = _mm_cmpgt_epi32(b.High, e);
    const __m128i in = _mm_andnot_si128(_mm_cmpgt_epi32(b.Low, e), below);
    const unsigned mask = unsigned(_mm_movemask_ps(_mm_castsi128_ps(in)));
    Append(n, mask, admitted, count);
    return unsigned(_mm_movemask_ps(_mm_castsi128_ps(below)));
}

// Half a block: four states, set up for TryOffset.
ORVANE_SSE41 inline TBlock StartHalf(int32_t sample, const int32_t* predictor,
                                     const int32_t* stepIndex, const uint32_t* low,
                                     const uint32_t* high, std::size_t i,
                                     const TRawCandidates& raw) {
    const __m128i flip = _mm_set1_epi32(INT32_MIN);
    TBlock b;
    b.Target = _mm_set1_epi32(sample);
    b.Predictor = _mm_loadu_si128(reinterpret_cast<const __m128i*>(predictor + i));
    b.Index = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stepIndex + i));
    b.Step = StepParts(b.Index);
    const __m128i diff = _mm_sub_epi32(b.Target, b.Predictor);
    const TGreedyBits g = GreedyBits(b.Step, _mm_abs_epi32(diff));
    const __m128i m = _mm_or_si128(_mm_and_si128(g.Four, _mm_set1_epi32(4)),
                                   _mm_or_si128(_mm_and_si128(g.Two, _mm_set1_epi32(2)),
                                                _mm_and_si128(g.One, _mm_set1_epi32(1))));
    b.Greedy =
        _mm_blendv_epi8(_mm_add_epi32(m, _mm_set1_epi32(8)), _mm_sub_epi32(_mm_set1_epi32(7), m),
                        _mm_cmpgt_epi32(_mm_setzero_si128(), diff));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(raw.Level + i), b.Greedy);
    b.Low = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low + i)), flip);
    b.High = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(high + i)), flip);
    return b;
}

ORVANE_SSE41 std::size_t Expand(int32_t sample, const int32_t* predictor, const int32_t* stepIndex,
                                const uint32_t* low, const uint32_t* high, std::size_t states,
                                const TRawCandidates& raw, uint32_t* admitted) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < states; i += 8) {
        const TBlock b[2] = {StartHalf(sample, predictor, stepIndex, low, high, i, raw),
                             StartHalf(sample, predictor, stepIndex, low, high, i + 4, raw)};
        TryOffset(b[0], 0, i, raw, admitted, count);
        TryOffset(b[1], 0, i + 4, raw, admitted, count);
        // Each side goes one level further out only while some state of the block admits.
        bool up = true;
        bool down = true;
        for (int o = 1; o < TSearchKernels::Offsets; ++o) {
            bool& side = o % 2 ? up : down;
            const int offset = TSearchKernels::LevelOffset(o);
            const std::size_t n = std::size_t(o) * raw.Stride + i;
            if (side)
                side = (TryOffset(b[0], offset, n, raw, admitted, count) |
                        TryOffset(b[1], offset, n + 4, raw, admitted, count)) != 0;
        }
    }
    return count;
}

// One greedy step of the look ahead for four candidates: the state moves on and the weighted
// squared error is added to the sums of lanes 0..1 and 2..3.
ORVANE_SSE41 inline void AheadStep(__m128i target, __m128i weight, __m128i& p, __m128i& x,
                                   __m128i& low, __m128i& high) {
    const TStepParts s = StepParts(x);
    const __m128i diff = _mm_sub_epi32(target, p);
    const __m128i negative = _mm_cmpgt_epi32(_mm_setzero_si128(), diff);
    const TGreedyBits b = GreedyBits(s, _mm_abs_epi32(diff));
    p = ClampSample(_mm_add_epi32(p, Signed(Vpdiff(s, b), negative)));
    x = ClampIndex(_mm_add_epi32(x, IndexChange(b)));
    const __m128i e2 = Squared(_mm_sub_epi32(target, p));
    low = _mm_add_epi64(low, _mm_mul_epu32(_mm_cvtepu32_epi64(e2), weight));
    high = _mm_add_epi64(high, _mm_mul_epu32(_mm_cvtepu32_epi64(_mm_srli_si128(e2, 8)), weight));
}

// a > b for sums in 0..2^62, which SSE4.1 cannot compare directly: the sign of b - a.
ORVANE_SSE41 inline __m128i Greater64(__m128i a, __m128i b) {
    return _mm_shuffle_epi32(_mm_srai_epi32(_mm_sub_epi64(b, a), 31), _MM_SHUFFLE(3, 3, 1, 1));
}

ORVANE_SSE41 inline __m128i Least64(__m128i a, __m128i b) {
    return _mm_blendv_epi8(a, b, Greater64(a, b));
}

// One path of the look ahead: the code at the next sample's level `level` then the greedy
// encoder on the samples after.
struct TPath {
    __m128i Predictor, Index, Low, High;
};

ORVANE_SSE41 inline TPath FirstStep(const int32_t* ahead, __m128i p, __m128i x, const TStepParts& s,
                                    __m128i level) {
    const TLevelStep next = AtLevel(p, x, s, level);
    TPath path;
    path.Predictor = next.Predictor;
    path.Index = next.Index;
    const __m128i e2 = Squared(_mm_sub_epi32(_mm_set1_epi32(ahead[0]), path.Predictor));
    const __m128i weight = _mm_set1_epi64x(TSearchKernels::AheadWeight[0]);
    // A level past either end never wins: its sum starts far above any real one.
    const __m128i missing = _mm_and_si128(next.Missing, _mm_set1_epi32(1 << 30));
    path.Low = _mm_add_epi64(_mm_mul_epu32(_mm_cvtepu32_epi64(e2), weight),
                             _mm_slli_epi64(_mm_cvtepu32_epi64(missing), 32));
    path.High = _mm_add_epi64(_mm_mul_epu32(_mm_cvtepu32_epi64(_mm_srli_si128(e2, 8)), weight),
                              _mm_slli_epi64(_mm_cvtepu32_epi64(_mm_srli_si128(missing, 8)), 32));
    return path;
}

// Rolls the paths on through ahead[1, aheadCount) side by side: each step waits on a gather,
// and independent paths let the processor overlap those waits.
ORVANE_SSE41 inline void RollOut(const int32_t* ahead, int aheadCount, TPath* const* paths,
                                 int count) {
    for (int k = 1; k < aheadCount; ++k) {
        const __m128i target = _mm_set1_epi32(ahead[k]);
        const __m128i weight = _mm_set1_epi64x(TSearchKernels::AheadWeight[std::size_t(k)]);
        for (int c = 0; c < count; ++c)
            AheadStep(target, weight, paths[c]->Predictor, paths[c]->Index, paths[c]->Low,
                      paths[c]->High);
    }
}

ORVANE_SSE41 void Rank(const int32_t* ahead, int aheadCount, const int32_t* predictor,
                       const int32_t* stepIndex, const uint32_t* origin, const int64_t* cost,
                       int64_t* rank, std::size_t begin, std::size_t end) {
    constexpr int Paths = 2 * TSearchKernels::AheadEachSide + 1;
    constexpr int Group = 4; // vectors of candidates ranked together
    for (std::size_t t = begin; t < end; t += 4 * Group) {
        const int vectors = int(std::min<std::size_t>(Group, (end - t + 3) / 4));
        TPath paths[Group][Paths];
        __m128i low[Group] = {};
        __m128i high[Group] = {};
        if (aheadCount > 0) {
            TPath* chains[Group * Paths];
            __m128i p[Group], x[Group], greedy[Group];
            TStepParts s[Group];
            for (int v = 0; v < vectors; ++v) {
                const __m128i n =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(origin + t + 4 * v));
                p[v] = Gather(predictor, n);
                x[v] = Gather(stepIndex, n);
                const __m128i diff = _mm_sub_epi32(_mm_set1_epi32(ahead[0]), p[v]);
                s[v] = StepParts(x[v]);
                const TGreedyBits g = GreedyBits(s[v], _mm_abs_epi32(diff));
                const __m128i m =
                    _mm_or_si128(_mm_and_si128(g.Four, _mm_set1_epi32(4)),
                                 _mm_or_si128(_mm_and_si128(g.Two, _mm_set1_epi32(2)),
                                              _mm_and_si128(g.One, _mm_set1_epi32(1))));
                greedy[v] = _mm_blendv_epi8(_mm_add_epi32(m, _mm_set1_epi32(8)),
                                            _mm_sub_epi32(_mm_set1_epi32(7), m),
                                            _mm_cmpgt_epi32(_mm_setzero_si128(), diff));
                paths[v][0] = FirstStep(ahead, p[v], x[v], s[v], greedy[v]);
                chains[v] = &paths[v][0];
            }
            // The greedy level's paths first. Another goes on only where its first error alone is
            // below the least so far (one that does not cannot lower the least), and a level
            // further out only after the one before it on that side: its first error is no less.
            RollOut(ahead, aheadCount, chains, vectors);
            int count = 0;
            for (int v = 0; v < vectors; ++v) {
                low[v] = paths[v][0].Low;
                high[v] = paths[v][0].High;
                bool going[Paths] = {true};
                for (int j = 1; j < Paths; ++j) {
                    if (j > 2 && !going[j - 2])
                        continue;
                    paths[v][j] = FirstStep(
                        ahead, p[v], x[v], s[v],
                        _mm_add_epi32(greedy[v], _mm_set1_epi32(TSearchKernels::LevelOffset(j))));
                    const __m128i needed = _mm_or_si128(Greater64(low[v], paths[v][j].Low),
                                                        Greater64(high[v], paths[v][j].High));
                    going[j] = !_mm_testz_si128(needed, needed);
                    if (going[j])
                        chains[count++] = &paths[v][j];
                }
            }
            RollOut(ahead, aheadCount, chains, count);
            for (int c = 0; c < count; ++c) {
                const int v = int(chains[c] - &paths[0][0]) / Paths;
                low[v] = Least64(low[v], chains[c]->Low);
                high[v] = Least64(high[v], chains[c]->High);
            }
        }
        for (int v = 0; v < vectors; ++v) {
            const std::size_t at = t + 4 * std::size_t(v);
            const __m128i base0 =
                _mm_slli_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cost + at)),
                               TSearchKernels::CostShift);
            const __m128i base1 =
                _mm_slli_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cost + at + 2)),
                               TSearchKernels::CostShift);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(rank + at), _mm_add_epi64(base0, low[v]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(rank + at + 2),
                             _mm_add_epi64(base1, high[v]));
        }
    }
}

constexpr TSearchKernels Sse41{Expand, Rank};

} // namespace

const TSearchKernels* Sse41SearchKernels() {
    return &Sse41;
}

#else

const TSearchKernels* Sse41SearchKernels() {
    return nullptr;
}

#endif

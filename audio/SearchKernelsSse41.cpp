#include "audio/SearchKernels.h"

// The SSE4.1 form: four states or candidates a vector, for x86 processors without AVX2. Only these
// functions use SSE4.1; FindSearchKernels offers them where the processor has it.

#if defined(__x86_64__) || defined(__i386__)

#include "audio/AdpcmTables.h"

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

// Four states of a block being expanded.
struct TBlock {
    __m128i Target, Predictor, Row, Greedy, Low, High; // Low and High with the top bits flipped
};

// The code at the greedy level plus `offset` from each state of the block, written at n; the
// admitted ones' numbers appended. Returns the mask of lanes whose error is below High.
ORVANE_SSE41 __attribute__((always_inline)) inline unsigned
TryOffset(const TBlock& b, int offset, std::size_t n, const TRawCandidates& raw, uint32_t* admitted,
          std::size_t& count) {
    const __m128i l = _mm_add_epi32(b.Greedy, _mm_set1_epi32(offset));
    // Levels past either end (as unsigned, all above 15) read level 15 and are marked missing.
    const __m128i clamped = _mm_min_epu32(l, _mm_set1_epi32(15));
    const __m128i missing = _mm_andnot_si128(_mm_cmpeq_epi32(l, clamped), _mm_set1_epi32(-1));
    const __m128i entry = Gather(SearchLevelTable.data(), _mm_add_epi32(b.Row, clamped));
    const __m128i next = ClampSample(_mm_add_epi32(b.Predictor, _mm_srai_epi32(entry, 12)));
    const __m128i nextIndex = _mm_and_si128(entry, _mm_set1_epi32(0x7F));
    const __m128i shift = _mm_and_si128(_mm_srli_epi32(entry, 8), _mm_set1_epi32(15));
    const __m128i key = _mm_or_si128(_mm_slli_epi32(nextIndex, 17),
                                     ShiftRight(_mm_add_epi32(next, _mm_set1_epi32(32768)), shift));
    const __m128i error = _mm_or_si128(Squared(_mm_sub_epi32(b.Target, next)), missing);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(raw.Predictor + n), next);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(raw.Index + n), nextIndex);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(raw.Error + n), error);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(raw.Key + n), key);
    // Unsigned order as signed order, with the top bits flipped.
    const __m128i e = _mm_xor_si128(error, _mm_set1_epi32(INT32_MIN));
    const __m128i below = _mm_cmpgt_epi32(b.High, e);
    const __m128i in = _mm_andnot_si128(_mm_cmpgt_epi32(b.Low, e), below);
    const unsigned mask = unsigned(_mm_movemask_ps(_mm_castsi128_ps(in)));
    // The admitted lanes' numbers moved to the front and stored whole.
    const __m128i order =
        _mm_load_si128(reinterpret_cast<const __m128i*>(CompressTable[mask].Bytes));
    const __m128i numbers = _mm_add_epi32(_mm_set1_epi32(int32_t(n)), _mm_setr_epi32(0, 1, 2, 3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(admitted + count),
                     _mm_shuffle_epi8(numbers, order));
    count += unsigned(__builtin_popcount(mask));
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
    const __m128i index = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stepIndex + i));
    b.Row = _mm_slli_epi32(index, 4);
    const __m128i diff = _mm_sub_epi32(b.Target, b.Predictor);
    const TGreedyBits g = GreedyBits(StepParts(index), _mm_abs_epi32(diff));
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

// One greedy step of the look ahead for eight candidates: the state moves on and the weighted
// squared error is added to the sums of lanes 0..3 and 4..7.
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

ORVANE_SSE41 inline TPath FirstStep(const int32_t* ahead, __m128i p, __m128i row, __m128i level) {
    const __m128i clamped = _mm_min_epu32(level, _mm_set1_epi32(15));
    const __m128i entry = Gather(SearchLevelTable.data(), _mm_add_epi32(row, clamped));
    TPath path;
    path.Predictor = ClampSample(_mm_add_epi32(p, _mm_srai_epi32(entry, 12)));
    path.Index = _mm_and_si128(entry, _mm_set1_epi32(0x7F));
    const __m128i e2 = Squared(_mm_sub_epi32(_mm_set1_epi32(ahead[0]), path.Predictor));
    const __m128i weight = _mm_set1_epi64x(TSearchKernels::AheadWeight[0]);
    // A level past either end never wins: its sum starts far above any real one.
    const __m128i missing =
        _mm_and_si128(_mm_andnot_si128(_mm_cmpeq_epi32(level, clamped), _mm_set1_epi32(-1)),
                      _mm_set1_epi32(1 << 30));
    path.Low = _mm_add_epi64(_mm_mul_epu32(_mm_cvtepu32_epi64(e2), weight),
                             _mm_slli_epi64(_mm_cvtepu32_epi64(missing), 32));
    path.High = _mm_add_epi64(_mm_mul_epu32(_mm_cvtepu32_epi64(_mm_srli_si128(e2, 8)), weight),
                              _mm_slli_epi64(_mm_cvtepu32_epi64(_mm_srli_si128(missing, 8)), 32));
    return path;
}

ORVANE_SSE41 void Rank(const int32_t* ahead, int aheadCount, const int32_t* predictor,
                       const int32_t* stepIndex, const uint32_t* origin, const int64_t* cost,
                       int64_t* rank, std::size_t begin, std::size_t end) {
    constexpr int Paths = 2 * TSearchKernels::AheadEachSide + 1;
    for (std::size_t t = begin; t < end; t += 4) {
        const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(origin + t));
        const __m128i p = Gather(predictor, n);
        const __m128i x = Gather(stepIndex, n);
        __m128i low = _mm_setzero_si128();
        __m128i high = _mm_setzero_si128();
        if (aheadCount > 0) {
            const TStepParts s = StepParts(x);
            const __m128i diff = _mm_sub_epi32(_mm_set1_epi32(ahead[0]), p);
            const TGreedyBits g = GreedyBits(s, _mm_abs_epi32(diff));
            const __m128i m = _mm_or_si128(_mm_and_si128(g.Four, _mm_set1_epi32(4)),
                                           _mm_or_si128(_mm_and_si128(g.Two, _mm_set1_epi32(2)),
                                                        _mm_and_si128(g.One, _mm_set1_epi32(1))));
            const __m128i greedy = _mm_blendv_epi8(_mm_add_epi32(m, _mm_set1_epi32(8)),
                                                   _mm_sub_epi32(_mm_set1_epi32(7), m),
                                                   _mm_cmpgt_epi32(_mm_setzero_si128(), diff));
            const __m128i row = _mm_slli_epi32(x, 4);
            TPath paths[Paths];
            for (int j = 0; j < Paths; ++j)
                paths[j] = FirstStep(
                    ahead, p, row,
                    _mm_add_epi32(greedy, _mm_set1_epi32(TSearchKernels::LevelOffset(j))));
            // The greedy level's path first; another goes on only where its first error alone
            // is below the least so far.
            for (int j = 0; j < Paths; ++j) {
                TPath& path = paths[j];
                if (j > 0) {
                    const __m128i needed =
                        _mm_or_si128(Greater64(low, path.Low), Greater64(high, path.High));
                    if (_mm_testz_si128(needed, needed))
                        continue;
                }
                for (int k = 1; k < aheadCount; ++k)
                    AheadStep(_mm_set1_epi32(ahead[k]),
                              _mm_set1_epi64x(TSearchKernels::AheadWeight[std::size_t(k)]),
                              path.Predictor, path.Index, path.Low, path.High);
                low = j > 0 ? Least64(low, path.Low) : path.Low;
                high = j > 0 ? Least64(high, path.High) : path.High;
            }
        }
        const __m128i base0 = _mm_slli_epi64(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(cost + t)), TSearchKernels::CostShift);
        const __m128i base1 =
            _mm_slli_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cost + t + 2)),
                           TSearchKernels::CostShift);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rank + t), _mm_add_epi64(base0, low));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rank + t + 2), _mm_add_epi64(base1, high));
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

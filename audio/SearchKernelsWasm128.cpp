#include "audio/SearchKernels.h"

// The WebAssembly SIMD128 form: four states or candidates a vector, built where the compiler
// targets SIMD128 (em++ -msimd128); the SSE4.1 form's loops, lane by lane.

#ifdef __wasm_simd128__

#include "audio/AdpcmTables.h"

#include <algorithm>
#include <array>
#include <wasm_simd128.h>

namespace {

// No gather: the four lanes' table entries one by one.
inline v128_t Gather(const int32_t* table, v128_t index) {
    return wasm_i32x4_make(table[uint32_t(wasm_i32x4_extract_lane(index, 0))],
                           table[uint32_t(wasm_i32x4_extract_lane(index, 1))],
                           table[uint32_t(wasm_i32x4_extract_lane(index, 2))],
                           table[uint32_t(wasm_i32x4_extract_lane(index, 3))]);
}

// value >> shift lane by lane, for values below 2^16 and shifts 0..15: SIMD128 shifts all lanes
// alike, so it multiplies by 2^(16 - shift), made exactly as a float, and drops 16 bits.
inline v128_t ShiftRight(v128_t value, v128_t shift) {
    const v128_t power = wasm_i32x4_trunc_sat_f32x4(
        wasm_i32x4_shl(wasm_i32x4_sub(wasm_i32x4_splat(127 + 16), shift), 23));
    return wasm_u32x4_shr(wasm_i32x4_mul(value, power), 16);
}

struct TStepParts {
    v128_t Step, Half, Quarter, Eighth;
};

inline TStepParts StepParts(v128_t index) {
    const v128_t step = Gather(ImaStepSizeTable.data(), index);
    return {step, wasm_i32x4_shr(step, 1), wasm_i32x4_shr(step, 2), wasm_i32x4_shr(step, 3)};
}

// a >= b for values far from the ends of int32.
inline v128_t AtLeast(v128_t a, v128_t b) {
    return wasm_i32x4_gt(wasm_i32x4_add(a, wasm_i32x4_splat(1)), b);
}

inline v128_t ClampSample(v128_t value) {
    return wasm_i32x4_max(wasm_i32x4_min(value, wasm_i32x4_splat(32767)), wasm_i32x4_splat(-32768));
}

inline v128_t ClampIndex(v128_t value) {
    return wasm_i32x4_max(wasm_i32x4_min(value, wasm_i32x4_splat(88)), wasm_i32x4_splat(0));
}

// The magnitude bits 4, 2 and 1 of the greedy code for |diff|, each as a lane mask.
struct TGreedyBits {
    v128_t Four, Two, One;
};

inline TGreedyBits GreedyBits(const TStepParts& s, v128_t magnitude) {
    const v128_t four = AtLeast(magnitude, s.Step);
    magnitude = wasm_i32x4_sub(magnitude, wasm_v128_and(four, s.Step));
    const v128_t two = AtLeast(magnitude, s.Half);
    magnitude = wasm_i32x4_sub(magnitude, wasm_v128_and(two, s.Half));
    return {four, two, AtLeast(magnitude, s.Quarter)};
}

inline v128_t Vpdiff(const TStepParts& s, const TGreedyBits& b) {
    return wasm_i32x4_add(
        wasm_i32x4_add(s.Eighth, wasm_v128_and(b.Four, s.Step)),
        wasm_i32x4_add(wasm_v128_and(b.Two, s.Half), wasm_v128_and(b.One, s.Quarter)));
}

// -1 for magnitudes 0..3; 2, 4, 6, 8 for 4..7.
inline v128_t IndexChange(const TGreedyBits& b) {
    const v128_t up = wasm_i32x4_add(wasm_i32x4_splat(2),
                                     wasm_i32x4_add(wasm_v128_and(b.Two, wasm_i32x4_splat(4)),
                                                    wasm_v128_and(b.One, wasm_i32x4_splat(2))));
    return wasm_v128_bitselect(up, wasm_i32x4_splat(-1), b.Four);
}

// value, negated in the lanes where `negative` is set.
inline v128_t Signed(v128_t value, v128_t negative) {
    return wasm_i32x4_sub(wasm_v128_xor(value, negative), negative);
}

inline v128_t Squared(v128_t e) {
    return wasm_i32x4_mul(e, e);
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
inline void Append(std::size_t n, unsigned mask, uint32_t* admitted, std::size_t& count) {
    const v128_t order = wasm_v128_load(CompressTable[mask].Bytes);
    const v128_t numbers =
        wasm_i32x4_add(wasm_i32x4_splat(int32_t(n)), wasm_i32x4_make(0, 1, 2, 3));
    wasm_v128_store(admitted + count, wasm_i8x16_swizzle(numbers, order));
    count += unsigned(__builtin_popcount(mask));
}

// The predictor and step index after the code at reconstruction level `level` (0..15, or past
// either end: then as level 15 and marked missing).
struct TLevelStep {
    v128_t Predictor, Index, Missing;
};

inline TLevelStep AtLevel(v128_t p, v128_t x, const TStepParts& s, v128_t level) {
    // Past either end is above 15 as unsigned.
    const v128_t clamped = wasm_u32x4_min(level, wasm_i32x4_splat(15));
    const v128_t down = wasm_i32x4_gt(wasm_i32x4_splat(8), clamped);
    // 7 - level below 8 is ~(level - 8).
    const v128_t magnitude = wasm_v128_xor(wasm_i32x4_sub(clamped, wasm_i32x4_splat(8)), down);
    const TGreedyBits bits = {wasm_i32x4_gt(magnitude, wasm_i32x4_splat(3)),
                              wasm_i32x4_shr(wasm_i32x4_shl(magnitude, 30), 31),
                              wasm_i32x4_shr(wasm_i32x4_shl(magnitude, 31), 31)};
    return {ClampSample(wasm_i32x4_add(p, Signed(Vpdiff(s, bits), down))),
            ClampIndex(wasm_i32x4_add(x, IndexChange(bits))),
            wasm_v128_andnot(wasm_i32x4_splat(-1), wasm_i32x4_eq(level, clamped))};
}

// MergeKey, lane by lane.
inline v128_t MergeKeys(v128_t predictor, v128_t index) {
    const v128_t shift =
        wasm_i32x4_max(wasm_i32x4_shr(wasm_i32x4_sub(wasm_i32x4_mul(index, wasm_i32x4_splat(141)),
                                                     wasm_i32x4_splat(2755)),
                                      10),
                       wasm_i32x4_splat(0));
    return wasm_v128_or(wasm_i32x4_shl(index, 17),
                        ShiftRight(wasm_i32x4_add(predictor, wasm_i32x4_splat(32768)), shift));
}

// Four states of a block being expanded.
struct TBlock {
    v128_t Target, Predictor, Index, Greedy, Low, High; // Low and High with the top bits flipped
    TStepParts Step;
};

// The code at the greedy level plus `offset` from each state of the block, written at n; the
// admitted ones' numbers appended. Returns the mask of lanes whose error is below High.
__attribute__((always_inline)) inline unsigned TryOffset(const TBlock& b, int offset, std::size_t n,
                                                         const TRawCandidates& raw,
                                                         uint32_t* admitted, std::size_t& count) {
    const TLevelStep next =
        AtLevel(b.Predictor, b.Index, b.Step, wasm_i32x4_add(b.Greedy, wasm_i32x4_splat(offset)));
    const v128_t error =
        wasm_v128_or(Squared(wasm_i32x4_sub(b.Target, next.Predictor)), next.Missing);
    wasm_v128_store(raw.Predictor + n, next.Predictor);
    wasm_v128_store(raw.Index + n, next.Index);
    wasm_v128_store(raw.Error + n, error);
    wasm_v128_store(raw.Key + n, MergeKeys(next.Predictor, next.Index));
    // Unsigned order as signed order, with the top bits flipped.
    const v128_t e = wasm_v128_xor(error, wasm_i32x4_splat(int32_t(0x80000000u)));
    const v128_t below = wasm_i32x4_gt(b.High, e);
    const v128_t in = wasm_v128_andnot(below, wasm_i32x4_gt(b.Low, e));
    const unsigned mask = unsigned(wasm_i32x4_bitmask(in));
    Append(n, mask, admitted, count);
    return unsigned(wasm_i32x4_bitmask(below));
}

// Half a block: four states, set up for TryOffset.
inline TBlock StartHalf(int32_t sample, const int32_t* predictor, const int32_t* stepIndex,
                        const uint32_t* low, const uint32_t* high, std::size_t i,
                        const TRawCandidates& raw) {
    const v128_t flip = wasm_i32x4_splat(int32_t(0x80000000u));
    TBlock b;
    b.Target = wasm_i32x4_splat(sample);
    b.Predictor = wasm_v128_load(predictor + i);
    b.Index = wasm_v128_load(stepIndex + i);
    b.Step = StepParts(b.Index);
    const v128_t diff = wasm_i32x4_sub(b.Target, b.Predictor);
    const TGreedyBits g = GreedyBits(b.Step, wasm_i32x4_abs(diff));
    const v128_t m = wasm_v128_or(wasm_v128_and(g.Four, wasm_i32x4_splat(4)),
                                  wasm_v128_or(wasm_v128_and(g.Two, wasm_i32x4_splat(2)),
                                               wasm_v128_and(g.One, wasm_i32x4_splat(1))));
    b.Greedy = wasm_v128_bitselect(wasm_i32x4_sub(wasm_i32x4_splat(7), m),
                                   wasm_i32x4_add(m, wasm_i32x4_splat(8)),
                                   wasm_i32x4_gt(wasm_i32x4_splat(0), diff));
    wasm_v128_store(raw.Level + i, b.Greedy);
    b.Low = wasm_v128_xor(wasm_v128_load(low + i), flip);
    b.High = wasm_v128_xor(wasm_v128_load(high + i), flip);
    return b;
}

std::size_t Expand(int32_t sample, const int32_t* predictor, const int32_t* stepIndex,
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
inline void AheadStep(v128_t target, v128_t weight, v128_t& p, v128_t& x, v128_t& low,
                      v128_t& high) {
    const TStepParts s = StepParts(x);
    const v128_t diff = wasm_i32x4_sub(target, p);
    const v128_t negative = wasm_i32x4_gt(wasm_i32x4_splat(0), diff);
    const TGreedyBits b = GreedyBits(s, wasm_i32x4_abs(diff));
    p = ClampSample(wasm_i32x4_add(p, Signed(Vpdiff(s, b), negative)));
    x = ClampIndex(wasm_i32x4_add(x, IndexChange(b)));
    const v128_t e2 = Squared(wasm_i32x4_sub(target, p));
    low = wasm_i64x2_add(low, wasm_i64x2_mul(wasm_u64x2_extend_low_u32x4(e2), weight));
    high = wasm_i64x2_add(high, wasm_i64x2_mul(wasm_u64x2_extend_high_u32x4(e2), weight));
}

inline v128_t Least64(v128_t a, v128_t b) {
    return wasm_v128_bitselect(b, a, wasm_i64x2_gt(a, b));
}

// One path of the look ahead: the code at the next sample's level `level` then the greedy
// encoder on the samples after.
struct TPath {
    v128_t Predictor, Index, Low, High;
};

inline TPath FirstStep(const int32_t* ahead, v128_t p, v128_t x, const TStepParts& s,
                       v128_t level) {
    const TLevelStep next = AtLevel(p, x, s, level);
    TPath path;
    path.Predictor = next.Predictor;
    path.Index = next.Index;
    const v128_t e2 = Squared(wasm_i32x4_sub(wasm_i32x4_splat(ahead[0]), path.Predictor));
    const v128_t weight = wasm_i64x2_splat(TSearchKernels::AheadWeight[0]);
    // A level past either end never wins: its sum starts far above any real one.
    const v128_t missing = wasm_v128_and(next.Missing, wasm_i32x4_splat(1 << 30));
    path.Low = wasm_i64x2_add(wasm_i64x2_mul(wasm_u64x2_extend_low_u32x4(e2), weight),
                              wasm_i64x2_shl(wasm_u64x2_extend_low_u32x4(missing), 32));
    path.High = wasm_i64x2_add(wasm_i64x2_mul(wasm_u64x2_extend_high_u32x4(e2), weight),
                               wasm_i64x2_shl(wasm_u64x2_extend_high_u32x4(missing), 32));
    return path;
}

// Rolls the paths on through ahead[1, aheadCount) side by side: each step waits on a gather,
// and independent paths let the processor overlap those waits.
inline void RollOut(const int32_t* ahead, int aheadCount, TPath* const* paths, int count) {
    for (int k = 1; k < aheadCount; ++k) {
        const v128_t target = wasm_i32x4_splat(ahead[k]);
        const v128_t weight = wasm_i64x2_splat(TSearchKernels::AheadWeight[std::size_t(k)]);
        for (int c = 0; c < count; ++c)
            AheadStep(target, weight, paths[c]->Predictor, paths[c]->Index, paths[c]->Low,
                      paths[c]->High);
    }
}

void Rank(const int32_t* ahead, int aheadCount, const int32_t* predictor, const int32_t* stepIndex,
          const uint32_t* origin, const int64_t* cost, int64_t* rank, std::size_t begin,
          std::size_t end) {
    constexpr int Paths = 2 * TSearchKernels::AheadEachSide + 1;
    constexpr int Group = 4; // vectors of candidates ranked together
    for (std::size_t t = begin; t < end; t += 4 * Group) {
        const int vectors = int(std::min<std::size_t>(Group, (end - t + 3) / 4));
        TPath paths[Group][Paths];
        v128_t low[Group] = {};
        v128_t high[Group] = {};
        if (aheadCount > 0) {
            TPath* chains[Group * Paths];
            v128_t p[Group], x[Group], greedy[Group];
            TStepParts s[Group];
            for (int v = 0; v < vectors; ++v) {
                const v128_t n = wasm_v128_load(origin + t + 4 * v);
                p[v] = Gather(predictor, n);
                x[v] = Gather(stepIndex, n);
                const v128_t diff = wasm_i32x4_sub(wasm_i32x4_splat(ahead[0]), p[v]);
                s[v] = StepParts(x[v]);
                const TGreedyBits g = GreedyBits(s[v], wasm_i32x4_abs(diff));
                const v128_t m =
                    wasm_v128_or(wasm_v128_and(g.Four, wasm_i32x4_splat(4)),
                                 wasm_v128_or(wasm_v128_and(g.Two, wasm_i32x4_splat(2)),
                                              wasm_v128_and(g.One, wasm_i32x4_splat(1))));
                greedy[v] = wasm_v128_bitselect(wasm_i32x4_sub(wasm_i32x4_splat(7), m),
                                                wasm_i32x4_add(m, wasm_i32x4_splat(8)),
                                                wasm_i32x4_gt(wasm_i32x4_splat(0), diff));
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
                    paths[v][j] =
                        FirstStep(ahead, p[v], x[v], s[v],
                                  wasm_i32x4_add(greedy[v],
                                                 wasm_i32x4_splat(TSearchKernels::LevelOffset(j))));
                    const v128_t needed = wasm_v128_or(wasm_i64x2_gt(low[v], paths[v][j].Low),
                                                       wasm_i64x2_gt(high[v], paths[v][j].High));
                    going[j] = wasm_v128_any_true(needed);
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
            const v128_t base0 =
                wasm_i64x2_shl(wasm_v128_load(cost + at), TSearchKernels::CostShift);
            const v128_t base1 =
                wasm_i64x2_shl(wasm_v128_load(cost + at + 2), TSearchKernels::CostShift);
            wasm_v128_store(rank + at, wasm_i64x2_add(base0, low[v]));
            wasm_v128_store(rank + at + 2, wasm_i64x2_add(base1, high[v]));
        }
    }
}

constexpr TSearchKernels Wasm128{Expand, Rank};

} // namespace

const TSearchKernels* Wasm128SearchKernels() {
    return &Wasm128;
}

#else

const TSearchKernels* Wasm128SearchKernels() {
    return nullptr;
}

#endif

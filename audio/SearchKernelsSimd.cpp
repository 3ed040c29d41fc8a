// The SIMD form of the search encoder's kernels, written once with Highway. Natively it is compiled
// for each x86 target Highway has (SSSE3, SSE4, AVX2, AVX-512, and its scalar fallback) and the
// best one the processor runs is chosen at run time; the browser's build has WebAssembly SIMD128
// alone, chosen when compiled. The loops follow the portable form lane by lane.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "audio/SearchKernelsSimd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "audio/AdpcmTables.h"
#include "audio/SearchKernels.h"

#include <algorithm>

HWY_BEFORE_NAMESPACE();
namespace searchsimd {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR
// Highway's fallback of one lane (it leaves out its 128-bit emulation under GCC before 12.3) is the
// portable form.

const TSearchKernels* Kernels() {
    static const TSearchKernels kernels{PortableSearchKernels()->Expand,
                                        PortableSearchKernels()->Rank, HWY_SCALAR};
    return &kernels;
}

#else

template <class D> using V = hn::Vec<D>;
template <class D> using M = hn::Mask<D>;

// table[index] lane by lane. Highway 1.0.3 gathers through memory on SIMD128, where the lanes one
// by one in registers are quicker.
template <class D> HWY_INLINE V<D> Gather(D d, const int32_t* table, V<D> index) {
#if HWY_TARGET == HWY_WASM
    static_assert(hn::MaxLanes(D()) == 4);
    V<D> v = hn::Set(d, table[hn::ExtractLane(index, 0)]);
    v = hn::InsertLane(v, 1, table[hn::ExtractLane(index, 1)]);
    v = hn::InsertLane(v, 2, table[hn::ExtractLane(index, 2)]);
    return hn::InsertLane(v, 3, table[hn::ExtractLane(index, 3)]);
#else
    return hn::GatherIndex(d, table, index);
#endif
}

// The step table as this target looks it up: gathered from memory, or where a vector holds 16
// lanes, kept in six registers and picked from by the index's upper bits, which spares every
// greedy step of the look ahead the gather's wait.
template <class D> class TStepTable {
public:
    static constexpr std::size_t N = hn::MaxLanes(D());
    static constexpr bool InRegisters = N >= 16;

    explicit TStepTable(D d) {
        if constexpr (InRegisters) {
            constexpr std::size_t size = ImaStepSizeTable.size();
            for (std::size_t k = 0; k < Parts; ++k)
                FPart[k] = k * N + N <= size ? hn::LoadU(d, ImaStepSizeTable.data() + k * N)
                                             : hn::MaskedLoad(hn::FirstN(d, size - k * N), d,
                                                              ImaStepSizeTable.data() + k * N);
        }
    }

    V<D> Lookup(D d, V<D> index) const {
        if constexpr (InRegisters) {
            const auto low = hn::IndicesFromVec(d, hn::And(index, hn::Set(d, int32_t(N - 1))));
            V<D> step = hn::TableLookupLanes(FPart[0], low);
            for (std::size_t k = 1; k < Parts; ++k)
                step = hn::IfThenElse(hn::Gt(index, hn::Set(d, int32_t(k * N - 1))),
                                      hn::TableLookupLanes(FPart[k], low), step);
            return step;
        } else {
            return Gather(d, ImaStepSizeTable.data(), index);
        }
    }

private:
    static constexpr std::size_t Parts = InRegisters ? (ImaStepSizeTable.size() + N - 1) / N : 1;
    V<D> FPart[Parts];
};

// yes where v is negative, else no. Highway 1.0.3's IfNegativeThenElse takes its argument for a
// whole mask on SSSE3, where a blend looks at every bit.
template <class D> HWY_INLINE V<D> IfNegative(D d, V<D> v, V<D> yes, V<D> no) {
#if HWY_TARGET == HWY_SSSE3
    return hn::IfThenElse(hn::Lt(v, hn::Zero(d)), yes, no);
#else
    (void)d;
    return hn::IfNegativeThenElse(v, yes, no);
#endif
}

template <class D> struct TStepParts { V<D> Step, Half, Quarter, Eighth; };

template <class D> HWY_INLINE TStepParts<D> StepParts(D d, const TStepTable<D>& table, V<D> index) {
    const V<D> step = table.Lookup(d, index);
    return {step, hn::ShiftRight<1>(step), hn::ShiftRight<2>(step), hn::ShiftRight<3>(step)};
}

template <class D> HWY_INLINE V<D> ClampSample(D d, V<D> value) {
    return hn::Min(hn::Max(value, hn::Set(d, -32768)), hn::Set(d, 32767));
}

template <class D> HWY_INLINE V<D> ClampIndex(D d, V<D> value) {
    return hn::Min(hn::Max(value, hn::Zero(d)), hn::Set(d, 88));
}

// -1 for magnitudes 0..3; 2, 4, 6, 8 for 4..7, from the magnitude's bits.
template <class D> HWY_INLINE V<D> IndexChange(D d, M<D> four, M<D> two, M<D> one) {
    const V<D> up = hn::Add(hn::Set(d, 2), hn::Add(hn::IfThenElseZero(two, hn::Set(d, 4)),
                                                   hn::IfThenElseZero(one, hn::Set(d, 2))));
    return hn::IfThenElse(four, up, hn::Set(d, -1));
}

// |e| <= 65535, so e * e fits 32 bits unsigned.
template <class D> HWY_INLINE V<hn::RebindToUnsigned<D>> Squared(D d, V<D> e) {
    const hn::RebindToUnsigned<D> du;
    (void)d;
    return hn::Mul(hn::BitCast(du, e), hn::BitCast(du, e));
}

// The greedy encoder's comparisons for the sample `target`: |diff| + 1, compared once raised,
// with the step and its halves taken off as the 4 and 2 bits are set; `Rest` is what is left.
template <class D> struct TGreedy {
    V<D> Diff, Raised, Rest;
    M<D> Four, Two, One;
};

template <class D> HWY_INLINE TGreedy<D> Greedy(D d, V<D> target, V<D> p, const TStepParts<D>& s) {
    TGreedy<D> g;
    g.Diff = hn::Sub(target, p);
    g.Raised = hn::Add(hn::Abs(g.Diff), hn::Set(d, 1));
    g.Four = hn::Gt(g.Raised, s.Step);
    g.Rest = hn::Sub(g.Raised, hn::IfThenElseZero(g.Four, s.Step));
    g.Two = hn::Gt(g.Rest, s.Half);
    g.Rest = hn::Sub(g.Rest, hn::IfThenElseZero(g.Two, s.Half));
    g.One = hn::Gt(g.Rest, s.Quarter);
    return g;
}

// The greedy code's reconstruction level 0..15 for the sample `target`.
template <class D> HWY_INLINE V<D> GreedyLevel(D d, V<D> target, V<D> p, const TStepParts<D>& s) {
    const TGreedy<D> g = Greedy(d, target, p, s);
    const V<D> m = hn::Or(
        hn::IfThenElseZero(g.Four, hn::Set(d, 4)),
        hn::Or(hn::IfThenElseZero(g.Two, hn::Set(d, 2)), hn::IfThenElseZero(g.One, hn::Set(d, 1))));
    return IfNegative(d, g.Diff, hn::Sub(hn::Set(d, 7), m), hn::Add(m, hn::Set(d, 8)));
}

// The predictor and step index after the code at reconstruction level `level` (0..15, or past
// either end: then as level 15 and marked missing).
template <class D> struct TLevelStep {
    V<D> Predictor, Index;
    M<D> Missing;
};

template <class D>
HWY_INLINE TLevelStep<D> AtLevel(D d, V<D> p, V<D> x, const TStepParts<D>& s, V<D> level) {
    const hn::RebindToUnsigned<D> du;
    // Past either end is above 15 as unsigned.
    const V<D> clamped = hn::BitCast(d, hn::Min(hn::BitCast(du, level), hn::Set(du, 15u)));
    const M<D> down = hn::Lt(clamped, hn::Set(d, 8));
    const V<D> magnitude =
        hn::IfThenElse(down, hn::Sub(hn::Set(d, 7), clamped), hn::Sub(clamped, hn::Set(d, 8)));
    const M<D> four = hn::Gt(magnitude, hn::Set(d, 3));
    const M<D> two = hn::TestBit(magnitude, hn::Set(d, 2));
    const M<D> one = hn::TestBit(magnitude, hn::Set(d, 1));
    const V<D> vpdiff =
        hn::Add(hn::Add(s.Eighth, hn::IfThenElseZero(four, s.Step)),
                hn::Add(hn::IfThenElseZero(two, s.Half), hn::IfThenElseZero(one, s.Quarter)));
    return {ClampSample(d, hn::IfThenElse(down, hn::Sub(p, vpdiff), hn::Add(p, vpdiff))),
            ClampIndex(d, hn::Add(x, IndexChange(d, four, two, one))), hn::Ne(level, clamped)};
}

// value >> shift lane by lane, for values below 2^16 and shifts 0..15.
template <class DU> HWY_INLINE V<DU> ShiftRightSmall(DU du, V<DU> value, V<DU> shift) {
#if HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
    (void)du;
    return hn::Shr(value, shift);
#else
    // No shift by lane, or a slow one: value * 2^(16 - shift), the power made exactly as a float,
    // without its low 16 bits.
    const hn::RebindToSigned<DU> di;
    const hn::RebindToFloat<DU> df;
    const V<decltype(di)> power = hn::ConvertTo(
        di,
        hn::BitCast(df, hn::ShiftLeft<23>(hn::Sub(hn::Set(di, 127 + 16), hn::BitCast(di, shift)))));
    return hn::ShiftRight<16>(hn::Mul(value, hn::BitCast(du, power)));
#endif
}

// MergeKey, lane by lane.
template <class D>
HWY_INLINE V<hn::RebindToUnsigned<D>> MergeKeys(D d, V<D> predictor, V<D> index) {
    const hn::RebindToUnsigned<D> du;
    const V<D> shift =
        hn::Max(hn::ShiftRight<10>(hn::Sub(hn::Mul(index, hn::Set(d, 141)), hn::Set(d, 2755))),
                hn::Zero(d));
    return hn::Or(hn::ShiftLeft<17>(hn::BitCast(du, index)),
                  ShiftRightSmall(du, hn::BitCast(du, hn::Add(predictor, hn::Set(d, 32768))),
                                  hn::BitCast(du, shift)));
}

// Moves the lanes a mask picks to the front of vectors, in order, and stores them whole. Where a
// vector holds 16 lanes the processor compresses itself. With fewer, on x86 the lanes' order comes
// from a table of our own, made once: Highway 1.0.3's tables for AVX2 are rebuilt on the stack at
// every call, which cost more than the rest of the ranking. On SIMD128, where Highway 1.0.3
// shuffles bytes one by one in memory, the lanes are stored one by one.
template <std::size_t N> struct TCompressTable { uint8_t Order[std::size_t{1} << N][N]; };

template <std::size_t N> constexpr TCompressTable<N> MakeCompressTable() {
    TCompressTable<N> table{};
    for (std::size_t mask = 0; mask < (std::size_t{1} << N); ++mask) {
        std::size_t slot = 0;
        for (std::size_t lane = 0; lane < N; ++lane)
            if (mask & (std::size_t{1} << lane))
                table.Order[mask][slot++] = uint8_t(lane);
        for (; slot < N; ++slot)
            table.Order[mask][slot] = 0;
    }
    return table;
}

template <class D> class TPacker {
public:
    static constexpr std::size_t N = hn::MaxLanes(D());
    enum TWay { Native, Table, OneByOne };
#if HWY_TARGET == HWY_WASM
    static constexpr TWay Way = OneByOne;
#else
    static constexpr TWay Way = N >= 16 ? Native : Table;
#endif

    TPacker(D d, M<D> mask) : FMask(mask) {
        if constexpr (Way == OneByOne) {
            static_assert(N == 4);
            // -1 in each lane picked.
            FPicked = hn::VecFromMask(d, mask);
            FCount = std::size_t(-(hn::ExtractLane(FPicked, 0) + hn::ExtractLane(FPicked, 1) +
                                   hn::ExtractLane(FPicked, 2) + hn::ExtractLane(FPicked, 3)));
        } else {
            // The count straight from the mask: the stores after wait on it.
            FCount = hn::CountTrue(d, mask);
        }
        if constexpr (Way == Table) {
            static constexpr TCompressTable<N> Order = MakeCompressTable<N>();
            uint8_t bits[8] = {};
            hn::StoreMaskBits(d, mask, bits);
            const hn::Rebind<uint8_t, D> d8;
            FOrder = hn::IndicesFromVec(d, hn::PromoteTo(d, hn::LoadU(d8, Order.Order[bits[0]])));
        }
    }

    // The picked lanes of `v` at `to`; up to N entries are written.
    void Store(D d, V<D> v, hn::TFromD<D>* to) const {
        if constexpr (Way == Native) {
            hn::CompressStore(v, FMask, d, to);
        } else if constexpr (Way == Table) {
            hn::StoreU(hn::TableLookupLanes(v, FOrder), d, to);
        } else {
            std::size_t k = 0;
            to[k] = hn::ExtractLane(v, 0);
            k -= std::size_t(hn::ExtractLane(FPicked, 0));
            to[k] = hn::ExtractLane(v, 1);
            k -= std::size_t(hn::ExtractLane(FPicked, 1));
            to[k] = hn::ExtractLane(v, 2);
            k -= std::size_t(hn::ExtractLane(FPicked, 2));
            to[k] = hn::ExtractLane(v, 3);
        }
    }
    // How many lanes the mask picks.
    std::size_t Count() const {
        return FCount;
    }

private:
    M<D> FMask;
    V<D> FPicked;
    decltype(hn::IndicesFromVec(D(), hn::Zero(D()))) FOrder;
    std::size_t FCount;
};

// ------------------------------ Expand

// Expand works in blocks of TSearchKernels::Lanes states, a vector or two of them.
using DExpand = hn::CappedTag<int32_t, TSearchKernels::Lanes>;

// Part of a block being expanded: Low and High with their top bits flipped, so that the signed
// order compares them as unsigned.
struct TBlock {
    V<DExpand> Target, Predictor, Index, Greedy, Low, High;
    TStepParts<DExpand> Step;
};

HWY_INLINE TBlock StartBlock(DExpand d, const TStepTable<DExpand>& table, int32_t sample,
                             const int32_t* predictor, const int32_t* stepIndex,
                             const uint32_t* low, const uint32_t* high, std::size_t i,
                             const TRawCandidates& raw) {
    const hn::RebindToUnsigned<DExpand> du;
    const auto flip = hn::Set(du, 0x80000000u);
    TBlock b;
    b.Target = hn::Set(d, sample);
    b.Predictor = hn::LoadU(d, predictor + i);
    b.Index = hn::LoadU(d, stepIndex + i);
    b.Step = StepParts(d, table, b.Index);
    b.Greedy = GreedyLevel(d, b.Target, b.Predictor, b.Step);
    hn::StoreU(b.Greedy, d, raw.Level + i);
    b.Low = hn::BitCast(d, hn::Xor(hn::LoadU(du, low + i), flip));
    b.High = hn::BitCast(d, hn::Xor(hn::LoadU(du, high + i), flip));
    return b;
}

// The code at the greedy level plus `offset` from each state of `b`, written at n; the admitted
// ones' numbers appended. Returns whether any lane's error is below High.
HWY_INLINE bool TryOffset(DExpand d, const TBlock& b, int offset, std::size_t n,
                          const TRawCandidates& raw, uint32_t* admitted, std::size_t& count) {
    const hn::RebindToUnsigned<DExpand> du;
    const TLevelStep<DExpand> next =
        AtLevel(d, b.Predictor, b.Index, b.Step, hn::Add(b.Greedy, hn::Set(d, offset)));
    const auto error = hn::Or(Squared(d, hn::Sub(b.Target, next.Predictor)),
                              hn::BitCast(du, hn::VecFromMask(d, next.Missing)));
    hn::StoreU(next.Predictor, d, raw.Predictor + n);
    hn::StoreU(next.Index, d, raw.Index + n);
    hn::StoreU(error, du, raw.Error + n);
    hn::StoreU(MergeKeys(d, next.Predictor, next.Index), du, raw.Key + n);
    const V<DExpand> e = hn::BitCast(d, hn::Xor(error, hn::Set(du, 0x80000000u)));
    const M<DExpand> below = hn::Lt(e, b.High);
    const M<DExpand> in = hn::AndNot(hn::Lt(e, b.Low), below);
    const TPacker<DExpand> packer(d, in);
    packer.Store(d, hn::Iota(d, int32_t(n)), reinterpret_cast<int32_t*>(admitted + count));
    count += packer.Count();
    return !hn::AllFalse(d, below);
}

std::size_t Expand(int32_t sample, const int32_t* predictor, const int32_t* stepIndex,
                   const uint32_t* low, const uint32_t* high, std::size_t states,
                   const TRawCandidates& raw, uint32_t* admitted) {
    const DExpand d;
    constexpr std::size_t N = hn::MaxLanes(d);
    constexpr std::size_t Parts = TSearchKernels::Lanes / N;
    static_assert(TSearchKernels::Lanes % N == 0);
    const TStepTable<DExpand> table(d);
    std::size_t count = 0;
    for (std::size_t i = 0; i < states; i += TSearchKernels::Lanes) {
        TBlock b[Parts];
        for (std::size_t v = 0; v < Parts; ++v) {
            b[v] = StartBlock(d, table, sample, predictor, stepIndex, low, high, i + v * N, raw);
        }
        for (std::size_t v = 0; v < Parts; ++v)
            TryOffset(d, b[v], 0, i + v * N, raw, admitted, count);
        // Each side goes one level further out only while some state of the block admits.
        bool up = true;
        bool down = true;
        for (int o = 1; o < TSearchKernels::Offsets; ++o) {
            bool& side = o % 2 ? up : down;
            if (!side)
                continue;
            const std::size_t n = std::size_t(o) * raw.Stride + i;
            bool any = false;
            for (std::size_t v = 0; v < Parts; ++v)
                any |= TryOffset(d, b[v], TSearchKernels::LevelOffset(o), n + v * N, raw, admitted,
                                 count);
            side = any;
        }
    }
    return count;
}

// ------------------------------ Rank

using DRank = hn::ScalableTag<int32_t>;
using DRankU = hn::RebindToUnsigned<DRank>;
using DSum = hn::RepartitionToWide<DRankU>;

// One path of the look ahead after its first code: the state and the weighted error so far of
// the even and the odd lanes.
struct TPath {
    V<DRank> Predictor, Index;
    V<DSum> Even, Odd;
};

// The weighted squared errors e2 * weight of the even and the odd lanes.
HWY_INLINE void Weighted(V<DRankU> e2, V<DRankU> weight, V<DSum>& even, V<DSum>& odd) {
    const DRankU du;
    const DSum d64;
    even = hn::MulEven(e2, weight);
    odd = hn::MulEven(hn::BitCast(du, hn::ShiftRight<32>(hn::BitCast(d64, e2))), weight);
}

HWY_INLINE void StartPath(TPath& path, V<DRank> predictor, V<DRank> index, V<DRankU> e2,
                          V<DRankU> weight) {
    path.Predictor = predictor;
    path.Index = index;
    Weighted(e2, weight, path.Even, path.Odd);
}

// One greedy step of the look ahead: the state moves on and the weighted squared error is added
// to the path's sums. The 4 and 2 bits' share of vpdiff is what they took from |diff| + 1.
HWY_INLINE void AheadStep(const TStepTable<DRank>& table, V<DRank> target, V<DRankU> weight,
                          TPath& path) {
    const DRank d;
    const TStepParts<DRank> s = StepParts(d, table, path.Index);
    const TGreedy<DRank> g = Greedy(d, target, path.Predictor, s);
    const V<DRank> vpdiff =
        hn::Add(hn::Add(s.Eighth, hn::Sub(g.Raised, g.Rest)), hn::IfThenElseZero(g.One, s.Quarter));
    path.Predictor = ClampSample(
        d, IfNegative(d, g.Diff, hn::Sub(path.Predictor, vpdiff), hn::Add(path.Predictor, vpdiff)));
    path.Index = ClampIndex(d, hn::Add(path.Index, IndexChange(d, g.Four, g.Two, g.One)));
    V<DSum> even, odd;
    Weighted(Squared(d, hn::Sub(target, path.Predictor)), weight, even, odd);
    path.Even = hn::Add(path.Even, even);
    path.Odd = hn::Add(path.Odd, odd);
}

// Rolls the paths on through ahead[1, aheadCount) side by side: each step waits on its step
// sizes, and independent paths let the processor overlap those waits.
HWY_INLINE void RollOut(const TStepTable<DRank>& table, const int32_t* ahead, int aheadCount,
                        TPath* paths, std::size_t count) {
    const DRank d;
    const DRankU du;
    for (int k = 1; k < aheadCount; ++k) {
        const V<DRank> target = hn::Set(d, ahead[k]);
        const V<DRankU> weight = hn::Set(du, TSearchKernels::AheadWeight[std::size_t(k)]);
        for (std::size_t c = 0; c < count; ++c)
            AheadStep(table, target, weight, paths[c]);
    }
}

// A path's sums stored in lane order.
HWY_INLINE void StoreSums(uint64_t* to, const TPath& path) {
    const DSum d64;
    constexpr std::size_t N64 = hn::MaxLanes(d64);
    // In each 128-bit block: lanes 0, 1 of the block's four, and lanes 2, 3.
    const V<DSum> a = hn::InterleaveLower(d64, path.Even, path.Odd);
    const V<DSum> b = hn::InterleaveUpper(d64, path.Even, path.Odd);
    if constexpr (N64 == 2) {
        hn::Store(a, d64, to);
        hn::Store(b, d64, to + 2);
    } else {
        V<DSum> first = hn::ConcatLowerLower(d64, b, a);
        V<DSum> second = hn::ConcatUpperUpper(d64, b, a);
        if constexpr (N64 == 8) {
            // Blocks a0 a1 b0 b1 to a0 b0 a1 b1.
            alignas(64) static constexpr uint64_t Order[8] = {0, 1, 4, 5, 2, 3, 6, 7};
            const auto order = hn::SetTableIndices(d64, Order);
            first = hn::TableLookupLanes(first, order);
            second = hn::TableLookupLanes(second, order);
        }
        static_assert(N64 <= 8);
        hn::Store(first, d64, to);
        hn::Store(second, d64, to + N64);
    }
}

// The first `count` entries at p, 0 past them. A vector of up to Lanes entries may read past them;
// a wider one reads no further (Highway's masked loads take unaligned addresses only there).
template <class D> HWY_INLINE V<D> LoadFirst(D d, const hn::TFromD<D>* p, std::size_t count) {
    if (count >= hn::MaxLanes(d))
        return hn::LoadU(d, p);
    if constexpr (hn::MaxLanes(d) <= TSearchKernels::Lanes)
        return hn::IfThenElseZero(hn::FirstN(d, count), hn::LoadU(d, p));
    else
        return hn::MaskedLoad(hn::FirstN(d, count), d, p);
}

constexpr std::size_t RankLanes = hn::MaxLanes(DRank());
// Vectors of candidates ranked together: their greedy paths roll side by side.
constexpr std::size_t Group = 128 / RankLanes;
// Paths other than the greedy level's that one group may need: AheadEachSide each side.
constexpr std::size_t OtherPaths = 2 * TSearchKernels::AheadEachSide * RankLanes * Group;

void Rank(const int32_t* ahead, int aheadCount, const int32_t* predictor, const int32_t* stepIndex,
          const uint32_t* origin, const int64_t* cost, int64_t* rank, std::size_t begin,
          std::size_t end) {
    const DRank d;
    const DRankU du;
    const DSum d64;
    const hn::RebindToSigned<DSum> di64;
    constexpr std::size_t N = RankLanes;
    constexpr std::size_t N64 = N / 2;
    const TStepTable<DRank> table(d);
    const V<DRankU> weight0 = hn::Set(du, TSearchKernels::AheadWeight[0]);
    for (std::size_t t = begin; t < end; t += N * Group) {
        const std::size_t vectors = std::min(Group, (end - t + N - 1) / N);
        alignas(64) uint64_t least[N * Group];
        if (aheadCount == 0) {
            std::fill(least, least + N * vectors, uint64_t{0});
        } else {
            const V<DRank> target = hn::Set(d, ahead[0]);
            V<DRank> p[Group], x[Group], greedy[Group];
            TStepParts<DRank> s[Group];
            TPath paths[Group];
            for (std::size_t v = 0; v < vectors; ++v) {
                // Lanes past the last candidate take candidate 0's origin, which exists.
                const std::size_t left = end - t - N * v;
                const V<DRankU> n = LoadFirst(du, origin + t + N * v, left);
                p[v] = Gather(d, predictor, hn::BitCast(d, n));
                x[v] = Gather(d, stepIndex, hn::BitCast(d, n));
                s[v] = StepParts(d, table, x[v]);
                greedy[v] = GreedyLevel(d, target, p[v], s[v]);
                const TLevelStep<DRank> next = AtLevel(d, p[v], x[v], s[v], greedy[v]);
                StartPath(paths[v], next.Predictor, next.Index,
                          Squared(d, hn::Sub(target, next.Predictor)), weight0);
            }
            // Every greedy level's path first: its sum bounds the least.
            RollOut(table, ahead, aheadCount, paths, vectors);
            for (std::size_t v = 0; v < vectors; ++v)
                StoreSums(least + N * v, paths[v]);
            // Another level goes on only in the lanes where its first error alone is below the
            // greedy path's sum (elsewhere it cannot lower the least); those lanes are packed
            // together, so the paths that go on fill whole vectors. Every level is tried: a
            // branch on whether any lane goes on would be taken at random.
            alignas(64) int32_t otherPredictor[OtherPaths + N];
            alignas(64) int32_t otherIndex[OtherPaths + N];
            alignas(64) int32_t otherError[OtherPaths + N];
            alignas(64) int32_t otherSlot[OtherPaths + N];
            std::size_t others = 0;
            for (std::size_t v = 0; v < vectors; ++v) {
                for (int j = 1; j <= 2 * TSearchKernels::AheadEachSide; ++j) {
                    const TLevelStep<DRank> next =
                        AtLevel(d, p[v], x[v], s[v],
                                hn::Add(greedy[v], hn::Set(d, TSearchKernels::LevelOffset(j))));
                    const V<DRankU> e2 = Squared(d, hn::Sub(target, next.Predictor));
                    V<DSum> even, odd;
                    Weighted(e2, weight0, even, odd);
                    // The sums stay below 2^63: signed comparisons will do.
                    const auto belowEven = hn::VecFromMask(
                        di64, hn::Lt(hn::BitCast(di64, even), hn::BitCast(di64, paths[v].Even)));
                    const auto belowOdd = hn::VecFromMask(
                        di64, hn::Lt(hn::BitCast(di64, odd), hn::BitCast(di64, paths[v].Odd)));
                    const M<DRank> below = hn::MaskFromVec(
                        hn::OddEven(hn::BitCast(d, belowOdd), hn::BitCast(d, belowEven)));
                    // A level past either end never goes on.
                    const TPacker<DRank> packer(d, hn::AndNot(next.Missing, below));
                    packer.Store(d, next.Predictor, otherPredictor + others);
                    packer.Store(d, next.Index, otherIndex + others);
                    packer.Store(d, hn::BitCast(d, e2), otherError + others);
                    packer.Store(d, hn::Iota(d, int32_t(N * v)), otherSlot + others);
                    others += packer.Count();
                }
            }
            // The lanes past the last path hold a state the step table has.
            hn::StoreU(hn::Zero(d), d, otherIndex + others);
            hn::StoreU(hn::Zero(d), d, otherPredictor + others);
            hn::StoreU(hn::Zero(d), d, otherError + others);
            TPath more[OtherPaths / N + 1];
            const std::size_t moreVectors = (others + N - 1) / N;
            for (std::size_t c = 0; c < moreVectors; ++c)
                StartPath(more[c], hn::Load(d, otherPredictor + N * c),
                          hn::Load(d, otherIndex + N * c),
                          hn::BitCast(du, hn::Load(d, otherError + N * c)), weight0);
            RollOut(table, ahead, aheadCount, more, moreVectors);
            for (std::size_t c = 0; c < moreVectors; ++c) {
                alignas(64) uint64_t sum[N];
                StoreSums(sum, more[c]);
                const std::size_t lanes = std::min(N, others - N * c);
                for (std::size_t i = 0; i < lanes; ++i) {
                    uint64_t& to = least[std::size_t(otherSlot[N * c + i])];
                    to = std::min(to, sum[i]);
                }
            }
        }
        for (std::size_t v = 0; v < vectors; ++v) {
            for (std::size_t half = 0; half < N; half += N64) {
                const std::size_t at = t + N * v + half;
                if (at >= end)
                    break;
                // Half a vector is within the Lanes past `end` that may be read and written.
                static_assert(N64 <= TSearchKernels::Lanes);
                const V<DSum> base = hn::LoadU(d64, reinterpret_cast<const uint64_t*>(cost + at));
                hn::StoreU(hn::Add(hn::ShiftLeft<TSearchKernels::CostShift>(base),
                                   hn::Load(d64, least + N * v + half)),
                           d64, reinterpret_cast<uint64_t*>(rank + at));
            }
        }
    }
}

const TSearchKernels* Kernels() {
    static constexpr TSearchKernels kernels{Expand, Rank, HWY_TARGET};
    return &kernels;
}

#endif // HWY_TARGET == HWY_SCALAR

} // namespace HWY_NAMESPACE
} // namespace searchsimd
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace searchsimd {
HWY_EXPORT(Kernels);
} // namespace searchsimd

#if HWY_ARCH_WASM
// The browser's build has one target, known when compiled, and no Highway library to ask the
// processor.

const TSearchKernels* SimdSearchKernels() {
    return searchsimd::HWY_STATIC_DISPATCH(Kernels)();
}

std::vector<int64_t> SimdSearchTargets() {
    return {HWY_STATIC_TARGET};
}

void ForceSimdSearchTarget(int64_t) {}

#else

const TSearchKernels* SimdSearchKernels() {
    return HWY_DYNAMIC_DISPATCH(searchsimd::Kernels)();
}

std::vector<int64_t> SimdSearchTargets() {
    return hwy::SupportedAndGeneratedTargets();
}

void ForceSimdSearchTarget(int64_t target) {
    hwy::SetSupportedTargetsForTest(target);
}

#endif

#endif // HWY_ONCE

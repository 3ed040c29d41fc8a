#include "audio/SearchEncoder.h"

#include "audio/AdpcmTables.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>

namespace {

using TKernels = TSearchKernels;

// The 16 reconstruction levels of a state in rising order: codes 15..8, then 0..7.
constexpr uint8_t CodeAtLevel(int level) {
    return static_cast<uint8_t>(level < 8 ? 8 | (7 - level) : level - 8);
}

// (value, candidate number) as one integer that sorts as the pair does. Values are never negative;
// those past 2^51, far beyond any rank met, would count as equal.
constexpr int KeyNumberBits = 12;
static_assert(TSearchEncoder::MaxBeamWidth * TKernels::Offsets <= (1 << KeyNumberBits),
              "candidate numbers must fit their bits in an order key");
inline uint64_t OrderKey(int64_t value, std::size_t number) {
    const uint64_t most = (uint64_t{1} << (63 - KeyNumberBits)) - 1;
    return (std::min(uint64_t(value), most) << KeyNumberBits) | number;
}

constexpr int64_t Unbounded = std::numeric_limits<int64_t>::max();

// The upper end of the errors admitted from a state of error `cost` so far under a rank bound,
// given as room = bound >> CostShift: (cost + e^2) << CostShift <= bound exactly when e^2 < the
// result.
inline uint32_t AdmitBelow(int64_t room, int64_t cost) {
    return uint32_t(std::clamp<int64_t>(room - cost + 1, 0, TKernels::AdmitAll));
}

// The merge's slots: stamp, key and candidate number side by side in 64 bits.
constexpr int SlotNumberBits = 12;
constexpr int SlotKeyBits = 24;
constexpr uint32_t SlotStampEnd = uint32_t{1} << (64 - SlotKeyBits - SlotNumberBits);
static_assert(TSearchEncoder::MaxBeamWidth * TKernels::Offsets <= (1 << SlotNumberBits) &&
                  (88u << 17 | 0xFFFFu) < (1u << SlotKeyBits),
              "candidate numbers and keys must fit their bits in a slot");

// Whether a slot holds another key of this stamp, in one comparison: two would let the compiler
// branch on whether the keys are equal, which is at random.
inline bool Collides(uint64_t slot, uint64_t stampedKey) {
    return ((slot >> SlotNumberBits) ^ stampedKey) - 1 < (uint64_t{1} << SlotKeyBits) - 1;
}

std::size_t PaddedToLanes(std::size_t count) {
    return (count + TKernels::Lanes - 1) / TKernels::Lanes * TKernels::Lanes;
}

// The k-th least (from 1) of n distinct keys, using two scratch arrays of n entries: each round
// splits the keys about the median of three of them into those below and the rest, writing every
// key to both ends so that no branch depends on a key.
uint64_t KthLeast(const uint64_t* keys, uint64_t* to, uint64_t* other, std::size_t n,
                  std::size_t k) {
    while (n > 8) {
        const uint64_t a = keys[0];
        const uint64_t b = keys[n / 2];
        const uint64_t c = keys[n - 1];
        const uint64_t pivot = std::max(std::min(a, b), std::min(std::max(a, b), c));
        std::size_t low = 0;
        std::size_t high = n - 1;
        for (std::size_t i = 0; i < n; ++i) {
            const uint64_t key = keys[i];
            const bool below = key < pivot;
            to[low] = key;
            to[high] = key;
            low += below;
            high -= !below;
        }
        // The median has a key below it and one above: both parts are smaller than n.
        if (k > low) {
            keys = to + low;
            k -= low;
            n -= low;
        } else {
            keys = to;
            n = low;
        }
        std::swap(to, other);
    }
    // The one with k - 1 keys below it, counted without a branch.
    uint64_t kth = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t below = 0;
        for (std::size_t j = 0; j < n; ++j)
            below += keys[j] < keys[i];
        kth = below == k - 1 ? keys[i] : kth;
    }
    return kth;
}

// The level offset of each raw candidate's offset number, as TKernels::LevelOffset.
constexpr std::array<int, TKernels::Offsets> LevelOffsets = [] {
    std::array<int, TKernels::Offsets> offsets{};
    for (int o = 0; o < TKernels::Offsets; ++o)
        offsets[std::size_t(o)] = TKernels::LevelOffset(o);
    return offsets;
}();

} // namespace

TSearchEncoder::TSearchEncoder(int beamWidth, TSearchKernel kernel)
    : FBeamWidth(std::clamp(beamWidth, 1, MaxBeamWidth)), FKernelUsed(ResolveSearchKernel(kernel)),
      FKernels(FindSearchKernels(FKernelUsed)) {
    const std::size_t width = std::size_t(FBeamWidth);
    const std::size_t states = PaddedToLanes(width);
    FStride = 1;
    while (FStride < states)
        FStride *= 2;
    const std::size_t raw = TKernels::Offsets * FStride;
    // The kernels may write a vector's worth past the last candidate, the merge one entry.
    const std::size_t candidates = PaddedToLanes(TKernels::Offsets * width) + TKernels::Lanes + 1;
    // The beam has one place past its widest for the writes of candidates not kept.
    FPredictor.assign(PaddedToLanes(width + 1), 0);
    FStepIndex.assign(PaddedToLanes(width + 1), 0);
    FCost.assign(PaddedToLanes(width + 1), 0);
    FLevel.assign(states, 0);
    FRawPredictor.assign(raw, 0);
    FRawIndex.assign(raw, 0);
    FRawError.assign(raw, 0);
    FRawKey.assign(raw, 0);
    FLow.assign(states, 0);
    FHigh.assign(states, 0);
    FAdmitted.assign(raw + TKernels::Lanes, 0);
    FCandOrigin.assign(candidates, 0);
    FCandCost.assign(candidates, 0);
    FCandRank.assign(candidates, 0);
    FKeys.assign(candidates, 0);
    FScratchKeys.assign(2 * candidates, 0);
    FHashBits = 6;
    while ((std::size_t{1} << FHashBits) < 2 * TKernels::Offsets * width)
        ++FHashBits;
    FSlots.assign(std::size_t{1} << FHashBits, 0);
    FSlotCost.assign(std::size_t{1} << FHashBits, 0);
    FHistory.assign(std::size_t(HistoryRows) * (width + 1), TLink{});
    FTrace.assign(HistoryRows, 0);
    FAncestor.assign(width, 0);
    Reset();
}

void TSearchEncoder::Reset() {
    FStateCount = 1;
    FPredictor[0] = 0;
    FStepIndex[0] = 0;
    FCost[0] = 0;
    FLastBound = -1;
    FBestSlot = 0;
    FTime = 0;
    FDecided = 0;
    FPendingBegin = 0;
    FPendingEnd = 0;
}

std::size_t TSearchEncoder::StorageBytes() const {
    return (FPredictor.capacity() + FStepIndex.capacity() + FLevel.capacity() +
            FRawPredictor.capacity() + FRawIndex.capacity()) *
               sizeof(int32_t) +
           (FRawError.capacity() + FRawKey.capacity() + FLow.capacity() + FHigh.capacity() +
            FAdmitted.capacity() + FCandOrigin.capacity()) *
               sizeof(uint32_t) +
           (FCost.capacity() + FCandCost.capacity() + FCandRank.capacity() + FSlotCost.capacity()) *
               sizeof(int64_t) +
           (FTrace.capacity() + FAncestor.capacity()) * sizeof(uint16_t) +
           (FKeys.capacity() + FScratchKeys.capacity() + FSlots.capacity()) * sizeof(uint64_t) +
           FHistory.capacity() * sizeof(TLink) + sizeof(*this);
}

void TSearchEncoder::Encode(const int16_t* samples, std::size_t count, std::vector<uint8_t>& codes,
                            std::vector<int16_t>* played) {
    for (std::size_t i = 0; i < count; ++i) {
        // The pending samples move back to the front only when the buffer's end is reached.
        if (FPendingEnd == PendingCapacity) {
            std::copy(FPending + FPendingBegin, FPending + FPendingEnd, FPending);
            FPendingEnd -= FPendingBegin;
            FPendingBegin = 0;
        }
        FPending[FPendingEnd++] = samples[i];
        if (FPendingEnd - FPendingBegin <= Lookahead)
            continue;
        Step(FPending[FPendingBegin], FPending + FPendingBegin + 1, Lookahead);
        ++FPendingBegin;
        if (FTime - FDecided == HistoryRows)
            Decide(EmitBlock, codes, played);
    }
}

void TSearchEncoder::Finish(std::vector<uint8_t>& codes, std::vector<int16_t>* played) {
    for (int i = FPendingBegin; i < FPendingEnd; ++i) {
        Step(FPending[i], FPending + i + 1, FPendingEnd - i - 1);
        if (FTime - FDecided == HistoryRows)
            Decide(EmitBlock, codes, played);
    }
    // The last step had nothing ahead: its ranking is the error alone.
    Decide(std::size_t(FTime - FDecided), codes, played);
    Reset();
}

void TSearchEncoder::Step(int32_t sample, const int32_t* ahead, int aheadCount) {
    if (++FEpoch == SlotStampEnd) { // the stamps wrap: clear them so none looks current
        std::fill(FSlots.begin(), FSlots.end(), 0);
        FEpoch = 1;
    }
    const std::size_t states = PaddedToLanes(FStateCount);
    const TRawCandidates raw{FStride,          FLevel.data(),    FRawPredictor.data(),
                             FRawIndex.data(), FRawError.data(), FRawKey.data()};

    // Candidates are admitted by error so far, a lower bound of their rank: those that pass are
    // merged and ranked, and once the beam's width of them rank within the bound, no other can
    // enter the beam. A bound that proves too tight is widened and only the newly admitted
    // candidates are merged and ranked; they never displace an earlier merge's survivor, whose
    // error is lower.
    int64_t bound = FLastBound < 0 ? Unbounded : FLastBound + (FLastBound >> 2);
    std::fill(FLow.begin(), FLow.begin() + std::ptrdiff_t(states), 0u);
    std::size_t count = 0;
    for (int widened = 0;; ++widened) {
        const int64_t room = bound >> TKernels::CostShift;
        for (std::size_t i = 0; i < states; ++i)
            FHigh[i] = i < FStateCount ? AdmitBelow(room, FCost[i]) : 0;
        const std::size_t admitted =
            FKernels->Expand(sample, FPredictor.data(), FStepIndex.data(), FLow.data(),
                             FHigh.data(), states, raw, FAdmitted.data());
        const std::size_t ranked = count;
        count = Merge(admitted, count);
        FKernels->Rank(ahead, aheadCount, FRawPredictor.data(), FRawIndex.data(),
                       FCandOrigin.data(), FCandCost.data(), FCandRank.data(), ranked, count);
        if (bound == Unbounded)
            break;
        std::size_t within = 0;
        const int64_t* rank = FCandRank.data();
        for (std::size_t t = 0; t < count; ++t)
            within += rank[t] <= bound;
        if (within >= std::size_t(FBeamWidth))
            break;
        std::copy(FHigh.begin(), FHigh.begin() + std::ptrdiff_t(states), FLow.begin());
        bound = widened < 2 ? bound + (bound >> 1) + (int64_t{1} << 16) : Unbounded;
    }
    FStateCount = Select(count, bound);
    ++FTime;
}

// Merges the admitted raw candidates into the candidates [0, count): one a bucket, the one of
// least error (the earlier on a tie). Returns the new count.
std::size_t TSearchEncoder::Merge(std::size_t admitted, std::size_t count) {
    // Local copies: stores through the arrays may not be assumed apart from the members.
    const uint32_t* numbers = FAdmitted.data();
    const uint32_t* end = numbers + admitted;
    const uint32_t* rawKey = FRawKey.data();
    const uint32_t* rawError = FRawError.data();
    const int64_t* stateCost = FCost.data();
    uint32_t* origin = FCandOrigin.data();
    int64_t* cost = FCandCost.data();
    uint64_t* slots = FSlots.data();
    int64_t* slotCost = FSlotCost.data();
    const uint64_t stamp = uint64_t(FEpoch) << SlotKeyBits;
    const uint32_t hashShift = 32 - FHashBits;
    const uint32_t hashMask = (uint32_t{1} << FHashBits) - 1;
    const std::size_t stateMask = FStride - 1;
    constexpr uint64_t numberMask = (uint64_t{1} << SlotNumberBits) - 1;
    for (; numbers != end; ++numbers) {
        const uint32_t n = *numbers;
        const uint32_t key = rawKey[n];
        const uint64_t stampedKey = stamp | key;
        const int64_t c = stateCost[n & stateMask] + rawError[n];
        uint32_t slot = (key * 0x9E3779B1u) >> hashShift;
        // Half the candidates merge, at random: the outcome goes into arithmetic on masks, not
        // branches; only two keys in one slot (rare) take the loop again.
        uint64_t found = slots[slot];
        while (Collides(found, stampedKey)) {
            slot = (slot + 1) & hashMask;
            found = slots[slot];
        }
        // A slot of another stamp is free: the candidate takes the next number. One that loses
        // to the slot's candidate is written past the last, where the next one overwrites it.
        // Masks, not conditional moves: the compiler turns those into branches.
        // The slot keeps its candidate's error too: read where the slot is, it waits on no store
        // whose place is still being worked out.
        const std::size_t fresh = (found >> SlotNumberBits) != stampedKey;
        const std::size_t old = found & numberMask;
        const std::size_t t = old + ((count - old) & (0 - fresh));
        const int64_t held = slotCost[slot];
        const std::size_t better = fresh | std::size_t(c < held);
        slots[slot] = (stampedKey << SlotNumberBits) | t;
        slotCost[slot] = held + ((c - held) & (0 - int64_t(better)));
        const std::size_t into = count + ((t - count) & (0 - better));
        count += fresh;
        origin[into] = n;
        cost[into] = c;
    }
    return count;
}

// Makes the beam of the BeamWidth candidates of least (rank, number) among those within the
// bound, in candidate order, and records their step. Returns how many.
std::size_t TSearchEncoder::Select(std::size_t count, int64_t bound) {
    const int64_t* rank = FCandRank.data();
    uint64_t* keys = FKeys.data();
    std::size_t within = 0;
    for (std::size_t t = 0; t < count; ++t) {
        keys[within] = OrderKey(rank[t], t);
        within += rank[t] <= bound;
    }
    uint64_t best = std::numeric_limits<uint64_t>::max();
    uint64_t last = 0;
    for (std::size_t i = 0; i < within; ++i) {
        best = std::min(best, keys[i]);
        last = std::max(last, keys[i]);
    }
    const std::size_t width = std::size_t(FBeamWidth);
    if (within > width)
        last = KthLeast(keys, FScratchKeys.data(), FScratchKeys.data() + within, within, width);

    // The kept candidates' numbers in order (the keys are): a third of those within fall out,
    // at random, so each is written in the next place and that place is taken only when kept.
    uint64_t* keptKeys = FScratchKeys.data();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < within; ++i) {
        keptKeys[kept] = keys[i];
        kept += keys[i] <= last;
    }

    const uint32_t* origin = FCandOrigin.data();
    const int64_t* cost = FCandCost.data();
    const int32_t* rawPredictor = FRawPredictor.data();
    const int32_t* rawIndex = FRawIndex.data();
    const int32_t* level = FLevel.data();
    int32_t* predictorOut = FPredictor.data();
    int32_t* indexOut = FStepIndex.data();
    int64_t* costOut = FCost.data();
    TLink* row = Row(FTime);
    const std::size_t stateMask = FStride - 1;
    const int strideShift = std::countr_zero(FStride);
    std::size_t bestSlot = 0;
    int64_t lowest = std::numeric_limits<int64_t>::max();
    for (std::size_t k = 0; k < kept; ++k) {
        bestSlot = keptKeys[k] == best ? k : bestSlot;
        const std::size_t t = keptKeys[k] & ((uint64_t{1} << KeyNumberBits) - 1);
        const uint32_t n = origin[t];
        const std::size_t parent = n & stateMask;
        predictorOut[k] = rawPredictor[n];
        indexOut[k] = rawIndex[n];
        costOut[k] = cost[t];
        lowest = std::min(lowest, cost[t]);
        row[k] =
            TLink{uint16_t(parent), CodeAtLevel(level[parent] + LevelOffsets[n >> strideShift]),
                  static_cast<int16_t>(rawPredictor[n])};
    }
    // Only differences of cost matter: keeping them near zero rules out overflow on any length.
    for (std::size_t k = 0; k < kept; ++k)
        costOut[k] -= lowest;
    FBestSlot = bestSlot;
    FLastBound =
        kept == width ? int64_t(last >> KeyNumberBits) - (lowest << TKernels::CostShift) : -1;
    return kept;
}

void TSearchEncoder::Decide(std::size_t count, std::vector<uint8_t>& codes,
                            std::vector<int16_t>* played) {
    if (count == 0)
        return;
    std::size_t best = FBestSlot;
    if (count == FTime - FDecided) {
        // Everything is decided: the lowest error wins, with nothing ahead left to weigh.
        for (std::size_t k = 0; k < FStateCount; ++k)
            if (FCost[k] < FCost[best])
                best = k;
    }
    const std::size_t open = std::size_t(FTime - FDecided);
    std::size_t slot = best;
    for (std::size_t n = open; n-- > 0;) {
        FTrace[n] = uint16_t(slot);
        slot = Row(FDecided + n)[slot].Parent;
    }
    for (std::size_t n = 0; n < count; ++n) {
        const TLink& link = Row(FDecided + n)[FTrace[n]];
        codes.push_back(link.Code);
        if (played)
            played->push_back(link.Played);
    }
    FDecided += count;
    if (FDecided < FTime)
        DropDivergedStates(FTrace[count - 1]);
}

// Keeps only the states whose path runs through the last decided step's chosen state: the others
// assume codes that were not sent.
void TSearchEncoder::DropDivergedStates(std::size_t decidedSlot) {
    for (std::size_t k = 0; k < FStateCount; ++k)
        FAncestor[k] = uint16_t(k);
    for (uint64_t t = FTime - 1; t >= FDecided; --t) {
        const TLink* row = Row(t);
        for (std::size_t k = 0; k < FStateCount; ++k)
            FAncestor[k] = row[FAncestor[k]].Parent;
    }
    TLink* row = Row(FTime - 1);
    std::size_t kept = 0;
    for (std::size_t k = 0; k < FStateCount; ++k) {
        if (FAncestor[k] != decidedSlot)
            continue;
        if (k == FBestSlot)
            FBestSlot = kept;
        FPredictor[kept] = FPredictor[k];
        FStepIndex[kept] = FStepIndex[k];
        FCost[kept] = FCost[k];
        row[kept] = row[k];
        ++kept;
    }
    FStateCount = kept;
}

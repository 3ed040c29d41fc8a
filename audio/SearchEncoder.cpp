#include "audio/SearchEncoder.h"

#include "audio/AdpcmTables.h"

#include <algorithm>
#include <limits>

namespace {

// Rank = CostWeight * error so far + the greedy errors of the next samples weighted 1/2, then
// 3/4 of the one before each: the weights scaled by 128 keep them integers.
constexpr int64_t CostWeight = 128;
constexpr int64_t AheadWeight[4] = {64, 48, 36, 27};

// Reconstruction levels tried on each side of the greedy code's level.
constexpr int LevelsEachSide = 2;
static_assert(TSearchEncoder::MaxBeamWidth * (2 * LevelsEachSide + 1) < 4096,
              "candidate numbers must fit their bits in an order key");

constexpr int32_t ClampSample(int32_t value) {
    return value < -32768 ? -32768 : value > 32767 ? 32767 : value;
}

// Bucket widths as powers of two, about step/32, so that a shift forms the bucket.
std::array<uint8_t, 89> MakeBucketShifts() {
    std::array<uint8_t, 89> shifts{};
    for (std::size_t i = 0; i < shifts.size(); ++i) {
        int shift = 0;
        while ((ImaStepSizeTable[i] >> (shift + 1)) >= 32)
            ++shift;
        shifts[i] = static_cast<uint8_t>(shift);
    }
    return shifts;
}
const std::array<uint8_t, 89> BucketShift = MakeBucketShifts();

// The greedy code's magnitude for a difference of `magnitude` at this step index: the count of
// thresholds 1..7 it reaches, found by halving as the thresholds rise with the magnitude.
inline int32_t GreedyMagnitude(const ImaEncodeRow& row, int32_t magnitude) {
    int32_t code = (magnitude >= row.Threshold[4]) << 2;
    code |= (magnitude >= row.Threshold[std::size_t(code | 2)]) << 1;
    code |= magnitude >= row.Threshold[std::size_t(code | 1)];
    return code;
}

// One greedy encoder step from (predictor, index); returns its squared error.
inline int64_t GreedyStep(int32_t& predictor, int32_t& index, int32_t sample) {
    const ImaEncodeRow& row = ImaEncodeTable[static_cast<uint32_t>(index)];
    const int32_t diff = sample - predictor;
    const int32_t sign = diff >> 31;
    const int32_t code = GreedyMagnitude(row, (diff ^ sign) - sign);
    const int32_t vpdiff = row.Increment[0] + row.Threshold[std::size_t(code)];
    predictor = ClampSample(predictor + ((vpdiff ^ sign) - sign));
    index = row.NextIndex[static_cast<uint32_t>(code)];
    const int64_t error = sample - predictor;
    return error * error;
}

// (value, candidate number) as one integer that sorts as the pair does. Values are never negative;
// those past 2^51, far beyond any error sum met, would count as equal.
constexpr int KeyNumberBits = 12;
constexpr uint64_t KeyNumberMask = (uint64_t{1} << KeyNumberBits) - 1;
inline uint64_t OrderKey(int64_t value, uint32_t number) {
    const uint64_t most = (uint64_t{1} << (63 - KeyNumberBits)) - 1;
    return (std::min(uint64_t(value), most) << KeyNumberBits) | number;
}

// The 16 reconstruction levels of a state in rising order: codes 15..8, then 0..7.
constexpr uint8_t CodeAtLevel(int level) {
    return static_cast<uint8_t>(level < 8 ? 8 | (7 - level) : level - 8);
}

} // namespace

TSearchEncoder::TSearchEncoder(int beamWidth) : FBeamWidth(std::clamp(beamWidth, 1, MaxBeamWidth)) {
    const std::size_t width = std::size_t(FBeamWidth);
    const std::size_t maxCandidates = width * (2 * LevelsEachSide + 1);
    FBeam.reserve(width);
    FNextBeam.reserve(width);
    FCandidates.reserve(maxCandidates);
    FOrder.reserve(maxCandidates);
    FAheadPredictor.reserve(maxCandidates);
    FAheadIndex.reserve(maxCandidates);
    FActive.reserve(maxCandidates);
    FKeys.reserve(maxCandidates);
    FHashBits = 6;
    while ((std::size_t{1} << FHashBits) < 4 * maxCandidates)
        ++FHashBits;
    FSlots.assign(std::size_t{1} << FHashBits, TSlot{});
    FHistory.assign(std::size_t(HistoryRows) * width, TLink{});
    FTrace.assign(HistoryRows, 0);
    FAncestor.assign(width, 0);
    Reset();
}

void TSearchEncoder::Reset() {
    FBeam.assign(1, TState{0, 0, 0});
    FBestSlot = 0;
    FTime = 0;
    FDecided = 0;
    FPendingCount = 0;
}

std::size_t TSearchEncoder::StorageBytes() const {
    return FBeam.capacity() * sizeof(TState) + FNextBeam.capacity() * sizeof(TState) +
           FCandidates.capacity() * sizeof(TCandidate) + FOrder.capacity() * sizeof(uint32_t) +
           (FAheadPredictor.capacity() + FAheadIndex.capacity()) * sizeof(int32_t) +
           FActive.capacity() * sizeof(uint32_t) + FKeys.capacity() * sizeof(uint64_t) +
           FSlots.capacity() * sizeof(TSlot) + FHistory.capacity() * sizeof(TLink) +
           FTrace.capacity() * sizeof(uint16_t) + FAncestor.capacity() * sizeof(uint16_t) +
           sizeof(*this);
}

void TSearchEncoder::Encode(const int16_t* samples, std::size_t count, std::vector<uint8_t>& codes,
                            std::vector<int16_t>* played) {
    for (std::size_t i = 0; i < count; ++i) {
        FPending[FPendingCount++] = samples[i];
        if (FPendingCount <= Lookahead)
            continue;
        Step(FPending[0], FPending + 1, Lookahead);
        std::copy(FPending + 1, FPending + FPendingCount, FPending);
        --FPendingCount;
        if (FTime - FDecided == HistoryRows)
            Decide(EmitBlock, codes, played);
    }
}

void TSearchEncoder::Finish(std::vector<uint8_t>& codes, std::vector<int16_t>* played) {
    for (int i = 0; i < FPendingCount; ++i) {
        Step(FPending[i], FPending + i + 1, FPendingCount - i - 1);
        if (FTime - FDecided == HistoryRows)
            Decide(EmitBlock, codes, played);
    }
    // The last step had nothing ahead: its ranking is the error alone.
    Decide(std::size_t(FTime - FDecided), codes, played);
    Reset();
}

void TSearchEncoder::Step(int32_t sample, const int32_t* ahead, int aheadCount) {
    if (++FEpoch == 0) { // the stamps wrapped: clear them so none looks current
        std::fill(FSlots.begin(), FSlots.end(), TSlot{});
        FEpoch = 1;
    }
    FCandidates.clear();
    const uint32_t hashShift = 32 - FHashBits;
    const uint32_t hashMask = (uint32_t{1} << FHashBits) - 1;

    for (std::size_t i = 0; i < FBeam.size(); ++i) {
        const TState& state = FBeam[i];
        const uint32_t index = static_cast<uint32_t>(state.StepIndex);
        const int32_t diff = sample - state.Predictor;
        const int32_t greedy = GreedyMagnitude(ImaEncodeTable[index], diff < 0 ? -diff : diff);
        const int level = diff < 0 ? 7 - greedy : 8 + greedy;
        // The greedy level first, then outwards: roughly in order of error.
        for (int n = 0; n <= 2 * LevelsEachSide; ++n) {
            const int l = level + (n % 2 ? (n + 1) / 2 : -(n / 2));
            if (l < 0 || l > 15)
                continue;
            const uint8_t code = CodeAtLevel(l);
            const int32_t predictor =
                ClampSample(state.Predictor + ImaDecodeTable.Delta[code][index]);
            const int32_t nextIndex = ImaDecodeTable.NextIndex[code][index];
            const int64_t error = sample - predictor;
            const int64_t cost = state.Cost + error * error;
            const uint32_t key =
                (uint32_t(nextIndex) << 17) |
                (uint32_t(predictor + 32768) >> BucketShift[std::size_t(nextIndex)]);
            uint32_t slot = (key * 0x9E3779B1u) >> hashShift;
            while (FSlots[slot].Stamp == FEpoch && FSlots[slot].Key != key)
                slot = (slot + 1) & hashMask;
            if (FSlots[slot].Stamp != FEpoch) {
                FSlots[slot] = TSlot{FEpoch, key, uint32_t(FCandidates.size())};
                FCandidates.push_back(TCandidate{predictor, nextIndex, cost, 0, uint16_t(i), code});
            } else if (TCandidate& merged = FCandidates[FSlots[slot].Candidate];
                       cost < merged.Cost) {
                merged.Predictor = predictor;
                merged.StepIndex = nextIndex;
                merged.Cost = cost;
                merged.Parent = uint16_t(i);
                merged.Code = code;
            }
        }
    }

    // The look ahead runs one sample at a time over many candidates: their greedy steps do not
    // depend on each other, so the processor can overlap them. The K candidates of least error go
    // first; the worst of their ranks bounds the rank of any kept candidate, and as a rank only
    // grows with each sample, every other candidate stops once it passes that bound.
    const std::size_t count = FCandidates.size();
    const std::size_t width = std::size_t(FBeamWidth);
    FAheadPredictor.resize(count);
    FAheadIndex.resize(count);
    FKeys.resize(count);
    for (uint32_t n = 0; n < count; ++n) {
        TCandidate& c = FCandidates[n];
        c.Rank = CostWeight * c.Cost;
        FAheadPredictor[n] = c.Predictor;
        FAheadIndex[n] = c.StepIndex;
        FKeys[n] = OrderKey(c.Cost, n);
    }
    FActive.clear();
    if (count > width) {
        std::nth_element(FKeys.begin(), FKeys.begin() + std::ptrdiff_t(width) - 1, FKeys.end());
        for (std::size_t i = width; i < count; ++i)
            FActive.push_back(uint32_t(FKeys[i] & KeyNumberMask));
        FKeys.resize(width);
    }
    FOrder.clear();
    for (uint64_t key : FKeys)
        FOrder.push_back(uint32_t(key & KeyNumberMask));
    for (int k = 0; k < aheadCount; ++k) {
        const int32_t next = ahead[k];
        const int64_t weight = AheadWeight[k];
        for (uint32_t n : FOrder)
            FCandidates[n].Rank += weight * GreedyStep(FAheadPredictor[n], FAheadIndex[n], next);
    }
    int64_t limit = std::numeric_limits<int64_t>::max();
    if (!FActive.empty()) {
        limit = 0;
        for (uint32_t n : FOrder)
            limit = std::max(limit, FCandidates[n].Rank);
    }
    for (int k = 0; k <= aheadCount && !FActive.empty(); ++k) {
        std::size_t active = 0;
        for (uint32_t n : FActive) {
            TCandidate& c = FCandidates[n];
            if (k > 0)
                c.Rank += AheadWeight[k - 1] *
                          GreedyStep(FAheadPredictor[n], FAheadIndex[n], ahead[k - 1]);
            if (c.Rank <= limit)
                FActive[active++] = n;
        }
        FActive.resize(active);
    }

    // The K best by (rank, candidate number): a strict order, so the same set on every library.
    FKeys.clear();
    for (uint32_t n : FOrder)
        FKeys.push_back(OrderKey(FCandidates[n].Rank, n));
    for (uint32_t n : FActive)
        FKeys.push_back(OrderKey(FCandidates[n].Rank, n));
    if (FKeys.size() > width) {
        std::nth_element(FKeys.begin(), FKeys.begin() + std::ptrdiff_t(width) - 1, FKeys.end());
        FKeys.resize(width);
    }
    const uint32_t best = uint32_t(*std::min_element(FKeys.begin(), FKeys.end()) & KeyNumberMask);
    // The next beam in order of error so far, so that the least errors set the bound next time.
    for (uint64_t& key : FKeys)
        key = OrderKey(FCandidates[key & KeyNumberMask].Cost, uint32_t(key & KeyNumberMask));
    std::sort(FKeys.begin(), FKeys.end());

    TLink* row = Row(FTime);
    FNextBeam.clear();
    int64_t lowest = std::numeric_limits<int64_t>::max();
    for (std::size_t j = 0; j < FKeys.size(); ++j) {
        const uint32_t n = uint32_t(FKeys[j] & KeyNumberMask);
        const TCandidate& c = FCandidates[n];
        lowest = std::min(lowest, c.Cost);
        if (n == best)
            FBestSlot = j;
        FNextBeam.push_back(TState{c.Predictor, c.StepIndex, c.Cost});
        row[j] = TLink{c.Parent, c.Code, static_cast<int16_t>(c.Predictor)};
    }
    // Only differences of cost matter: keeping them near zero rules out overflow on any length.
    for (TState& state : FNextBeam)
        state.Cost -= lowest;
    FBeam.swap(FNextBeam);
    ++FTime;
}

void TSearchEncoder::Decide(std::size_t count, std::vector<uint8_t>& codes,
                            std::vector<int16_t>* played) {
    if (count == 0)
        return;
    std::size_t best = FBestSlot;
    if (count == FTime - FDecided) {
        // Everything is decided: the lowest error wins, with nothing ahead left to weigh.
        for (std::size_t k = 0; k < FBeam.size(); ++k)
            if (FBeam[k].Cost < FBeam[best].Cost)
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
    for (std::size_t k = 0; k < FBeam.size(); ++k)
        FAncestor[k] = uint16_t(k);
    for (uint64_t t = FTime - 1; t >= FDecided; --t) {
        const TLink* row = Row(t);
        for (std::size_t k = 0; k < FBeam.size(); ++k)
            FAncestor[k] = row[FAncestor[k]].Parent;
    }
    TLink* row = Row(FTime - 1);
    std::size_t kept = 0;
    for (std::size_t k = 0; k < FBeam.size(); ++k) {
        if (FAncestor[k] != decidedSlot)
            continue;
        if (k == FBestSlot)
            FBestSlot = kept;
        FBeam[kept] = FBeam[k];
        row[kept] = row[k];
        ++kept;
    }
    FBeam.resize(kept);
}

#pragma once

#include "audio/SearchKernels.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// An IMA ADPCM encoder that chooses each code by a beam search over the decoder's states instead
// of greedily. Its codes suit the unchanged decoder (start at predictor 0, step index 0, never
// reset): it follows the decoder's arithmetic, both clamps included, to the bit.
//
// The beam keeps up to BeamWidth decoder states. Each step tries the codes whose reconstruction
// lies nearest the sample, merges states that share the step index and whose predictors fall into
// one bucket about step/64 wide (a beam of near-identical states loses its diversity), and keeps
// the states with the lowest squared error so far plus the least weighted error of a short look
// ahead (TSearchKernels: a choice of code at the next sample, then the greedy encoder). Only
// candidates whose error so far could still place them in the beam are merged and looked ahead:
// the bound comes from the last step and is widened until enough of them pass.
// All costs are integers and ties go to the earlier candidate, so the same samples give the same
// codes on every machine and with every kernel. Codes are decided a bounded number of samples
// behind the input, so the storage does not grow with the length.
// The width is fixed: dropping also the states that rank far behind the best, to hold fewer where
// the search is sure, gained at most 0.01 dB over a beam of as many states on average, and had
// to widen its bound more often (1.5 rounds a step against 1.1).
class TSearchEncoder {
public:
    static constexpr int DefaultBeamWidth = 32;
    static constexpr int MaxBeamWidth = 256;

    // The width is kept within 1..MaxBeamWidth. The kernel is for tests and benchmarks: every one
    // gives the same codes.
    explicit TSearchEncoder(int beamWidth = DefaultBeamWidth,
                            TSearchKernel kernel = TSearchKernel::Best);

    int BeamWidth() const { return FBeamWidth; }
    // The kernel in use, never Best.
    TSearchKernel Kernel() const { return FKernelUsed; }

    // Forgets everything: the next sample is the first of a new stream.
    void Reset();
    // Takes the next samples and appends the codes decided so far (one 4-bit code a byte, in
    // sample order) to `codes` and, when given, what the decoder plays for each to `played`.
    void Encode(const int16_t* samples, std::size_t count, std::vector<uint8_t>& codes,
                std::vector<int16_t>* played = nullptr);
    // Decides the codes of every sample still open and starts a new stream.
    void Finish(std::vector<uint8_t>& codes, std::vector<int16_t>* played = nullptr);

    // The bytes the encoder holds: fixed by the beam width, whatever the length encoded.
    std::size_t StorageBytes() const;

private:
    static constexpr int Lookahead = TSearchKernels::Ahead;

    // One decided step of one beam state: where it came from and what the decoder then plays.
    struct TLink {
        uint16_t Parent;
        uint8_t Code;
        int16_t Played;
    };

    void Step(int32_t sample, const int32_t* ahead, int aheadCount);
    std::size_t Merge(std::size_t admitted, std::size_t count);
    std::size_t Select(std::size_t count, int64_t bound);
    void Decide(std::size_t count, std::vector<uint8_t>& codes, std::vector<int16_t>* played);
    void DropDivergedStates(std::size_t decidedSlot);
    // A row has a place past the widest beam, for candidates written and not kept.
    TLink* Row(uint64_t time) {
        return &FHistory[(time % HistoryRows) * (std::size_t(FBeamWidth) + 1)];
    }

    // Every EmitBlock steps, once HistoryRows are open, the oldest EmitBlock codes are decided
    // along the best state's path.
    static constexpr int HistoryRows = 128;
    static constexpr int EmitBlock = 64;

    int FBeamWidth;
    TSearchKernel FKernelUsed;
    const TSearchKernels* FKernels;
    std::size_t FStride = 0;     // raw candidates of one level offset: a power of two
    std::size_t FStateCount = 0; // states in the beam

    // The beam, one array a field, padded to the kernels' lanes.
    std::vector<int32_t> FPredictor;
    std::vector<int32_t> FStepIndex;
    std::vector<int64_t> FCost;
    // Every code tried from every state, at offset * FStride + state.
    std::vector<int32_t> FLevel;
    std::vector<int32_t> FRawPredictor;
    std::vector<int32_t> FRawIndex;
    std::vector<uint32_t> FRawError;
    std::vector<uint32_t> FRawKey;
    std::vector<uint32_t> FLow;
    std::vector<uint32_t> FHigh;
    std::vector<uint32_t> FAdmitted;
    // The merged candidates, in order of first arrival: which raw candidate, its error so far and
    // its rank.
    std::vector<uint32_t> FCandOrigin;
    std::vector<int64_t> FCandCost;
    std::vector<int64_t> FCandRank;
    std::vector<uint64_t> FKeys;
    std::vector<uint64_t> FScratchKeys; // for finding the widest kept, then the kept
    // The merge's hash table. A slot holds a stamp (28 bits), a key (24) and a candidate (12); it
    // is in use when its stamp is this step's.
    std::vector<uint64_t> FSlots;
    std::vector<int64_t> FSlotCost; // the error so far of a slot's candidate
    std::vector<TLink> FHistory;
    std::vector<uint16_t> FTrace;
    std::vector<uint16_t> FAncestor;
    uint32_t FHashBits = 0;
    uint32_t FEpoch = 0;
    // The rank of the last step's widest kept state less its lowest error, or -1 when the beam
    // was not full: where the next step's bound starts.
    int64_t FLastBound = -1;
    std::size_t FBestSlot = 0;
    uint64_t FTime = 0;    // steps taken
    uint64_t FDecided = 0; // steps whose codes were handed out
    // The samples not yet stepped on, at [FPendingBegin, FPendingEnd).
    static constexpr int PendingCapacity = 64;
    int32_t FPending[PendingCapacity] = {};
    int FPendingBegin = 0;
    int FPendingEnd = 0;
};

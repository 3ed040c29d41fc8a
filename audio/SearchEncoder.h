#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// An IMA ADPCM encoder that chooses each code by a beam search over the decoder's states instead
// of greedily. Its codes suit the unchanged decoder (start at predictor 0, step index 0, never
// reset): it follows the decoder's arithmetic, both clamps included, to the bit.
//
// The beam keeps up to BeamWidth decoder states. Each step tries the codes whose reconstruction
// lies nearest the sample, merges states that share the step index and whose predictors fall into
// one bucket about step/32 wide (a beam of near-identical states loses its diversity), and keeps
// the states with the lowest squared error so far plus the weighted greedy error of the next few
// samples. All costs are integers and ties go to the earlier candidate, so the same samples give
// the same codes on every machine. Codes are decided a bounded number of samples behind the
// input, so the storage does not grow with the length.
class TSearchEncoder {
public:
    static constexpr int DefaultBeamWidth = 8;
    static constexpr int MaxBeamWidth = 256;

    // The width is kept within 1..MaxBeamWidth.
    explicit TSearchEncoder(int beamWidth = DefaultBeamWidth);

    int BeamWidth() const { return FBeamWidth; }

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
    static constexpr int Lookahead = 4;

    struct TState {
        int32_t Predictor;
        int32_t StepIndex;
        int64_t Cost;
    };
    struct TCandidate {
        int32_t Predictor;
        int32_t StepIndex;
        int64_t Cost;
        int64_t Rank;
        uint16_t Parent;
        uint8_t Code;
    };
    // One decided step of one beam state: where it came from and what the decoder then plays.
    struct TLink {
        uint16_t Parent;
        uint8_t Code;
        int16_t Played;
    };

    void Step(int32_t sample, const int32_t* ahead, int aheadCount);
    void Decide(std::size_t count, std::vector<uint8_t>& codes, std::vector<int16_t>* played);
    void DropDivergedStates(std::size_t decidedSlot);
    TLink* Row(uint64_t time) { return &FHistory[(time % HistoryRows) * std::size_t(FBeamWidth)]; }

    // Every EmitBlock steps, once HistoryRows are open, the oldest EmitBlock codes are decided
    // along the best state's path.
    static constexpr int HistoryRows = 128;
    static constexpr int EmitBlock = 64;

    int FBeamWidth;
    std::vector<TState> FBeam;
    std::vector<TState> FNextBeam;
    std::vector<TCandidate> FCandidates;
    std::vector<uint32_t> FOrder;
    std::vector<int32_t> FAheadPredictor;
    std::vector<int32_t> FAheadIndex;
    std::vector<uint32_t> FActive;
    std::vector<uint64_t> FKeys;
    // The merge's hash table: a slot is in use when its stamp is this step's.
    struct TSlot {
        uint32_t Stamp = 0;
        uint32_t Key = 0;
        uint32_t Candidate = 0;
    };
    std::vector<TSlot> FSlots;
    std::vector<TLink> FHistory;
    std::vector<uint16_t> FTrace;
    std::vector<uint16_t> FAncestor;
    uint32_t FHashBits = 0;
    uint32_t FEpoch = 0;
    std::size_t FBestSlot = 0;
    uint64_t FTime = 0;    // steps taken
    uint64_t FDecided = 0; // steps whose codes were handed out
    int32_t FPending[Lookahead + 1] = {};
    int FPendingCount = 0;
};

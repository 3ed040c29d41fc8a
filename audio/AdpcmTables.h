#pragma once

#include <array>
#include <cstdint>

// The two tables of IMA ADPCM, shared by the encoder and the decoder (Part 2.2).

// Step sizes, indexed by a step index 0..88.
extern const std::array<int32_t, 89> ImaStepSizeTable;

// Step index adjustments, indexed by the whole 4-bit code (8..15 repeat 0..7).
extern const std::array<int32_t, 16> ImaIndexTable;

// One decoder step, worked out in advance from the two tables for every step index and code:
// the signed predictor change and the step index that follows (already clamped to 0..88).
struct ImaDecodeStep {
    int32_t Delta;
    int32_t NextIndex;
};

// Indexed by step index * 16 + code.
extern const std::array<ImaDecodeStep, 89 * 16> ImaDecodeTable;

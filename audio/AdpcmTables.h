#pragma once

#include <array>
#include <cstdint>

// The two tables of IMA ADPCM, and two worked out from them once, at compile time,
// for the fast forms of the encoder and decoder steps in WavHandler.h.

// Step sizes, indexed by a step index 0..88.
extern const std::array<int32_t, 89> ImaStepSizeTable;

// Step index adjustments, indexed by the whole 4-bit code (8..15 repeat 0..7).
extern const std::array<int32_t, 16> ImaIndexTable;

// The encoder's step for one step index. With step s, its halves s1 = s >> 1 and s2 = s >> 2,
// the literal step sets the magnitude bits 4, 2, 1 greedily; Threshold[m] is the difference a
// magnitude m needs: (m & 4 ? s : 0) + (m & 2 ? s1 : 0) + (m & 1 ? s2 : 0). These rise with m,
// so the magnitude is the count of thresholds 1..7 that the difference reaches, and vpdiff is
// (s >> 3) + Threshold[m], the sum of Increment[0..m]. NextIndex[m] is the clamped step index
// that follows a code of magnitude m (the sign bit does not change the adjustment).
struct ImaEncodeRow {
    std::array<int32_t, 8> Threshold;
    std::array<int32_t, 8> Increment; // [0] = s >> 3, [m] = Threshold[m] - Threshold[m - 1]
    std::array<uint8_t, 8> NextIndex;
};
extern const std::array<ImaEncodeRow, 89> ImaEncodeTable;

// The decoder's step for every code and step index, code first so that the step index (the
// value that one step hands to the next) is the last subscript: the signed predictor change and
// the clamped step index that follows.
struct ImaDecodeTables {
    std::array<std::array<int32_t, 89>, 16> Delta;
    std::array<std::array<uint8_t, 89>, 16> NextIndex;
};
extern const ImaDecodeTables ImaDecodeTable;

/*
 * Builds, at compile time, the lookup tables for the encoder and decoder from the IMA step-size
 * and index-adjustment tables, so that each step becomes a few array reads. MakeEncodeTable gives
 * one row per step index, and MakeDecodeTables gives a grid indexed by code and then by index.
 * Both use MagnitudeSum and the clamping NextStepIndex. Static asserts check the shape of the step
 * table and the order of the thresholds.
 */
#include "audio/AdpcmTables.h"

constexpr std::array<int32_t, 89> ImaStepSizeTable = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr std::array<int32_t, 16> ImaIndexTable = {-1, -1, -1, -1, 2, 4, 6, 8,
                                                   -1, -1, -1, -1, 2, 4, 6, 8};

namespace {

// Clamps to 0..88, the range of the step table. At index 0, a magnitude of 0..3 adds -1 and stays
// at 0. At index 86, a magnitude of 7 adds 8 and stops at 88.
constexpr int32_t NextStepIndex(int32_t index, int32_t code) {
    const int32_t next = index + ImaIndexTable[code];
    return next < 0 ? 0 : next > 88 ? 88 : next;
}

// The magnitude part of a code (bits 2, 1, 0) as the literal step builds it from the step.
constexpr int32_t MagnitudeSum(int32_t step, int32_t magnitude) {
    return ((magnitude & 4) ? step : 0) + ((magnitude & 2) ? step >> 1 : 0) +
           ((magnitude & 1) ? step >> 2 : 0);
}

constexpr std::array<ImaEncodeRow, 89> MakeEncodeTable() {
    std::array<ImaEncodeRow, 89> table{};
    for (int32_t index = 0; index < 89; ++index) {
        const int32_t step = ImaStepSizeTable[index];
        ImaEncodeRow& row = table[index];
        row.Increment[0] = step >> 3;
        for (int32_t m = 0; m < 8; ++m) {
            // Threshold[m - 1] was set in the previous pass, so Increment[m] can use it. At index
            // 0 (step 7, with halves 3 and 1) the thresholds are 0, 1, 3, 4, 7, 8, 10, 11 and the
            // increments are 0, 1, 2, 1, 3, 1, 2, 1.
            row.Threshold[m] = MagnitudeSum(step, m);
            if (m > 0)
                row.Increment[m] = row.Threshold[m] - row.Threshold[m - 1];
            row.NextIndex[m] = static_cast<uint8_t>(NextStepIndex(index, m));
        }
    }
    return table;
}

constexpr ImaDecodeTables MakeDecodeTables() {
    ImaDecodeTables tables{};
    for (int32_t code = 0; code < 16; ++code) {
        for (int32_t index = 0; index < 89; ++index) {
            const int32_t step = ImaStepSizeTable[index];
            // Code 11 at index 0: magnitude 3 gives 0 + 3 + 1 = 4, and the sign bit 8 makes it -4.
            // The next index, 0 - 1, clamps to 0.
            const int32_t vpdiff = (step >> 3) + MagnitudeSum(step, code & 7);
            tables.Delta[code][index] = (code & 8) ? -vpdiff : vpdiff;
            tables.NextIndex[code][index] = static_cast<uint8_t>(NextStepIndex(index, code));
        }
    }
    return tables;
}

} // namespace

constexpr std::array<ImaEncodeRow, 89> ImaEncodeTable = MakeEncodeTable();
constexpr ImaDecodeTables ImaDecodeTable = MakeDecodeTables();

// A missing entry would leave a zero at the end of the step table: guard its shape.
static_assert(ImaStepSizeTable.front() == 7 && ImaStepSizeTable.back() == 32767);
static_assert([] {
    for (std::size_t i = 1; i < ImaStepSizeTable.size(); ++i)
        if (ImaStepSizeTable[i] <= ImaStepSizeTable[i - 1])
            return false;
    return true;
}());
// The encoder's counting form rests on thresholds that never fall as the magnitude rises.
static_assert([] {
    for (const ImaEncodeRow& row : ImaEncodeTable)
        for (int m = 1; m < 8; ++m)
            if (row.Threshold[m] < row.Threshold[m - 1])
                return false;
    return true;
}());

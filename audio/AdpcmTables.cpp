#include "audio/AdpcmTables.h"

constexpr std::array<int32_t, 89> ImaStepSizeTable = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr std::array<int32_t, 16> ImaIndexTable = {-1, -1, -1, -1, 2, 4, 6, 8,
                                                   -1, -1, -1, -1, 2, 4, 6, 8};

namespace {

// The decoder step of Part 2.2 for one step index and code, without the predictor clamp,
// which depends on the predictor and so stays in the decoder.
constexpr ImaDecodeStep MakeDecodeStep(int32_t index, int32_t code) {
    const int32_t step = ImaStepSizeTable[index];
    int32_t vpdiff = step >> 3;
    if (code & 4)
        vpdiff += step;
    if (code & 2)
        vpdiff += step >> 1;
    if (code & 1)
        vpdiff += step >> 2;
    int32_t next = index + ImaIndexTable[code];
    if (next < 0)
        next = 0;
    if (next > 88)
        next = 88;
    return {(code & 8) ? -vpdiff : vpdiff, next};
}

constexpr std::array<ImaDecodeStep, 89 * 16> MakeDecodeTable() {
    std::array<ImaDecodeStep, 89 * 16> table{};
    for (int32_t index = 0; index < 89; ++index)
        for (int32_t code = 0; code < 16; ++code)
            table[index * 16 + code] = MakeDecodeStep(index, code);
    return table;
}

} // namespace

constexpr std::array<ImaDecodeStep, 89 * 16> ImaDecodeTable = MakeDecodeTable();

// A missing entry would leave a zero at the end of the step table: guard its shape.
static_assert(ImaStepSizeTable.front() == 7 && ImaStepSizeTable.back() == 32767);
static_assert([] {
    for (std::size_t i = 1; i < ImaStepSizeTable.size(); ++i)
        if (ImaStepSizeTable[i] <= ImaStepSizeTable[i - 1])
            return false;
    return true;
}());

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The lowest and highest sample of one pixel column, and whether any of them is at full scale.
struct TColumnPeak {
    int16_t Min = 0;
    int16_t Max = 0;
    bool Clipped = false;
    // The column lies past the signal's end.
    bool Empty = true;
};

inline constexpr bool IsFullScale(int16_t sample) {
    return sample == -32768 || sample == 32767;
}

// Column c of `columns` covers samples [c * span / columns, (c + 1) * span / columns) of a time
// axis `span` samples long, which may be longer than `samples` when two signals share it. A
// column narrower than a sample still shows the sample it falls on.
std::vector<TColumnPeak> ColumnPeaks(std::span<const int16_t> samples, std::size_t span,
                                     int columns);

// The first sample of column `column`, and the column that sample `sample` falls in.
std::size_t ColumnStart(int column, std::size_t span, int columns);
int ColumnOf(std::size_t sample, std::size_t span, int columns);

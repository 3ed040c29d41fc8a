/*
 * Maps a time axis of span samples onto pixel columns by integer division and reduces each column
 * to its lowest and highest sample. ColumnOf inverts ColumnStart, so cursor positions and peaks
 * agree.
 */
#include "preview/WaveformPeaks.h"

#include <algorithm>

std::size_t ColumnStart(int column, std::size_t span, int columns) {
    return columns > 0 ? std::size_t(column) * span / std::size_t(columns) : 0;
}

int ColumnOf(std::size_t sample, std::size_t span, int columns) {
    if (span == 0 || columns <= 0) {
        return 0;
    }
    // The last column whose start is at or before the sample.
    const int guess =
        int(std::min<std::size_t>(sample * std::size_t(columns) / span, std::size_t(columns - 1)));
    // The quotient is a first guess; the loops settle on the last column starting at or before the
    // sample. Example: span 2 over 4 columns starts at 0, 0, 1, 1, so sample 0 falls in column 1.
    int column = guess;
    while (column + 1 < columns && ColumnStart(column + 1, span, columns) <= sample) {
        ++column;
    }
    while (column > 0 && ColumnStart(column, span, columns) > sample) {
        --column;
    }
    return column;
}

std::vector<TColumnPeak> ColumnPeaks(std::span<const int16_t> samples, std::size_t span,
                                     int columns) {
    std::vector<TColumnPeak> peaks(std::size_t(std::max(columns, 0)));
    // A signal longer than the given axis still has every sample in some column.
    span = std::max(span, samples.size());
    for (int c = 0; c < columns; ++c) {
        const std::size_t begin = ColumnStart(c, span, columns);
        const std::size_t end = std::max(ColumnStart(c + 1, span, columns), begin + 1);
        // Later columns keep their default Empty and are drawn blank.
        if (begin >= samples.size()) {
            break;
        }
        const auto first = samples.begin() + std::ptrdiff_t(begin);
        const auto last = samples.begin() + std::ptrdiff_t(std::min(end, samples.size()));
        int16_t low = *first;
        int16_t high = *first;
        for (auto it = first; it != last; ++it) {
            low = std::min(low, *it);
            high = std::max(high, *it);
        }
        peaks[std::size_t(c)] = {low, high, low == -32768 || high == 32767, false};
    }
    return peaks;
}

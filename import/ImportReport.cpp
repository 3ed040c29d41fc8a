/*
 * Joins a TImportReport's fields into one line of text, with seconds to three decimals.
 */
#include "import/ImportReport.h"

#include <cstdio>

namespace {

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

} // namespace

std::string TImportReport::Summary() const {
    // A source rate of 0 shows 0.000 s instead of dividing by it; the output's seconds are Samples
    // over 8000, so 24000 samples read 3.000 s.
    std::string text =
        Format + ", " + std::to_string(SourceRate) + " Hz, " + std::to_string(SourceChannels) +
        (SourceChannels == 1 ? " channel, " : " channels, ") +
        Seconds(SourceRate > 0 ? double(SourceFrames) / SourceRate : 0.0) +
        " -> 8000 Hz 16-bit mono, " + Seconds(double(Samples) / 8000.0) + ", " + Level;
    if (Dithered)
        text += ", dithered";
    for (const std::string& note : Notes)
        text += "; " + note;
    return text;
}

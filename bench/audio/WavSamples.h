#pragma once

#include "audio/SampleReader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

// The samples of a speech set's WAV file, read by the converter's own reader. A file that cannot
// be read ends the run: figures without it would mislead.
inline std::vector<int16_t> ReadWavSamples(const std::string& path) {
    std::vector<int16_t> samples;
    if (const TResult read =
            ReadSourceSamples(path, std::numeric_limits<std::size_t>::max(), samples);
        !read) {
        std::fprintf(stderr, "%s: %s\n", read.Path.c_str(), read.Reason.c_str());
        std::exit(1);
    }
    return samples;
}

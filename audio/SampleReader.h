#pragma once

#include "audio/FileHandle.h"
#include "audio/Result.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The samples of a source as the converter takes them from the bytes after the 44-byte header:
// two bytes a little-endian sample; at the end, when the data's length is 1 past a multiple of
// four, the lone last byte is a sample of its own value, and when it is 3 past, the last byte is
// unused. (The converter encodes samples in pairs and takes a lone byte as a low byte whose high
// byte is 0.)
class TSampleReader {
public:
    static constexpr std::size_t BlockSamples = 2048;

    // Reads `file` from where it stands; it must outlive the reader.
    explicit TSampleReader(std::FILE* file) : FFile(file) {}

    // The next samples, at most BlockSamples; an empty span at the end or after a read error.
    std::span<const int16_t> Next();
    bool Failed() const { return FFailed; }

private:
    std::FILE* FFile;
    bool FFailed = false;
    uint8_t FBytes[2 * BlockSamples];
    int16_t FSamples[BlockSamples];
};

// The same rule over data bytes in memory (everything after the header).
std::vector<int16_t> SamplesOf(std::span<const uint8_t> data);

// Every sample of the source at `path` (a regular file only), skipping its 44-byte header,
// refused when there are more than `maxSamples`.
TResult ReadSourceSamples(const std::string& path, std::size_t maxSamples,
                          std::vector<int16_t>& samples);

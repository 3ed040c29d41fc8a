#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The 16-bit samples after a WAV file's 44-byte header, for the encoder benchmarks' speech set.
inline std::vector<int16_t> ReadWavSamples(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), {}};
    std::vector<int16_t> samples;
    for (std::size_t i = 44; i + 2 <= bytes.size(); i += 2)
        samples.push_back(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return samples;
}

// The WAV clip the command-line benches feed to `orvane-cli`, written once per process.

#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace orvane::bench {

inline void PutLE(std::FILE* file, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        std::fputc(int((value >> (8 * i)) & 0xFF), file);
    }
}

// A canonical 8 kHz 16-bit mono WAV file `name` of `samples` samples, sample k being
// `sample(k)`, in a fresh folder under /tmp; its path, or empty when it cannot be written.
template <typename Sample>
std::string WriteClipFile(const char* name, uint32_t samples, Sample sample) {
    char folder[] = "/tmp/orvane-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        return {};
    }
    std::string path = std::string(folder) + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return {};
    }
    const uint32_t dataBytes = samples * 2;
    std::fputs("RIFF", file);
    PutLE(file, dataBytes + 36, 4);
    std::fputs("WAVEfmt ", file);
    PutLE(file, 16, 4);
    PutLE(file, 1, 2);
    PutLE(file, 1, 2);
    PutLE(file, 8000, 4);
    PutLE(file, 16000, 4);
    PutLE(file, 2, 2);
    PutLE(file, 16, 2);
    std::fputs("data", file);
    PutLE(file, dataBytes, 4);
    for (uint32_t k = 0; k < samples; ++k) {
        PutLE(file, uint32_t(int16_t(sample(k))) & 0xFFFF, 2);
    }
    std::fclose(file);
    return path;
}

} // namespace orvane::bench

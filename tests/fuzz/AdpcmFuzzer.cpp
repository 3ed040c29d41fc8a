// The ADPCM decoder on any file: N bytes always become 2N samples behind a header that says so.
#include "audio/AdpcmCodec.h"
#include "audio/AdpcmFiles.h"
#include "audio/WavHeader.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstring>
#include <vector>

namespace {

uint32_t ReadU32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string adpcmPath = FuzzPath("input.adpcm");
    static const std::string wavPath = FuzzPath("decoded.wav");
    WriteFuzzFile(adpcmPath, data, size);

    FUZZ_CHECK(DecodeAdpcmFile(adpcmPath, wavPath).Ok());

    std::FILE* wav = std::fopen(wavPath.c_str(), "rb");
    FUZZ_CHECK(wav != nullptr);
    unsigned char header[44];
    FUZZ_CHECK(std::fread(header, 1, sizeof header, wav) == sizeof header);
    std::vector<unsigned char> samples(4 * size + 1);
    const size_t sampleBytes = std::fread(samples.data(), 1, samples.size(), wav);
    std::fclose(wav);
    FUZZ_CHECK(sampleBytes == 4 * size);
    FUZZ_CHECK(std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 36, "data", 4) == 0);
    FUZZ_CHECK(ReadU32(header + 40) == 4 * size);
    FUZZ_CHECK(ReadU32(header + 4) == 4 * size + 36);

    // The decoded file passes the converter's own check.
    FUZZ_CHECK(ReadWavHeader(wavPath.c_str()).Passed());

    // The step on its own, low nibble first, gives the file's samples across every buffer
    // boundary of the converter, and keeps the state within its range.
    TAdpcmCodec codec;
    for (size_t i = 0; i < size; ++i) {
        const int16_t low = codec.Decode(data[i] & 0x0F);
        const int16_t high = codec.Decode(data[i] >> 4);
        FUZZ_CHECK(int16_t(samples[4 * i] | samples[4 * i + 1] << 8) == low);
        FUZZ_CHECK(int16_t(samples[4 * i + 2] | samples[4 * i + 3] << 8) == high);
        FUZZ_CHECK(codec.DecStepIndex() >= 0 && codec.DecStepIndex() <= 88);
        FUZZ_CHECK(codec.DecPredictor() >= -32768 && codec.DecPredictor() <= 32767);
    }
    return 0;
}

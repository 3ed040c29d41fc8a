// Writes a canonical 16-bit mono 8000 Hz WAV file holding a sine tone, for the VM test.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void PutU16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

// Low half first, and each half low byte first.
void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    PutU16(out, uint16_t(value));
    PutU16(out, uint16_t(value >> 16));
}

void PutTag(std::vector<uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        // Exits with 2 for bad usage and 1 for a write failure.
        std::fprintf(stderr, "usage: %s OUT.wav MILLISECONDS\n", argv[0]);
        return 2;
    }
    const uint32_t rate = 8000;
    // Multiplies the milliseconds by 8000 and divides by 1000: 250 ms gives 2000 samples, and an
    // argument that is not a number gives 0.
    const uint32_t samples = uint32_t(std::strtoul(argv[2], nullptr, 10)) * rate / 1000;
    std::vector<uint8_t> wav;
    PutTag(wav, "RIFF");
    // 36 bytes of header after the size field, plus two bytes a sample.
    PutU32(wav, 36 + samples * 2);
    PutTag(wav, "WAVE");
    PutTag(wav, "fmt ");
    PutU32(wav, 16);
    PutU16(wav, 1); // PCM
    PutU16(wav, 1); // mono
    PutU32(wav, rate);
    // The byte rate is 8000 * 2 = 16000; the block align on the next line is 2.
    PutU32(wav, rate * 2);
    PutU16(wav, 2);
    PutU16(wav, 16);
    PutTag(wav, "data");
    PutU32(wav, samples * 2);
    const double pi = std::acos(-1.0);
    for (uint32_t i = 0; i < samples; ++i) {
        // Two tones, so that the codes vary more than one tone would make them.
        const double t = double(i) / rate;
        // Peaks at most 9000 + 4000 = 13000, inside the 16-bit range.
        const double value = 9000 * std::sin(2 * pi * 440 * t) + 4000 * std::sin(2 * pi * 1234 * t);
        PutU16(wav, uint16_t(int16_t(std::lround(value))));
    }
    std::FILE* file = std::fopen(argv[1], "wb");
    const bool written = file && std::fwrite(wav.data(), 1, wav.size(), file) == wav.size();
    // fclose is checked because buffered bytes may fail to reach the file only when it closes.
    if (!file || std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// Turns samples into 4-bit codes, one per sample, in the order the device plays them. The
// preview takes the encoder as a value so that it shows whichever one a load would use.
using TSampleEncoder = std::function<std::vector<uint8_t>(std::span<const int16_t>)>;

// Orvane's own encoder: TAdpcmCodec from its start state.
std::vector<uint8_t> ImaEncode(std::span<const int16_t> samples);
// The search encoder's codes, as Load writes them with "Best sound".
std::vector<uint8_t> SearchEncode(std::span<const int16_t> samples);

// What the device will play, made in memory: the source's samples, and their codes as the device
// receives them (cut at the cap) decoded from the decoder's start state.
class TPreviewSound {
public:
    static constexpr uint32_t SampleRate = 8000;
    // One transfer's samples: two codes a byte.
    static constexpr std::size_t CapSamples = 1048568;

    // Reads every byte after the 44-byte header as the converter does: two bytes a little-endian
    // sample, a trailing third byte unused, a lone trailing byte a sample of its own. The header
    // itself is not judged here. False, with the reason in `error`, when the file cannot be read.
    static bool ReadSourceSamples(const char* path, std::vector<int16_t>& samples,
                                  std::string& error);

    TPreviewSound() = default;
    explicit TPreviewSound(std::vector<int16_t> source, const TSampleEncoder& encoder = ImaEncode);

    const std::vector<int16_t>& Source() const { return FSource; }
    // The decoded device sound. An odd count of codes leaves the last byte's high nibble 0, which
    // the device plays as one more sample.
    const std::vector<int16_t>& Device() const { return FDevice; }
    // The source samples that reach the device.
    std::size_t SentSamples() const { return FSent; }
    bool Cut() const { return FSource.size() > FSent; }

private:
    std::vector<int16_t> FSource;
    std::vector<int16_t> FDevice;
    std::size_t FSent = 0;
};

#pragma once

#include "audio/AdpcmEncoding.h"
#include "audio/Result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the device will play, made in memory: the source's samples, and their codes as the device
// receives them (cut at the cap) decoded from the decoder's start state. The encoder is the one
// a load would use.
class TPreviewSound {
public:
    static constexpr uint32_t SampleRate = 8000;
    // One transfer's samples: two codes a byte.
    static constexpr std::size_t CapSamples = 1048568;
    // The longest source read: an hour, far more than a device holds.
    static constexpr std::size_t MaxSourceSamples = 3600 * SampleRate;

    // Every sample after the source's header, as the converter takes them (a regular file only,
    // at most MaxSourceSamples). The header itself is not judged here.
    static TResult ReadSource(const std::string& path, std::vector<int16_t>& samples);

    TPreviewSound() = default;
    explicit TPreviewSound(std::vector<int16_t> source,
                           TEncoderChoice encoder = TEncoderChoice::Reference,
                           const TCodesProgress& progress = {});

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

#include "preview/PreviewSound.h"

#include "audio/SampleReader.h"

#include <algorithm>

TResult TPreviewSound::ReadSource(const std::string& path, std::vector<int16_t>& samples) {
    return ReadSourceSamples(path, MaxSourceSamples, samples);
}

TPreviewSound::TPreviewSound(std::vector<int16_t> source, TEncoderChoice encoder,
                             const TCodesProgress& progress)
    : FSource(std::move(source)), FSent(std::min(FSource.size(), CapSamples)) {
    // An odd count leaves the last byte's high nibble 0, which decodes as one more sample.
    FDevice = DecodeStream(
        PackCodes(EncodeCodes(std::span<const int16_t>(FSource.data(), FSent), encoder, progress)));
}

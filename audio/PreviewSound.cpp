/*
 * Builds in memory what the device will play. The raw source samples are read, at most one
 * transfer's worth is encoded with the chosen encoder, and the codes are decoded again with a
 * fresh codec. Two encoders fit TSampleEncoder: the plain codec applied sample by sample, and the
 * search encoder given every sample and then finished.
 */
#include "audio/PreviewSound.h"

#include "audio/SearchEncoder.h"

#include "audio/AdpcmCodec.h"
#include "audio/WavHeader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

std::vector<uint8_t> ImaEncode(std::span<const int16_t> samples) {
    TAdpcmCodec codec;
    std::vector<uint8_t> codes(samples.size());
    std::transform(samples.begin(), samples.end(), codes.begin(),
                   [&codec](int16_t sample) { return codec.Encode(sample); });
    return codes;
}

std::vector<uint8_t> SearchEncode(std::span<const int16_t> samples) {
    TSearchEncoder encoder;
    std::vector<uint8_t> codes;
    codes.reserve(samples.size());
    encoder.Encode(samples.data(), samples.size(), codes);
    // Finish codes the samples Encode holds back as its lookahead; without it the last samples
    // would get no codes.
    encoder.Finish(codes);
    return codes;
}

bool TPreviewSound::ReadSourceSamples(const char* path, std::vector<int16_t>& samples,
                                      std::string& error) {
    samples.clear();
    std::FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) {
        error = std::string("cannot open the file: ") + std::strerror(errno);
        return false;
    }
    std::vector<unsigned char> bytes;
    unsigned char block[65536];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        bytes.insert(bytes.end(), block, block + got);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        error = "cannot read the file";
        return false;
    }
    // A file no longer than the header gives no samples, and data then points at an unread
    // position.
    const std::size_t n = bytes.size() > WavHeaderSize ? bytes.size() - WavHeaderSize : 0;
    const unsigned char* data = bytes.data() + WavHeaderSize;
    // For example, n = 9 gives 4 + 1 = 5 samples, the last being byte 8 alone; n = 11 gives 5
    // samples, and byte 10 is unused.
    samples.resize(n / 2 + (n % 4 == 1 ? 1 : 0));
    for (std::size_t i = 0; i < n / 2; ++i) {
        samples[i] = static_cast<int16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    if (n % 4 == 1) {
        // The lone byte becomes a value from 0 to 255.
        samples.back() = static_cast<int16_t>(data[n - 1]);
    }
    return true;
}

TPreviewSound::TPreviewSound(std::vector<int16_t> source, const TSampleEncoder& encoder)
    : FSource(std::move(source)), FSent(std::min(FSource.size(), CapSamples)) {
    // The encoder sees only the first FSent samples, so a cut source is never encoded past the
    // cap.
    const std::vector<uint8_t> codes = encoder(std::span<const int16_t>(FSource.data(), FSent));
    // The device takes no more than one transfer, whatever an encoder hands back.
    const std::size_t count = std::min(codes.size(), CapSamples);
    TAdpcmCodec codec;
    // An odd count gets one more sample: the codec's next output for code 0, which follows from
    // its state after the last real code.
    FDevice.resize(count + count % 2);
    std::transform(codes.begin(), codes.begin() + std::ptrdiff_t(count), FDevice.begin(),
                   [&codec](uint8_t code) { return codec.Decode(code); });
    if (count % 2 != 0) {
        FDevice.back() = codec.Decode(0);
    }
}

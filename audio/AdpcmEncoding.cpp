/*
 * Encodes samples into IMA ADPCM codes with either encoder, packs and unpacks them two to a byte,
 * and measures how closely a stream reproduces its samples. MeasureEncoding feeds each nibble to a
 * TEncodingMeter. The meter decodes that nibble and also runs the reference encoder and decoder on
 * the same sample. Every figure therefore sets the stream beside what the reference would have
 * given.
 */
#include "audio/AdpcmEncoding.h"

#include "audio/SearchEncoder.h"
#include "audio/Snr.h"

#include <algorithm>

double TEncodingFigures::SnrDb() const {
    return ::SnrDb(SignalEnergy, Error);
}

double TEncodingFigures::ReferenceSnrDb() const {
    return ::SnrDb(SignalEnergy, ReferenceError);
}

double TEncodingFigures::GainDb() const {
    if (Error == ReferenceError)
        return 0;
    return SnrDb() - ReferenceSnrDb();
}

void TEncodingMeter::Add(int16_t sample, uint8_t code) {
    const double x = sample;
    const double played = FDecoder.Decode(code);
    const double referencePlayed = FReference.Decode(FReference.Encode(sample));
    FFigures.Samples++;
    FFigures.SignalEnergy += x * x;
    FFigures.Error += (x - played) * (x - played);
    FFigures.ReferenceError += (x - referencePlayed) * (x - referencePlayed);
}

std::vector<uint8_t> EncodeCodes(std::span<const int16_t> samples, TEncoderChoice choice,
                                 const TCodesProgress& progress) {
    constexpr std::size_t ProgressBlock = 8192; // about a second of sound
    std::vector<uint8_t> codes;
    codes.reserve(samples.size());
    if (choice == TEncoderChoice::Search) {
        TSearchEncoder encoder;
        for (std::size_t at = 0; at < samples.size(); at += ProgressBlock) {
            // The search encoder is fed in blocks only so that progress can be reported: 20000
            // samples give calls at 8192, 16384 and 20000. Finish then gives the codes it still
            // holds.
            const std::size_t count = std::min(ProgressBlock, samples.size() - at);
            encoder.Encode(samples.data() + at, count, codes);
            if (progress)
                progress(at + count, samples.size());
        }
        encoder.Finish(codes);
    } else {
        TAdpcmCodec codec;
        for (int16_t sample : samples)
            codes.push_back(codec.Encode(sample));
    }
    return codes;
}

std::vector<uint8_t> PackCodes(std::span<const uint8_t> codes) {
    std::vector<uint8_t> stream((codes.size() + 1) / 2);
    for (std::size_t i = 0; i < codes.size(); ++i)
        stream[i / 2] |= static_cast<uint8_t>((codes[i] & 0x0F) << (i % 2 ? 4 : 0));
    return stream;
}

std::vector<uint8_t> EncodeSamples(const int16_t* samples, std::size_t count,
                                   TEncoderChoice choice) {
    return PackCodes(EncodeCodes(std::span<const int16_t>(samples, count), choice));
}

std::vector<int16_t> DecodeStream(std::span<const uint8_t> stream) {
    TAdpcmCodec codec;
    std::vector<int16_t> played(stream.size() * 2);
    codec.DecodeBlock(stream.data(), stream.size(), played.data());
    return played;
}

TEncodingFigures MeasureEncoding(const int16_t* samples, std::size_t count,
                                 std::span<const uint8_t> stream) {
    TEncodingMeter meter;
    // Stops at whichever runs out first, the samples or the stream's nibbles.
    for (std::size_t i = 0; i < count && i / 2 < stream.size(); ++i)
        meter.Add(samples[i], static_cast<uint8_t>(stream[i / 2] >> (i % 2 ? 4 : 0)));
    return meter.Figures();
}

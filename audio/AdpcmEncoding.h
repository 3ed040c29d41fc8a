#pragma once

#include "audio/AdpcmCodec.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// The choice of ADPCM encoder. Both give codes for the same unchanged decoder; the reference
// encoder is the usual greedy IMA ADPCM step, the search encoder TSearchEncoder.
enum class TEncoderChoice { Reference, Search };

// How well a stream reproduces its samples, and how the reference encoder did on the same ones.
struct TEncodingFigures {
    uint64_t Samples = 0;
    double SignalEnergy = 0;   // sum of squared samples
    double Error = 0;          // sum of squared differences, samples against what the device plays
    double ReferenceError = 0; // the same for the reference encoder's stream

    double SnrDb() const;
    double ReferenceSnrDb() const;
    // SnrDb() - ReferenceSnrDb(); 0 when both reproduce the samples exactly.
    double GainDb() const;
};

// Adds up the figures sample by sample: the codes through a decoder, and the reference
// encoder's codes of the same samples through another.
class TEncodingMeter {
public:
    void Add(int16_t sample, uint8_t code);
    const TEncodingFigures& Figures() const { return FFigures; }

private:
    TAdpcmCodec FDecoder;
    TAdpcmCodec FReference;
    TEncodingFigures FFigures;
};

// How far an encoding in memory has come: samples encoded so far, and of how many.
using TCodesProgress = std::function<void(std::size_t done, std::size_t total)>;

// One 4-bit code a sample, in the order the device plays them, from the encoder's start state.
// `progress`, when given, hears of every second or so of sound the search encoder takes.
std::vector<uint8_t> EncodeCodes(std::span<const int16_t> samples, TEncoderChoice choice,
                                 const TCodesProgress& progress = {});
// Two codes a byte, the first in the low nibble; an odd count leaves the last high nibble 0.
std::vector<uint8_t> PackCodes(std::span<const uint8_t> codes);
// The stream of `count` samples: EncodeCodes, packed.
std::vector<uint8_t> EncodeSamples(const int16_t* samples, std::size_t count,
                                   TEncoderChoice choice);
// What the device plays of a stream: two samples a byte, from predictor 0 and step index 0.
std::vector<int16_t> DecodeStream(std::span<const uint8_t> stream);
// The figures of `stream` for `count` samples, with those of the reference encoder beside.
TEncodingFigures MeasureEncoding(const int16_t* samples, std::size_t count,
                                 std::span<const uint8_t> stream);

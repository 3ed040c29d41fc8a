#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The choice of ADPCM encoder, for sample buffers and for WAV files. Both give the same raw
// stream (two 4-bit codes a byte, low nibble first) for the same unchanged decoder; the reference
// encoder is TWavHandler's greedy one, the search encoder TSearchEncoder.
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

// The stream of `count` samples; an odd count leaves the last byte's high nibble 0.
std::vector<uint8_t> EncodeSamples(const int16_t* samples, std::size_t count,
                                   TEncoderChoice choice);
// What the device plays of a stream: two samples a byte, from predictor 0 and step index 0.
std::vector<int16_t> DecodeStream(const std::vector<uint8_t>& stream);
// The figures of `stream` for `count` samples, with those of the reference encoder beside.
TEncodingFigures MeasureEncoding(const int16_t* samples, std::size_t count,
                                 const std::vector<uint8_t>& stream);

// Encodes the samples after a WAV file's 44-byte header into an ADPCM file, like
// TWavHandler::Wav2Adpcm: the reference choice is exactly that call; the search choice reads the
// samples the same way (a lone last byte is a sample of that value) and empties the ADPCM file
// even when the source does not open. False when either file did not open or a read, write or
// close failed. `figures`, when given, receives the figures of the stream written.
bool EncodeWavFile(const char* wavPath, const char* adpcmPath, TEncoderChoice choice,
                   TEncodingFigures* figures = nullptr);

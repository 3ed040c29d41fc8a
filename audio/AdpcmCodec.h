#pragma once

#include "audio/AdpcmTables.h"

#include <cstddef>
#include <cstdint>

// The IMA ADPCM codec: an encoder and a decoder state, each starting at predictor 0 and step
// index 0, and their steps. Codes pack two to a byte, the first sample in the low nibble.
class TAdpcmCodec {
public:
    void ResetEncoder() { FEncPredictor = FEncStepIndex = 0; }
    void ResetDecoder() { FDecPredictor = FDecStepIndex = 0; }

    // One encoder step: the 4-bit code of `sample`. Both steps are defined below, in the
    // header, so that they inline into a caller's per-sample loop.
    uint8_t Encode(int16_t sample);
    // One decoder step; only the low four bits of `code` are used.
    int16_t Decode(uint8_t code);

    // Encodes `count` samples into (count + 1) / 2 bytes; an odd count leaves its last code
    // alone in the last byte's low nibble. Returns the bytes written.
    size_t EncodeBlock(const int16_t* samples, size_t count, uint8_t* codes);
    // Decodes `bytes` bytes into 2 * bytes samples.
    void DecodeBlock(const uint8_t* codes, size_t bytes, int16_t* samples);

    int32_t EncPredictor() const { return FEncPredictor; }
    int32_t EncStepIndex() const { return FEncStepIndex; }
    int32_t DecPredictor() const { return FDecPredictor; }
    int32_t DecStepIndex() const { return FDecStepIndex; }

private:
    static int32_t ClampPredictor(int32_t predictor, int32_t sign);

    int32_t FEncPredictor = 0;
    int32_t FEncStepIndex = 0;
    int32_t FDecPredictor = 0;
    int32_t FDecStepIndex = 0;
};

// The predictor clamp of both steps, -32768..32767, as one select: a change with the sign bit
// set (sign -1) can only pass the lower end, any other only the upper one, and one unsigned
// test sees either.
inline int32_t TAdpcmCodec::ClampPredictor(int32_t predictor, int32_t sign) {
    const int32_t limit = sign ? -32768 : 32767;
    return static_cast<uint32_t>(predictor + 32768) > 65535u ? limit : predictor;
}

// The encoder step without a branch: the three greedy bit decisions become a count of the
// thresholds that the difference reaches, and every "if" a mask (ImaEncodeRow says why this is
// the same arithmetic). The property test proves it bit-identical to the literal form.
inline uint8_t TAdpcmCodec::Encode(int16_t sample) {
    const ImaEncodeRow& row = ImaEncodeTable[static_cast<uint32_t>(FEncStepIndex)];
    const int32_t diff = int32_t{sample} - FEncPredictor;
    const int32_t sign = diff >> 31; // -1 when the sample lies below the prediction, else 0
    const int32_t magnitude = (diff ^ sign) - sign;
    int32_t code = 0;
    int32_t vpdiff = row.Increment[0];
    for (int m = 1; m < 8; ++m) {
        const int32_t reached = magnitude >= row.Threshold[m];
        code += reached;
        vpdiff += row.Increment[m] & -reached;
    }
    FEncPredictor = ClampPredictor(FEncPredictor + ((vpdiff ^ sign) - sign), sign);
    FEncStepIndex = row.NextIndex[code];
    return static_cast<uint8_t>(code | (sign & 8));
}

// The decoder step read from a table of every code and step index.
inline int16_t TAdpcmCodec::Decode(uint8_t code) {
    const uint32_t c = code & 0x0Fu;
    const uint32_t index = static_cast<uint32_t>(FDecStepIndex);
    FDecPredictor =
        ClampPredictor(FDecPredictor + ImaDecodeTable.Delta[c][index], -int32_t(c >> 3));
    FDecStepIndex = ImaDecodeTable.NextIndex[c][index];
    return static_cast<int16_t>(FDecPredictor);
}

inline size_t TAdpcmCodec::EncodeBlock(const int16_t* samples, size_t count, uint8_t* codes) {
    size_t o = 0;
    size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const uint8_t low = Encode(samples[i]);
        const uint8_t high = Encode(samples[i + 1]);
        codes[o++] = static_cast<uint8_t>((high << 4) | low);
    }
    if (i < count) {
        codes[o++] = Encode(samples[i]);
    }
    return o;
}

inline void TAdpcmCodec::DecodeBlock(const uint8_t* codes, size_t bytes, int16_t* samples) {
    for (size_t i = 0; i < bytes; ++i) {
        samples[2 * i] = Decode(codes[i] & 0x0F);
        samples[2 * i + 1] = Decode(codes[i] >> 4);
    }
}

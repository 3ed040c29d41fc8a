/*
 * Keeps two separate IMA ADPCM states, one for the encoder and one for the decoder, each a
 * predictor and a step index into ImaStepSizeTable. Encode turns one 16-bit sample into a 4-bit
 * code and moves the encoder state; Decode turns one code back into a sample and moves the decoder
 * state. Both build the same difference from the same bits, so codes from Encode fed to Decode,
 * both starting from fresh states, leave the two predictors equal after every sample.
 */
#pragma once

#include "audio/AdpcmTables.h"

#include <cstdint>

// The IMA ADPCM encoder and decoder steps written literally, one numbered step
// after another. The baseline that the benchmark measures TWavHandler's codec against and that
// the property test proves it bit-identical to. Not part of the program.
struct LiteralImaCodec {
    // Both states start at predictor 0 and step index 0; each call keeps the predictor within
    // int16 range and the index within 0..88.
    int32_t EncPredictor = 0;
    int32_t EncStepIndex = 0;
    int32_t DecPredictor = 0;
    int32_t DecStepIndex = 0;

    uint8_t Encode(int16_t x) {
        int32_t step = ImaStepSizeTable[EncStepIndex];
        int32_t diff = x - EncPredictor;
        int32_t code;
        // Bit 3 (value 8) carries the sign, and diff is made non-negative so that the magnitude
        // bits can be found by successive subtraction.
        if (diff < 0) {
            code = 8;
            diff = -diff;
        } else {
            code = 0;
        }
        // vpdiff starts at step / 8 and adds exactly what Decode will add, so the encoder's
        // predictor follows the decoder's output, not the input. Example with a step of 7 and x =
        // 10: 10 >= 7 sets 4 (diff 3, vpdiff 7), then 3 >= 3 sets 2 (diff 0, vpdiff 10), then 0 <
        // 1, giving code 6 and predictor 10.
        int32_t vpdiff = step >> 3;
        if (diff >= step) {
            code |= 4;
            diff -= step;
            vpdiff += step;
        }
        step = step >> 1;
        if (diff >= step) {
            code |= 2;
            diff -= step;
            vpdiff += step;
        }
        step = step >> 1;
        if (diff >= step) {
            code |= 1;
            vpdiff += step;
        }
        if (code & 8)
            EncPredictor -= vpdiff;
        else
            EncPredictor += vpdiff;
        if (EncPredictor > 32767)
            EncPredictor = 32767;
        else if (EncPredictor < -32768)
            EncPredictor = -32768;
        // The table is indexed by the whole code including the sign bit, so both signs move the
        // step the same way; the clamp keeps the next step lookup within 0..88.
        EncStepIndex += ImaIndexTable[code];
        if (EncStepIndex < 0)
            EncStepIndex = 0;
        if (EncStepIndex > 88)
            EncStepIndex = 88;
        return static_cast<uint8_t>(code);
    }

    // Rebuilds vpdiff from the magnitude bits as Encode accumulated it: step / 2 and step / 4 here
    // match Encode's halved steps.
    int16_t Decode(uint8_t c) {
        const int32_t step = ImaStepSizeTable[DecStepIndex];
        int32_t vpdiff = step >> 3;
        if (c & 4)
            vpdiff += step;
        if (c & 2)
            vpdiff += step >> 1;
        if (c & 1)
            vpdiff += step >> 2;
        if (c & 8)
            DecPredictor -= vpdiff;
        else
            DecPredictor += vpdiff;
        if (DecPredictor > 32767)
            DecPredictor = 32767;
        else if (DecPredictor < -32768)
            DecPredictor = -32768;
        DecStepIndex += ImaIndexTable[c];
        if (DecStepIndex < 0)
            DecStepIndex = 0;
        if (DecStepIndex > 88)
            DecStepIndex = 88;
        return static_cast<int16_t>(DecPredictor);
    }
};

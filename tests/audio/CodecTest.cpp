// The IMA ADPCM codec: known vectors as tables, and one property test
// proving the fast forms bit-identical to the literal arithmetic.

#include "LiteralImaCodec.h"
#include "audio/WavHandler.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace {

struct EncodeCase {
    int16_t Sample;
    uint8_t Code;
    int32_t Predictor;
    int32_t StepIndex;
};

TEST(CodecTest, EncoderFromReset) {
    const EncodeCase cases[] = {
        {0, 0, 0, 0},   {32767, 7, 11, 8}, {-32768, 15, -11, 8}, {1, 1, 1, 0},
        {-1, 9, -1, 0}, {7, 4, 7, 2},      {8, 5, 8, 4},
    };
    TWavHandler h(nullptr, nullptr);
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.Sample);
        h.ResetEncoder();
        EXPECT_EQ(h.AdpcmEncode(c.Sample), c.Code);
        EXPECT_EQ(h.EncPredictor(), c.Predictor);
        EXPECT_EQ(h.EncStepIndex(), c.StepIndex);
    }
}

TEST(CodecTest, DecoderCodesFromReset) {
    // Code 8 at step index 0 leaves the predictor at 0: the sign is set but vpdiff is 0.
    const int16_t samples[16] = {0, 1, 3, 4, 7, 8, 10, 11, 0, -1, -3, -4, -7, -8, -10, -11};
    const int32_t stepIndexes[16] = {0, 0, 0, 0, 2, 4, 6, 8, 0, 0, 0, 0, 2, 4, 6, 8};
    TWavHandler h(nullptr, nullptr);
    for (uint8_t code = 0; code < 16; ++code) {
        SCOPED_TRACE(int{code});
        h.ResetDecoder();
        EXPECT_EQ(h.AdpcmDecode(code), samples[code]);
        EXPECT_EQ(h.DecPredictor(), samples[code]);
        EXPECT_EQ(h.DecStepIndex(), stepIndexes[code]);
    }
}

TEST(CodecTest, RunAtFullScale) {
    TWavHandler h(nullptr, nullptr);
    h.ResetEncoder();
    for (int i = 1; i <= 10; ++i) {
        EXPECT_EQ(h.AdpcmEncode(32767), 7) << "sample " << i;
        EXPECT_EQ(h.EncStepIndex(), 8 * i);
    }
    EXPECT_EQ(h.AdpcmEncode(32767), 2);
    EXPECT_EQ(h.EncPredictor(), 32767);
    EXPECT_EQ(h.EncStepIndex(), 79);
    for (int index = 78; index >= -5; --index) {
        EXPECT_EQ(h.AdpcmEncode(32767), 0);
        EXPECT_EQ(h.EncPredictor(), 32767);
        EXPECT_EQ(h.EncStepIndex(), std::max(index, 0));
    }
}

TEST(CodecTest, DirectionsKeepTheirOwnState) {
    TWavHandler h(nullptr, nullptr);
    h.ResetEncoder();
    h.ResetDecoder();
    h.AdpcmEncode(32767);
    EXPECT_EQ(h.DecPredictor(), 0);
    EXPECT_EQ(h.DecStepIndex(), 0);
    h.AdpcmDecode(15);
    EXPECT_EQ(h.EncPredictor(), 11);
    EXPECT_EQ(h.EncStepIndex(), 8);
    h.ResetEncoder();
    EXPECT_EQ(h.DecPredictor(), -11);
    EXPECT_EQ(h.DecStepIndex(), 8);
}

// Sample streams meant to drive the codec through every step index, both predictor clamps and
// every code: noise of every size, full-scale square waves, bursts after silence, sweeps.
std::vector<int16_t> Stream(int kind, std::mt19937& rng, std::size_t length) {
    std::vector<int16_t> out(length);
    for (std::size_t i = 0; i < length; ++i) {
        const uint32_t r = rng();
        switch (kind) {
        case 0: // full-scale white noise
            out[i] = static_cast<int16_t>(r);
            break;
        case 1: // quiet noise around 0
            out[i] = static_cast<int16_t>(static_cast<int32_t>(r % 33) - 16);
            break;
        case 2: // square waves at the limits with a period that changes now and then
            out[i] = ((i / (2 + (i >> 12) % 40)) & 1) ? int16_t{32767} : int16_t{-32768};
            break;
        case 3: // bursts of loud noise after silence
            out[i] = ((i >> 9) & 1) ? static_cast<int16_t>(r) : int16_t{0};
            break;
        default: { // a sine sweep of varying loudness, with a little noise
            const double t = static_cast<double>(i);
            const double level = 32767.0 * (0.5 + 0.5 * std::sin(t / 7000.0));
            const double tone = std::sin(t * (0.01 + 1.5 * (t / length)));
            const double v = level * tone + static_cast<int32_t>(r % 200) - 100;
            out[i] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
        }
        }
    }
    return out;
}

// Encode from a reset and decode from a reset: the decoder reproduces the encoder's predictor
// and step index after every sample; the state stays in range; and the fast encoder and decoder
// of TWavHandler agree bit for bit with the literal step-by-step forms.
TEST(CodecTest, PropertyFastFormsMatchLiteralAndDecoderFollowsEncoder) {
    std::mt19937 rng(20240611);
    std::array<bool, 89> indexSeen{};
    std::array<bool, 16> codeSeen{};
    bool topClamp = false;
    bool bottomClamp = false;
    long mismatches = 0;

    for (int kind = 0; kind < 5; ++kind) {
        SCOPED_TRACE(kind);
        const std::vector<int16_t> samples = Stream(kind, rng, 200000);
        TWavHandler h(nullptr, nullptr);
        LiteralImaCodec literal;
        h.ResetEncoder();
        std::vector<uint8_t> codes;
        std::vector<int32_t> predictors;
        std::vector<int32_t> stepIndexes;
        for (int16_t x : samples) {
            const uint8_t code = h.AdpcmEncode(x);
            mismatches += code != literal.Encode(x) || h.EncPredictor() != literal.EncPredictor ||
                          h.EncStepIndex() != literal.EncStepIndex;
            codes.push_back(code);
            predictors.push_back(h.EncPredictor());
            stepIndexes.push_back(h.EncStepIndex());
        }
        h.ResetDecoder();
        for (std::size_t i = 0; i < codes.size(); ++i) {
            const int16_t y = h.AdpcmDecode(codes[i]);
            mismatches += y != literal.Decode(codes[i]) || y != predictors[i] ||
                          h.DecPredictor() != predictors[i] || h.DecStepIndex() != stepIndexes[i] ||
                          h.DecStepIndex() != literal.DecStepIndex;
            ASSERT_LE(codes[i], 15);
            ASSERT_GE(stepIndexes[i], 0);
            ASSERT_LE(stepIndexes[i], 88);
            ASSERT_GE(predictors[i], -32768);
            ASSERT_LE(predictors[i], 32767);
            indexSeen[stepIndexes[i]] = true;
            codeSeen[codes[i]] = true;
            topClamp |= predictors[i] == 32767;
            bottomClamp |= predictors[i] == -32768;
        }
    }

    // Codes that no encoder would write next to each other still decode alike.
    TWavHandler h(nullptr, nullptr);
    LiteralImaCodec literal;
    h.ResetDecoder();
    for (int i = 0; i < 1000000; ++i) {
        const uint8_t code = static_cast<uint8_t>(rng() & 15);
        mismatches +=
            h.AdpcmDecode(code) != literal.Decode(code) || h.DecStepIndex() != literal.DecStepIndex;
        topClamp |= h.DecPredictor() == 32767;
        bottomClamp |= h.DecPredictor() == -32768;
    }

    EXPECT_EQ(mismatches, 0);
    for (int index = 0; index <= 88; ++index)
        EXPECT_TRUE(indexSeen[index]) << "step index " << index << " never reached";
    for (int code = 0; code < 16; ++code)
        EXPECT_TRUE(codeSeen[code]) << "code " << code << " never written";
    EXPECT_TRUE(topClamp);
    EXPECT_TRUE(bottomClamp);
}

} // namespace

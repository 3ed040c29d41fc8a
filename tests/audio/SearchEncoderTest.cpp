// The search encoder: its stream played by the reference decoder is what it believed, it sounds
// better than the greedy encoder, it is deterministic and its storage does not grow.

#include "audio/SearchEncoder.h"
#include "AudioTestSupport.h"
#include "SystemReasons.h"
#include "audio/AdpcmEncoding.h"
#include "audio/AdpcmFiles.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

namespace audiotest {
namespace {

constexpr double Pi = 3.14159265358979323846;

// The value is clamped before rounding, so anything beyond the 16-bit range saturates instead of
// wrapping. For example, Saturate(90000.0) gives 32767. Because lround rounds halves away from
// zero, Saturate(-1.5) gives -2.
int16_t Saturate(double v) {
    return static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

// Voiced sound: a pulse train of gliding pitch through three formant resonators, in syllables
// with pauses, and hiss bursts for fricatives.
std::vector<int16_t> SpeechLike(std::size_t count, uint32_t seed) {
    // The seed drives both the noise and the pitch's phase offset, so each seed gives a different
    // signal that repeats exactly on every run.
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<int16_t> out(count);
    double phase = 0;
    // For each of the three resonators, y[f][0] holds its last output and y[f][1] the one before.
    // Zero-initialising them starts every filter at rest.
    double y[3][2] = {};
    for (std::size_t i = 0; i < count; ++i) {
        // Time in seconds, taking 8000 samples per second.
        const double t = double(i) / 8000.0;
        const double pitch = 120.0 + 60.0 * std::sin(2 * Pi * 0.7 * t + seed);
        // Each sample advances the phase by pitch/8000 of a cycle, and a unit impulse fires
        // whenever the phase crosses 1. At 120 Hz that is one pulse about every 66.7 samples.
        phase += pitch / 8000.0;
        double excitation = 0;
        if (phase >= 1.0) {
            phase -= 1.0;
            excitation = 1.0;
        }
        const double syllable = std::sin(2 * Pi * 3.5 * t);
        // Only the part of the 3.5 Hz syllable wave above 0.1 voices the sound, so each cycle has
        // a pause where voiced is 0.
        const double voiced = syllable > 0.1 ? syllable : 0.0;
        // The first formant glides over 250..750 Hz, the second over 1000..2000 Hz, and the third
        // stays at 2600 Hz.
        const double formants[3] = {500 + 250 * std::sin(2 * Pi * 1.3 * t),
                                    1500 + 500 * std::sin(2 * Pi * 0.9 * t + 1), 2600};
        double v = 0;
        for (int f = 0; f < 3; ++f) {
            // This is a two-pole resonator, next = x + 2r·cos(w)·y1 − r²·y2, with its poles at
            // radius r = 0.97. A radius below 1 keeps the ringing decaying between pulses.
            const double r = 0.97;
            const double a1 = 2 * r * std::cos(2 * Pi * formants[f] / 8000.0);
            const double next = excitation + a1 * y[f][0] - r * r * y[f][1];
            y[f][1] = y[f][0];
            y[f][0] = next;
            // Higher formants are weighted 1/2 and 1/3, so the lowest one dominates.
            v += next / (f + 1);
        }
        // Hiss fires only in the trough of the syllable wave, below -0.6, where voiced is already
        // 0, so the fricatives fill the pauses. The noise generator is drawn here only in that
        // case, which shifts the draws for later samples.
        const double hiss = syllable < -0.6 ? 900.0 * noise(rng) : 0.0;
        // A background of 30·noise on every sample keeps the pauses from being exact silence.
        out[i] = Saturate(2500.0 * voiced * v + hiss + 30.0 * noise(rng));
    }
    return out;
}

// Tones: a slow sweep, then a chord whose loudness swells and fades.
std::vector<int16_t> Tonal(std::size_t count) {
    std::vector<int16_t> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = double(i) / 8000.0;
        // The phase is 200t + 300t², so the instantaneous frequency is 200 + 600t Hz. For
        // Tonal(40000) the sweep covers the first 20000 samples, 2.5 s, and so ends near 1700 Hz.
        const double sweep = 8000.0 * std::sin(2 * Pi * (200.0 * t + 300.0 * t * t));
        const double chord =
            std::sin(2 * Pi * 440 * t) + std::sin(2 * Pi * 554 * t) + std::sin(2 * Pi * 659 * t);
        // The chord's envelope sin(πt) passes through zero at each whole second, so its loudness
        // swells and fades once per second. Three unit sines sum to at most 3, so the peaks stay
        // within about 18000.
        out[i] = Saturate(i < count / 2 ? sweep : 6000.0 * std::sin(Pi * t) * chord);
    }
    return out;
}

// Full-scale square waves and noise bursts drive the predictor into both clamps and the step
// index to 88; silence and small wiggles between them bring it back down to 0.
std::vector<int16_t> Extremes(uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<int16_t> out;
    // The signal is 24 blocks of 400 samples, 9600 in all, cycling through four kinds of block.
    for (int block = 0; block < 24; ++block) {
        for (int i = 0; i < 400; ++i) {
            switch (block % 4) {
            case 0:
                // A square wave that flips between the two 16-bit ends every 7 samples.
                out.push_back(int16_t((i / 7) % 2 ? 32767 : -32768));
                break;
            case 1:
                out.push_back(0);
                break;
            case 2:
                // A full-range 32-bit draw truncated to 16 bits.
                out.push_back(static_cast<int16_t>(rng()));
                break;
            default:
                // Small wiggles in -4..4.
                out.push_back(static_cast<int16_t>(int(rng() % 9) - 4));
                break;
            }
        }
    }
    return out;
}

// The codes the encoder emitted, and the samples it reported the decoder would play for them.
struct TSearchRun {
    std::vector<uint8_t> Codes;
    std::vector<int16_t> Played;
};

// Samples are fed in pieces of `chunk`, with a shorter last piece. For example, 130 samples in
// chunks of 7 make 18 calls of 7 and one of 4. Finish then flushes the codes the encoder still
// holds. For an empty input no Encode call is made at all.
TSearchRun Search(const std::vector<int16_t>& samples, int width, std::size_t chunk,
                  TSearchKernel kernel = TSearchKernel::Best) {
    TSearchEncoder encoder(width, kernel);
    TSearchRun run;
    for (std::size_t i = 0; i < samples.size(); i += chunk)
        encoder.Encode(samples.data() + i, std::min(chunk, samples.size() - i), run.Codes,
                       &run.Played);
    // Encode emits codes a bounded distance behind the samples, so only after Finish do Codes and
    // Played hold one entry per sample.
    encoder.Finish(run.Codes, &run.Played);
    return run;
}

// Each signal is encoded in chunks of 1000 and its codes are replayed through two independent
// decoders. Across the three signals of one width, the test also checks that the stream reached
// both predictor clamps and visited every step index, 0 to 88, which is 89 values. Without that
// coverage the agreement it checks would prove little.
TEST(SearchEncoderTest, DecoderPlaysWhatTheSearchBelieved) {
    const std::vector<int16_t> signals[] = {Extremes(1), Extremes(2), SpeechLike(20000, 3)};
    for (int width : {1, 4, 16, 64}) {
        std::set<int32_t> stepIndexes;
        bool upperClamp = false;
        bool lowerClamp = false;
        for (const std::vector<int16_t>& samples : signals) {
            SCOPED_TRACE(testing::Message() << "width " << width << ", " << samples.size());
            const TSearchRun run = Search(samples, width, 1000);
            // These are asserts rather than expectations, so the indexing below never runs past
            // the vectors.
            ASSERT_EQ(run.Codes.size(), samples.size());
            ASSERT_EQ(run.Played.size(), samples.size());
            TAdpcmCodec decoder;
            LiteralImaCodec literal;
            for (std::size_t i = 0; i < samples.size(); ++i) {
                ASSERT_LT(run.Codes[i], 16) << i;
                // This is computed from the decoder's state before Decode, to tell when the
                // decoder's clamp actually changed the result.
                const int32_t unclamped =
                    decoder.DecPredictor() +
                    ImaDecodeTable.Delta[run.Codes[i]][std::size_t(decoder.DecStepIndex())];
                const int16_t played = decoder.Decode(run.Codes[i]);
                ASSERT_EQ(played, run.Played[i]) << "sample " << i;
                // A second, literal decoder must agree as well, so the stream does not depend on
                // one decoder's shortcuts.
                ASSERT_EQ(literal.Decode(run.Codes[i]), played) << "sample " << i;
                upperClamp |= unclamped > 32767;
                lowerClamp |= unclamped < -32768;
                stepIndexes.insert(decoder.DecStepIndex());
            }
        }
        EXPECT_TRUE(upperClamp) << "width " << width;
        EXPECT_TRUE(lowerClamp) << "width " << width;
        EXPECT_EQ(stepIndexes.size(), 89u) << "width " << width;
    }
}

TEST(SearchEncoderTest, ClampsAreReachedExactly) {
    // Unclamped arithmetic would put the predictor past either end: the stream must still play
    // exactly the believed values there.
    std::vector<int16_t> samples;
    for (int i = 0; i < 3000; ++i)
        samples.push_back(int16_t((i / 50) % 2 ? 32767 : -32768));
    // Half-periods of 50 samples over 3000 samples give 60 full-scale swings, all encoded in a
    // single chunk.
    const TSearchRun run = Search(samples, 16, samples.size());
    int atTop = 0;
    int atBottom = 0;
    TAdpcmCodec decoder;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const int16_t played = decoder.Decode(run.Codes[i]);
        ASSERT_EQ(played, run.Played[i]) << i;
        atTop += played == 32767;
        atBottom += played == -32768;
    }
    // More than 100 samples must land exactly on each end. Without that, the exactness checked
    // above would hardly be tested at the clamps.
    EXPECT_GT(atTop, 100);
    EXPECT_GT(atBottom, 100);
}

struct GainCase {
    const char* Name;
    std::vector<int16_t> Samples;
    double MinGainDb; // over the reference encoder
};

TEST(SearchEncoderTest, SoundsBetterThanTheReference) {
    // The thresholds differ by signal: speech-like input must gain at least 3 dB, the tones 0.5 dB
    // and the extremes 1 dB.
    const GainCase cases[] = {
        {"speech-like 1", SpeechLike(40000, 11), 3.0},
        {"speech-like 2", SpeechLike(40000, 12), 3.0},
        {"speech-like 3", SpeechLike(40000, 13), 3.0},
        {"tonal", Tonal(40000), 0.5},
        {"extremes", Extremes(5), 1.0},
    };
    for (const GainCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<uint8_t> search =
            EncodeSamples(c.Samples.data(), c.Samples.size(), TEncoderChoice::Search);
        const TEncodingFigures figures =
            MeasureEncoding(c.Samples.data(), c.Samples.size(), search);
        // The figures' own error against an independent decode of the stream.
        const std::vector<int16_t> played = ReferenceDecode(search);
        double error = 0;
        for (std::size_t i = 0; i < c.Samples.size(); ++i)
            error += std::pow(double(c.Samples[i]) - played[i], 2);
        // MeasureEncoding must report exactly this sum, so its figures match what a decoder really
        // plays.
        EXPECT_DOUBLE_EQ(figures.Error, error);
        // The search's error may equal the reference's but never exceed it.
        EXPECT_LE(figures.Error, figures.ReferenceError);
        EXPECT_GE(figures.GainDb(), c.MinGainDb)
            << "reference " << figures.ReferenceSnrDb() << " dB, search " << figures.SnrDb();
    }
}

TEST(SearchEncoderTest, ReferenceChoiceIsTheGreedyEncoder) {
    // An odd length, 5001, also exercises a last sample that does not fill a pair.
    const std::vector<int16_t> samples = SpeechLike(5001, 7);
    const std::vector<uint8_t> stream =
        EncodeSamples(samples.data(), samples.size(), TEncoderChoice::Reference);
    Bytes data;
    PutSamples(data, samples);
    // Choosing the reference encoder must reproduce the greedy encoder's stream byte for byte. Its
    // gain is then exactly 0 dB, because its error is the reference error.
    EXPECT_EQ(stream, ReferenceAdpcm(data));
    EXPECT_EQ(MeasureEncoding(samples.data(), samples.size(), stream).GainDb(), 0.0);
}

TEST(SearchEncoderTest, SameBytesWhateverTheChunks) {
    const std::vector<int16_t> samples = SpeechLike(12000, 21);
    const TSearchRun whole = Search(samples, 16, samples.size());
    EXPECT_EQ(Search(samples, 16, samples.size()).Codes, whole.Codes);
    // Chunks of 1, 3 and 4097 fall out of step with every block boundary, and 64 falls on them.
    // The codes must not depend on where the input is split.
    for (std::size_t chunk : {1u, 3u, 64u, 4097u}) {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(Search(samples, 16, chunk).Codes, whole.Codes);
    }
    // A reused encoder starts each stream anew.
    TSearchEncoder encoder(16);
    std::vector<uint8_t> first;
    std::vector<uint8_t> second;
    encoder.Encode(samples.data(), samples.size(), first);
    encoder.Finish(first);
    encoder.Encode(samples.data(), samples.size(), second);
    encoder.Finish(second);
    // The second stream equals the first only if Finish leaves no state behind from the first
    // stream.
    EXPECT_EQ(first, whole.Codes);
    EXPECT_EQ(second, whole.Codes);
}

TEST(SearchEncoderTest, StorageDoesNotGrowWithLength) {
    // The widest beam gets a shorter input and a single round, because it is slow.
    for (int width : {1, 16, TSearchEncoder::MaxBeamWidth}) {
        SCOPED_TRACE(width);
        TSearchEncoder encoder(width);
        const std::size_t atStart = encoder.StorageBytes();
        // Long enough to pass through the decision history many times over.
        const std::vector<int16_t> samples =
            SpeechLike(width == TSearchEncoder::MaxBeamWidth ? 3000 : 20000, 31);
        std::vector<uint8_t> codes;
        std::size_t mostPending = 0;
        const int rounds = width == TSearchEncoder::MaxBeamWidth ? 1 : 4;
        // No Finish is called between rounds, so the rounds form one continuous stream of rounds ×
        // samples.size() samples.
        for (int round = 0; round < rounds; ++round) {
            for (std::size_t i = 0; i < samples.size(); i += 500) {
                encoder.Encode(samples.data() + i, 500, codes);
                // Codes come out a bounded distance behind the samples.
                mostPending =
                    std::max(mostPending, (round * samples.size() + i + 500) - codes.size());
            }
            EXPECT_EQ(encoder.StorageBytes(), atStart) << "round " << round;
        }
        // At most one 500-sample chunk plus 200 samples may be held back, whatever the width.
        EXPECT_LE(mostPending, 500u + 200u);
        encoder.Finish(codes);
        EXPECT_EQ(codes.size(), rounds * samples.size());
        EXPECT_EQ(encoder.StorageBytes(), atStart);
    }
}

TEST(SearchEncoderTest, ShortInputs) {
    // Counts below the chunk of 7 need one Encode call, and 0 needs none before Finish. Each must
    // still yield exactly one code per sample.
    for (std::size_t count : {0u, 1u, 2u, 4u, 5u, 130u}) {
        SCOPED_TRACE(count);
        const std::vector<int16_t> samples = SpeechLike(count, 41);
        const TSearchRun run = Search(samples, 16, 7);
        ASSERT_EQ(run.Codes.size(), count);
        TAdpcmCodec decoder;
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_EQ(decoder.Decode(run.Codes[i]), run.Played[i]);
    }
}

// Inputs that push the search: silence, full-scale square waves, clipped and unclipped noise, a
// clipped loud tone, and lengths at and around the encoder's internal blocks (the look ahead of
// 6, the vector lanes of 8, the decision block of 64 and the history of 128).
struct TInput {
    std::string Name;
    std::vector<int16_t> Samples;
};

// One generator, seeded 77, is shared by the noise lambdas in call order, so every input is the
// same on every run.
std::vector<TInput> HardInputs() {
    std::mt19937 rng(77);
    std::vector<TInput> inputs;
    // This builds `count` samples from sample(i), saturated to 16 bits, and appends them under
    // `name`.
    const auto add = [&inputs](std::string name, std::size_t count, auto sample) {
        std::vector<int16_t> samples(count);
        for (std::size_t i = 0; i < count; ++i)
            samples[i] = Saturate(sample(i));
        inputs.push_back({std::move(name), std::move(samples)});
    };
    add("silence", 3000, [](std::size_t) { return 0.0; });
    for (std::size_t period : {2u, 7u, 50u, 301u})
        add("square " + std::to_string(period), 3000,
            [period](std::size_t i) { return (i / period) % 2 ? 32767.0 : -32768.0; });
    add("white noise", 6000, [&rng](std::size_t) { return double(int16_t(rng())); });
    add("quiet noise", 6000, [&rng](std::size_t) { return double(int(rng() % 61) - 30); });
    // An amplitude of 90000 saturates to flat tops at both ends. The tone is 300 Hz, taking 8000
    // samples per second.
    add("clipped tone", 6000,
        [](std::size_t i) { return 90000.0 * std::sin(2 * Pi * 300.0 * double(i) / 8000.0); });
    // Three times full-range noise clips most samples.
    add("clipped noise", 6000, [&rng](std::size_t) { return 3.0 * double(int16_t(rng())); });
    inputs.push_back({"extremes", Extremes(9)});
    inputs.push_back({"speech-like", SpeechLike(8000, 19)});
    // The lengths straddle multiples of the block sizes named above, for example 63/64/65,
    // 127/128/129 and 191/192/193. Lengths 0 and 1 cover the empty and single-sample cases.
    for (std::size_t count : {0u,   1u,   2u,   3u,   5u,   6u,   7u,   8u,   9u,   63u,  64u, 65u,
                              127u, 128u, 129u, 134u, 135u, 191u, 192u, 193u, 199u, 256u, 257u})
        add("noise of " + std::to_string(count), count,
            [&rng](std::size_t) { return double(int16_t(rng())); });
    return inputs;
}

// The squared error of what the decoder plays for the codes, from predictor 0, step index 0.
double PlayedError(const std::vector<int16_t>& samples, const std::vector<uint8_t>& codes) {
    // The error is summed in double, since squared differences of up to 65535² over thousands of
    // samples would overflow 32 bits.
    LiteralImaCodec decoder;
    double error = 0;
    for (std::size_t i = 0; i < samples.size(); ++i)
        error += std::pow(double(samples[i]) - decoder.Decode(codes[i]), 2);
    return error;
}

TEST(SearchEncoderTest, NeverWorseThanTheReference) {
    for (const TInput& input : HardInputs()) {
        LiteralImaCodec reference;
        std::vector<uint8_t> greedy;
        // The greedy stream is the literal encoder's code for each sample in turn.
        for (int16_t sample : input.Samples)
            greedy.push_back(reference.Encode(sample));
        const double referenceError = PlayedError(input.Samples, greedy);
        for (int width : {8, TSearchEncoder::DefaultBeamWidth}) {
            SCOPED_TRACE(input.Name + ", width " + std::to_string(width));
            const TSearchRun run = Search(input.Samples, width, 1000);
            ASSERT_EQ(run.Codes.size(), input.Samples.size());
            // Equal error is allowed, so inputs where greedy is already optimal still pass.
            EXPECT_LE(PlayedError(input.Samples, run.Codes), referenceError);
        }
    }
}

TEST(SearchEncoderTest, EveryKernelGivesThePortableCodes) {
    std::vector<TSearchKernel> kernels;
    for (TSearchKernel k :
         {TSearchKernel::Sse41, TSearchKernel::Avx2, TSearchKernel::Wasm128, TSearchKernel::Avx512})
        if (FindSearchKernels(k))
            kernels.push_back(k);
    if (kernels.empty())
        GTEST_SKIP() << "no SIMD kernel on this machine";
    for (const TInput& input : HardInputs()) {
        for (int width :
             {1, 7, 9, TSearchEncoder::DefaultBeamWidth, TSearchEncoder::MaxBeamWidth}) {
            // Every input other than the short noise ones has at least 3000 samples, so only those
            // reach the widest beam.
            if (width == TSearchEncoder::MaxBeamWidth && input.Samples.size() > 300)
                continue; // the portable kernel is slow at that width
            const TSearchRun portable = Search(input.Samples, width, 500, TSearchKernel::Portable);
            for (TSearchKernel kernel : kernels) {
                SCOPED_TRACE(input.Name + ", width " + std::to_string(width) + ", kernel " +
                             std::to_string(int(kernel)));
                TSearchEncoder probe(width, kernel);
                // The encoder must really run the kernel it was asked for, or this comparison
                // would test the fallback.
                ASSERT_EQ(probe.Kernel(), kernel);
                const TSearchRun run = Search(input.Samples, width, 500, kernel);
                EXPECT_EQ(run.Codes, portable.Codes);
                EXPECT_EQ(run.Played, portable.Played);
            }
        }
    }
}

using SearchWavFileTest = AudioFilesTest;

TEST_F(SearchWavFileTest, FileHoldsTheSampleBufferStream) {
    const std::vector<int16_t> samples = SpeechLike(12344, 51);
    Bytes data;
    PutSamples(data, samples);
    // The odd lengths: a lone last byte is a sample (4k+1), a third byte is not used (4k+3).
    for (const Bytes& tail : {Bytes{}, Bytes{0x7F}, Bytes{0x34, 0x12, 0x7F}}) {
        SCOPED_TRACE(tail.size());
        Bytes withExtra = data;
        withExtra.insert(withExtra.end(), tail.begin(), tail.end());
        WriteFile(Path("a.wav"), WavFile(withExtra));
        std::vector<int16_t> taken = samples;
        if (tail.size() == 1)
            taken.push_back(0x7F);
        if (tail.size() == 3)
            taken.push_back(0x1234);

        TEncodingFigures figures;
        ASSERT_TRUE(
            EncodeWavFile(Path("a.wav"), Path("s.adpcm"), TEncoderChoice::Search, &figures).Ok());
        const Bytes search = ReadFile(Path("s.adpcm"));
        // The file must hold exactly the in-memory search encoding of the samples it was read as.
        EXPECT_EQ(search, EncodeSamples(taken.data(), taken.size(), TEncoderChoice::Search));
        // Both encoders emit streams of the same length for the same input.
        EXPECT_EQ(search.size(), ReferenceAdpcm(withExtra).size());
        EXPECT_EQ(figures.Samples, taken.size());
        EXPECT_GT(figures.GainDb(), 1.0);

        TEncodingFigures referenceFigures;
        ASSERT_TRUE(EncodeWavFile(Path("a.wav"), Path("r.adpcm"), TEncoderChoice::Reference,
                                  &referenceFigures)
                        .Ok());
        EXPECT_EQ(ReadFile(Path("r.adpcm")), ReferenceAdpcm(withExtra));
        // For the reference choice, its own error is the reference error. That reference error
        // must match the one the search run reported, since both come from the same input.
        EXPECT_EQ(referenceFigures.Error, referenceFigures.ReferenceError);
        EXPECT_EQ(referenceFigures.ReferenceError, figures.ReferenceError);
    }
}

// Both encoders fail alike, saying which file and why, and a failed encoding leaves an earlier
// ADPCM file as it was (the sender never sees it: Load stops at the failure) and the source
// untouched.
TEST_F(SearchWavFileTest, FailuresAreReportedAndLoseNothing) {
    const Bytes source = WavFile(Bytes(100, 1));
    WriteFile(Path("a.wav"), source);
    // This file already exists and must keep its 100 bytes of 0x55 through every failing case.
    WriteFile(Path("earlier.adpcm"), Bytes(100, 0x55));
    const struct {
        std::string Wav;
        std::string Adpcm;
        TFileError Error;
        std::string Blamed;
        std::string Reason;
    } cases[] = {
        {Path("missing.wav"), Path("earlier.adpcm"), TFileError::CannotRead, Path("missing.wav"),
         MissingFileReason()},
        {Path("a.wav"), Path("no-such-dir/a.adpcm"), TFileError::CannotWrite,
         Path("no-such-dir/a.adpcm"), MissingFolderReason()},
        {Path("a.wav"), Path("a.wav"), TFileError::IsTheSource, Path("a.wav"),
         "the source file itself"},
        {Path("a.wav"), Dir, TFileError::CannotWrite, Dir, "a folder, not a regular file"},
    };
    // Each case is checked under both encoders, so their failures must be alike.
    for (const TEncoderChoice choice : {TEncoderChoice::Reference, TEncoderChoice::Search}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Wav + " -> " + c.Adpcm);
            // The figures pointer is left out here, so it must be optional.
            const TResult encoded = EncodeWavFile(c.Wav, c.Adpcm, choice);
            EXPECT_EQ(encoded.Error, c.Error);
            EXPECT_EQ(encoded.Path, c.Blamed);
            EXPECT_EQ(encoded.Reason, c.Reason);
            EXPECT_EQ(ReadFile(Path("earlier.adpcm")), Bytes(100, 0x55));
            // Even when the output names the source itself, the source's bytes stay unchanged.
            EXPECT_EQ(ReadFile(Path("a.wav")), source);
        }
    }
}

} // namespace
} // namespace audiotest

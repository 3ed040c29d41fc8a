// The decoded WAV writer, its failures, and libsndfile reading its files.

#include "AudioTestSupport.h"
#include "audio/WavHandler.h"

// Where the build has libsndfile for its target (not yet for Windows).
#ifdef ORVANE_TESTS_HAVE_SNDFILE
#include <sndfile.h>
#endif

namespace audiotest {
namespace {

using Adpcm2WavTest = AudioFilesTest;

// The decoded WAV header for `count` ADPCM bytes, written out byte by byte.
Bytes ExpectedHeader(uint32_t count) {
    Bytes out = {0x52, 0x49, 0x46, 0x46};
    PutU32(out, 4 * count + 36);
    const Bytes fixed = {0x57, 0x41, 0x56, 0x45, 0x66, 0x6D, 0x74, 0x20, 0x10, 0x00, 0x00,
                         0x00, 0x01, 0x00, 0x01, 0x00, 0x40, 0x1F, 0x00, 0x00, 0x80, 0x3E,
                         0x00, 0x00, 0x02, 0x00, 0x10, 0x00, 0x64, 0x61, 0x74, 0x61};
    out.insert(out.end(), fixed.begin(), fixed.end());
    PutU32(out, 4 * count);
    return out;
}

Bytes ExpectedWav(const Bytes& adpcm, const std::vector<int16_t>& samples) {
    Bytes out = ExpectedHeader(static_cast<uint32_t>(adpcm.size()));
    PutSamples(out, samples);
    return out;
}

struct DecodeCase {
    const char* Name;
    Bytes Adpcm;
    std::vector<int16_t> Samples;
};

TEST_F(Adpcm2WavTest, ByteCases) {
    const DecodeCase cases[] = {
        {"empty", {}, {}},
        {"0x77", {0x77}, {11, 41}},
        {"0x07: one sample more than its source", {0x07}, {11, 13}},
        {"0x99", {0x99}, {-1, -2}},
        {"0xF7", {0xF7}, {11, -19}},
    };
    TWavHandler h(nullptr, nullptr);
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(Path("a.adpcm"), c.Adpcm);
        EXPECT_TRUE(h.Adpcm2Wav(Path("a.adpcm").c_str(), Path("a.wav").c_str()));
        EXPECT_EQ(ReadFile(Path("a.wav")), ExpectedWav(c.Adpcm, c.Samples));
    }
    WriteFile(Path("b.adpcm"), {0x99});
    ASSERT_TRUE(h.Adpcm2Wav(Path("b.adpcm").c_str(), Path("b.wav").c_str()));
    const Bytes wav = ReadFile(Path("b.wav"));
    EXPECT_EQ(Bytes(wav.begin() + 44, wav.end()), (Bytes{0xFF, 0xFF, 0xFE, 0xFF}));
}

// Sizes around the 1024-byte output buffer (256 ADPCM bytes); every decoded header passes the
// WAV file check, and decoding twice on one object gives the same file.
TEST_F(Adpcm2WavTest, SizesAcrossBuffers) {
    const std::size_t counts[] = {0, 1, 255, 256, 257, 512, 1000};
    TWavHandler h(nullptr, nullptr);
    for (std::size_t count : counts) {
        SCOPED_TRACE(count);
        const Bytes adpcm = RandomBytes(count, static_cast<uint32_t>(count) + 100);
        WriteFile(Path("a.adpcm"), adpcm);
        ASSERT_TRUE(h.Adpcm2Wav(Path("a.adpcm").c_str(), Path("a.wav").c_str()));
        const Bytes wav = ReadFile(Path("a.wav"));
        EXPECT_EQ(wav.size(), 44 + 4 * count);
        EXPECT_EQ(wav, ExpectedWav(adpcm, ReferenceDecode(adpcm)));
        std::string info;
        EXPECT_EQ(TWavHandler::CheckWavFile(Path("a.wav").c_str(), info), 0) << info;

        ASSERT_TRUE(h.Adpcm2Wav(Path("a.adpcm").c_str(), Path("again.wav").c_str()));
        EXPECT_EQ(ReadFile(Path("again.wav")), wav);
    }
}

// Wav2Adpcm then Adpcm2Wav on one object: the decoded samples are the encoder's predictors, plus
// one when the source held an odd number of samples. Decoding first leaves the converter's own
// streams alone.
TEST_F(Adpcm2WavTest, RoundTripOnOneObject) {
    for (std::size_t samples : {2999, 3000}) {
        SCOPED_TRACE(samples);
        const Bytes data = RandomBytes(2 * samples, 42);
        WriteFile(Path("src.wav"), WavFile(data));
        WriteFile(Path("other.adpcm"), {0x77});
        TWavHandler h(Path("src.wav").c_str(), Path("src.adpcm").c_str());
        ASSERT_TRUE(h.Adpcm2Wav(Path("other.adpcm").c_str(), Path("other.wav").c_str()));

        std::vector<int16_t> predictors;
        LiteralImaCodec encoder;
        for (std::size_t i = 0; i < samples; ++i) {
            encoder.Encode(static_cast<int16_t>(data[2 * i] | (data[2 * i + 1] << 8)));
            predictors.push_back(static_cast<int16_t>(encoder.EncPredictor));
        }
        ASSERT_TRUE(h.Wav2Adpcm());
        ASSERT_TRUE(h.Adpcm2Wav(Path("src.adpcm").c_str(), Path("src_recovered.wav").c_str()));
        const Bytes wav = ReadFile(Path("src_recovered.wav"));
        ASSERT_EQ(wav.size(), 44 + 2 * (samples + samples % 2));
        for (std::size_t i = 0; i < samples; ++i)
            ASSERT_EQ(static_cast<int16_t>(wav[44 + 2 * i] | (wav[45 + 2 * i] << 8)), predictors[i])
                << "sample " << i;
    }
}

// False when a file does not open or a write, flush or close fails; the fixture checks
// that nothing is left open.
TEST_F(Adpcm2WavTest, FailuresAreReported) {
    WriteFile(Path("a.adpcm"), RandomBytes(300, 5));
    TWavHandler h(nullptr, nullptr);
    EXPECT_FALSE(h.Adpcm2Wav(Path("missing.adpcm").c_str(), Path("a.wav").c_str()));
    EXPECT_FALSE(h.Adpcm2Wav(Path("a.adpcm").c_str(), Path("no-such-folder/a.wav").c_str()));
    EXPECT_FALSE(h.Adpcm2Wav(Path("missing.adpcm").c_str(), Path("no-such-folder/a.wav").c_str()));
    EXPECT_FALSE(h.Adpcm2Wav(Path("a.adpcm").c_str(), "/dev/full"));
    std::filesystem::create_directory(Path("folder.adpcm"));
    EXPECT_FALSE(h.Adpcm2Wav(Path("folder.adpcm").c_str(), Path("b.wav").c_str()));
    EXPECT_TRUE(h.Adpcm2Wav(Path("a.adpcm").c_str(), Path("a.wav").c_str()));
}

// Nothing to decode must not cost an existing WAV file its content.
TEST_F(Adpcm2WavTest, MissingAdpcmFileLeavesTheWavFileAlone) {
    const Bytes existing = RandomBytes(100, 3);
    WriteFile(Path("keep.wav"), existing);
    TWavHandler h(nullptr, nullptr);
    EXPECT_FALSE(h.Adpcm2Wav(Path("missing.adpcm").c_str(), Path("keep.wav").c_str()));
    EXPECT_EQ(ReadFile(Path("keep.wav")), existing);
}

#ifdef ORVANE_TESTS_HAVE_SNDFILE
// Interoperability: libsndfile opens the decoded file as 8000 Hz mono 16-bit PCM with the
// expected frame count and reads the expected samples.
TEST_F(Adpcm2WavTest, LibsndfileReadsTheDecodedFile) {
    TWavHandler h(nullptr, nullptr);
    for (std::size_t count : {1, 257, 4000}) {
        SCOPED_TRACE(count);
        const Bytes adpcm = RandomBytes(count, 9);
        WriteFile(Path("a.adpcm"), adpcm);
        ASSERT_TRUE(h.Adpcm2Wav(Path("a.adpcm").c_str(), Path("a.wav").c_str()));

        SF_INFO sfinfo{};
        SNDFILE* file = sf_open(Path("a.wav").c_str(), SFM_READ, &sfinfo);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(sfinfo.samplerate, 8000);
        EXPECT_EQ(sfinfo.channels, 1);
        EXPECT_EQ(sfinfo.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        EXPECT_EQ(sfinfo.frames, static_cast<sf_count_t>(2 * count));
        std::vector<int16_t> samples(2 * count + 10);
        EXPECT_EQ(sf_readf_short(file, samples.data(), static_cast<sf_count_t>(samples.size())),
                  static_cast<sf_count_t>(2 * count));
        samples.resize(2 * count);
        EXPECT_EQ(samples, ReferenceDecode(adpcm));
        sf_close(file);
    }
}
#endif

} // namespace
} // namespace audiotest

// The WAV-to-ADPCM converter, its failures and the lone trailing byte.

#include "AudioTestSupport.h"
#include "audio/WavHandler.h"

namespace audiotest {
namespace {

using Wav2AdpcmTest = AudioFilesTest;

Bytes SampleBytes(const std::vector<int16_t>& samples) {
    Bytes out;
    PutSamples(out, samples);
    return out;
}

struct ByteCase {
    const char* Name;
    Bytes Data; // after the header
    Bytes Adpcm;
};

TEST_F(Wav2AdpcmTest, ByteCases) {
    const ByteCase cases[] = {
        {"no data", {}, {}},
        {"0 and 0", SampleBytes({0, 0}), {0x00}},
        {"32767 and 32767", SampleBytes({32767, 32767}), {0x77}},
        {"32767 then -32768: first code low", SampleBytes({32767, -32768}), {0xF7}},
        {"one sample 1000", SampleBytes({1000}), {0x07}},
        {"3 bytes, third 0x00", {0xE8, 0x03, 0x00}, {0x07}},
        {"3 bytes, third 0xFF", {0xE8, 0x03, 0xFF}, {0x07}},
        // 255, not -1 (which would give 0x09): the missing high byte is 0.
        {"lone byte 0xFF", {0xFF}, {0x07}},
        {"two samples and a lone byte", {0, 0, 0, 0, 0xFF}, {0x00, 0x07}},
    };
    for (const ByteCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(Path("a.wav"), WavFile(c.Data));
        TWavHandler h(Path("a.wav").c_str(), Path("a.adpcm").c_str());
        EXPECT_TRUE(h.Wav2Adpcm());
        // Read while the converter still lives: the file is complete and closed already.
        EXPECT_EQ(ReadFile(Path("a.adpcm")), c.Adpcm);
    }
}

// Lengths around the 1024-byte input block: the encoder state crosses block boundaries, the
// output equals encoding the data in one piece, and the size is L/4 rounded up.
TEST_F(Wav2AdpcmTest, BlocksAreOneContinuousStream) {
    const std::size_t lengths[] = {4,    5,    6,    7,    1020, 1023, 1024,
                                   1025, 1026, 1027, 2048, 2049, 5001};
    for (std::size_t length : lengths) {
        SCOPED_TRACE(length);
        const Bytes data = RandomBytes(length, static_cast<uint32_t>(length));
        WriteFile(Path("a.wav"), WavFile(data));
        TWavHandler h(Path("a.wav").c_str(), Path("a.adpcm").c_str());
        ASSERT_TRUE(h.Wav2Adpcm());
        const Bytes adpcm = ReadFile(Path("a.adpcm"));
        EXPECT_EQ(adpcm.size(), (length + 3) / 4);
        EXPECT_EQ(adpcm, ReferenceAdpcm(data));
    }
    WriteFile(Path("b.wav"), WavFile(RandomBytes(1026, 7)));
    TWavHandler h(Path("b.wav").c_str(), Path("b.adpcm").c_str());
    ASSERT_TRUE(h.Wav2Adpcm());
    const Bytes adpcm = ReadFile(Path("b.adpcm"));
    ASSERT_EQ(adpcm.size(), 257u);
    EXPECT_EQ(adpcm.back() >> 4, 0);
}

TEST_F(Wav2AdpcmTest, HeaderSteersNothing) {
    const Bytes data = RandomBytes(3000, 1);
    Bytes other = data;
    other.insert(other.begin(), 44, 0xA5); // not a WAV header at all
    WriteFile(Path("a.wav"), WavFile(data));
    WriteFile(Path("b.wav"), other);
    TWavHandler a(Path("a.wav").c_str(), Path("a.adpcm").c_str());
    TWavHandler b(Path("b.wav").c_str(), Path("b.adpcm").c_str());
    ASSERT_TRUE(a.Wav2Adpcm());
    ASSERT_TRUE(b.Wav2Adpcm());
    EXPECT_EQ(ReadFile(Path("a.adpcm")), ReadFile(Path("b.adpcm")));

    // Bytes after the data chunk are encoded too: the size follows the file, not the header.
    Bytes longer = WavFile(SampleBytes({100, 200}));
    PutTag(longer, "LIST");
    WriteFile(Path("c.wav"), longer);
    TWavHandler c(Path("c.wav").c_str(), Path("c.adpcm").c_str());
    ASSERT_TRUE(c.Wav2Adpcm());
    EXPECT_EQ(ReadFile(Path("c.adpcm")), ReferenceAdpcm({100, 0, 200, 0, 'L', 'I', 'S', 'T'}));
}

TEST_F(Wav2AdpcmTest, SourceShorterThanItsHeaderGivesEmptyFile) {
    for (std::size_t size : {0, 10, 43, 44}) {
        SCOPED_TRACE(size);
        WriteFile(Path("a.wav"), Bytes(size, 0x11));
        TWavHandler h(Path("a.wav").c_str(), Path("a.adpcm").c_str());
        EXPECT_TRUE(h.Wav2Adpcm());
        EXPECT_TRUE(std::filesystem::exists(Path("a.adpcm")));
        EXPECT_TRUE(ReadFile(Path("a.adpcm")).empty());
    }
}

// A file that does not open, or a write, read or close that fails, gives false, and no
// stream that is not open is touched (the fixture checks that no descriptor is left open).
TEST_F(Wav2AdpcmTest, FailuresAreReported) {
    const Bytes source = WavFile(RandomBytes(4000, 3));
    WriteFile(Path("a.wav"), source);
    {
        SCOPED_TRACE("source does not open: an earlier ADPCM file stays as it was");
        WriteFile(Path("old.adpcm"), {1, 2, 3});
        TWavHandler h(Path("missing.wav").c_str(), Path("old.adpcm").c_str());
        EXPECT_FALSE(h.Wav2Adpcm());
        EXPECT_EQ(ReadFile(Path("old.adpcm")), (Bytes{1, 2, 3}));
    }
    {
        SCOPED_TRACE("ADPCM file does not open");
        TWavHandler h(Path("a.wav").c_str(), Path("no-such-folder/a.adpcm").c_str());
        EXPECT_FALSE(h.Wav2Adpcm());
        EXPECT_EQ(ReadFile(Path("a.wav")), source);
    }
    {
        SCOPED_TRACE("neither opens");
        TWavHandler h(Path("missing.wav").c_str(), Path("no-such-folder/a.adpcm").c_str());
        EXPECT_FALSE(h.Wav2Adpcm());
    }
    {
        SCOPED_TRACE("the disk is full");
        TWavHandler h(Path("a.wav").c_str(), "/dev/full");
        EXPECT_FALSE(h.Wav2Adpcm());
    }
    {
        SCOPED_TRACE("the source is a folder, which is not read at all");
        std::filesystem::create_directory(Path("folder.wav"));
        TWavHandler h(Path("folder.wav").c_str(), Path("b.adpcm").c_str());
        EXPECT_FALSE(h.Wav2Adpcm());
    }
    {
        SCOPED_TRACE("a second call finds the ADPCM file closed");
        TWavHandler h(Path("a.wav").c_str(), Path("c.adpcm").c_str());
        EXPECT_TRUE(h.Wav2Adpcm());
        EXPECT_FALSE(h.Wav2Adpcm());
        EXPECT_EQ(ReadFile(Path("c.adpcm")).size(), 1000u);
    }
}

} // namespace
} // namespace audiotest

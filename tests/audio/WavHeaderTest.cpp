// The header reader's struct: the fields as stored, every fault in the check's order, and the
// listing made from them.

#include "audio/WavHeader.h"
#include "AudioTestSupport.h"

#include <vector>

namespace audiotest {
namespace {

using WavHeaderTest = AudioFilesTest;

TEST_F(WavHeaderTest, ReadsEveryFieldAsStored) {
    WavHeader h;
    h.Channels = 2;
    h.SamplesPerSecond = 44100;
    h.BytesPerSecond = 0x80000000u; // printed as the signed number it is stored as
    h.BlockAlign = 4;
    h.BitsPerSample = 24;
    const std::string path = Path("x.wav");
    WriteFile(path, h.ToBytes());

    const TWavHeaderInfo info = ReadWavHeader(path.c_str());
    EXPECT_EQ(info.FormatTag, 1);
    EXPECT_EQ(info.Channels, 2);
    EXPECT_EQ(info.SamplesPerSecond, 44100u);
    EXPECT_EQ(info.BytesPerSecond, 0x80000000u);
    EXPECT_EQ(info.BlockAlign, 4);
    EXPECT_EQ(info.BitsPerSample, 24);
    EXPECT_EQ(info.RiffLength, 1036u);
    EXPECT_EQ(info.DataLength, 1000u);
    EXPECT_EQ(info.Faults, (std::vector{TWavFault::SampleRate, TWavFault::SampleFormat}));
    EXPECT_EQ(WavCheckLines(info), (std::vector<std::string>{
                                       "Type: 1",
                                       "Channels: 2",
                                       "Bits: 24",
                                       "Samples per second: 44100",
                                       "Bytes per second: -2147483648",
                                       "Aligned: 4",
                                       "RIFF lenght: 1036",
                                       "Data length: 1000",
                                       "",
                                       "Error: Samples rate must 8000",
                                   }));
}

// Every fault is found, though the listing names only the first, and a layout fault hides the
// values that a broken header cannot be trusted for.
TEST_F(WavHeaderTest, ListsEveryFaultAndReportsTheFirst) {
    WavHeader h;
    h.Wave = "WAVX";
    h.Format = 3;
    h.SamplesPerSecond = 16000;
    const std::string path = Path("x.wav");
    WriteFile(path, h.ToBytes());

    const TWavHeaderInfo info = ReadWavHeader(path.c_str());
    EXPECT_EQ(info.Faults,
              (std::vector{TWavFault::NoWave, TWavFault::NotPcm, TWavFault::SampleRate}));
    EXPECT_FALSE(info.HasValues());
    EXPECT_EQ(WavCheckLines(info), std::vector<std::string>{"Error: No CHUNK identifier detected"});
}

TEST_F(WavHeaderTest, PassingHeaderHasNoFaultAndListsValuesOnly) {
    const std::string path = Path("ok.wav");
    WriteFile(path, WavFile(Bytes(1000, 0)));
    const TWavHeaderInfo info = ReadWavHeader(path.c_str());
    EXPECT_TRUE(info.Passed());
    EXPECT_EQ(WavCheckLines(info).size(), 8u);
    EXPECT_EQ(WavCheckLines(info).back(), "Data length: 1000");
}

// Bytes in memory (a browser's file) are judged as the file holding them, a short one as if
// zeros followed it.
TEST_F(WavHeaderTest, BytesInMemoryAreJudgedAsTheirFile) {
    WavHeader h;
    h.SamplesPerSecond = 11025;
    const Bytes cases[] = {h.ToBytes(), WavFile(Bytes(10, 1)), Bytes(20, 0), Bytes{}};
    for (const Bytes& bytes : cases) {
        const std::string path = Path("m.wav");
        WriteFile(path, bytes);
        const TWavHeaderInfo fromFile = ReadWavHeader(path.c_str());
        const TWavHeaderInfo fromBytes = ParseWavHeader(bytes);
        EXPECT_EQ(fromBytes.Faults, fromFile.Faults) << bytes.size() << " bytes";
        EXPECT_EQ(WavCheckLines(fromBytes), WavCheckLines(fromFile)) << bytes.size() << " bytes";
    }
}

TEST_F(WavHeaderTest, MissingFileCannotBeOpened) {
    const TWavHeaderInfo info = ReadWavHeader(Path("absent.wav").c_str());
    EXPECT_EQ(info.Faults, std::vector{TWavFault::CantOpen});
    EXPECT_EQ(WavCheckLines(info), std::vector<std::string>{"Can't open selected file"});
    EXPECT_EQ(ReadWavHeader(nullptr).Faults, std::vector{TWavFault::CantOpen});
}

} // namespace
} // namespace audiotest

// The WAV file check, 16-bit mono test included, as one outcome table.

#include "AudioTestSupport.h"
#include "audio/WavHandler.h"

#include <algorithm>
#include <cstdint>
#include <functional>

namespace audiotest {
namespace {

// The eight value lines of a header that passed the six tests.
std::string ValueLines(const WavHeader& h) {
    // Fields stored as unsigned 32-bit print as their signed 32-bit value, so 0x80000000 reads
    // -2147483648 and 0xFFFFFFFF reads -1; the 16-bit fields print unsigned.
    auto s32 = [](uint32_t v) { return std::to_string(static_cast<int32_t>(v)); };
    // The wording and order must match CheckWavFile's text exactly, since the table compares whole
    // strings.
    return "Type: " + std::to_string(h.Format) + "\nChannels: " + std::to_string(h.Channels) +
           "\nBits: " + std::to_string(h.BitsPerSample) +
           "\nSamples per second: " + s32(h.SamplesPerSecond) +
           "\nBytes per second: " + s32(h.BytesPerSecond) +
           "\nAligned: " + std::to_string(h.BlockAlign) + "\nRIFF lenght: " + s32(h.RiffLength) +
           "\nData length: " + s32(h.DataLength) + "\n";
}

// Both errors start with a blank line because they follow the value lines.
const std::string RateError = "\nError: Samples rate must 8000\n";
const std::string MonoError = "\nError: Samples must be 16-bit mono\n";

// Used as Keep, it leaves the whole file, since the cut takes the smaller of Keep and the file
// size.
constexpr std::size_t All = SIZE_MAX;

// One row: how to build the file, and what CheckWavFile must return and leave in info.
struct CheckCase {
    const char* Name;
    std::function<void(WavHeader&)> Change; // applied to the canonical header
    std::size_t Keep;                       // bytes kept of the header and 1000 data bytes
    // 0 for a file that passes, -1 otherwise.
    int Result;
    bool Values;       // info starts with the changed header's values
    std::string Error; // what follows them
};

using WavCheckTest = AudioFilesTest;

TEST_F(WavCheckTest, OutcomeTable) {
    // Leaves the canonical header: PCM, 16-bit mono at 8000, 1000 data bytes and RIFF length 1036.
    auto none = [](WavHeader&) {};
    const CheckCase cases[] = {
        {"canonical", none, All, 0, true, ""},
        {"empty file", none, 0, -1, false, "Error: No RIFF identifier detected\n"},
        {"riff in lower case", [](WavHeader& h) { h.Riff = "riff"; }, All, -1, false,
         "Error: No RIFF identifier detected\n"},
        {"RIFX", [](WavHeader& h) { h.Riff = "RIFX"; }, All, -1, false,
         "Error: No RIFF identifier detected\n"},
        {"wave in lower case", [](WavHeader& h) { h.Wave = "wave"; }, All, -1, false,
         "Error: No CHUNK identifier detected\n"},
        {"ends after the RIFF length", none, 8, -1, false, "Error: No CHUNK identifier detected\n"},
        {"FMT in upper case", [](WavHeader& h) { h.Fmt = "FMT "; }, All, -1, false,
         "Error: No FMT identifier detected\n"},
        {"fmt without its blank", [](WavHeader& h) { h.Fmt = std::string("fmt\0", 4); }, All, -1,
         false, "Error: No FMT identifier detected\n"},
        {"ends after WAVE", none, 12, -1, false, "Error: No FMT identifier detected\n"},
        {"LIST chunk before data", [](WavHeader& h) { h.Data = "LIST"; }, All, -1, false,
         "Error: No DATA identifier detected\n"},
        {"DATA in upper case", [](WavHeader& h) { h.Data = "DATA"; }, All, -1, false,
         "Error: No DATA identifier detected\n"},
        // In a file with an 18-byte fmt chunk, offset 36 holds the chunk's last two bytes.
        {"fmt chunk of 18 bytes",
         [](WavHeader& h) {
             // The data tag is still looked for at offset 36 whatever FmtLength says, so this row
             // shows that an 18-byte chunk is refused.
             h.FmtLength = 18;
             h.Data = std::string("\0\0da", 4);
         },
         All, -1, false, "Error: No DATA identifier detected\n"},
        {"ends after the fmt fields", none, 36, -1, false, "Error: No DATA identifier detected\n"},
        {"format 3 (float)", [](WavHeader& h) { h.Format = 3; }, All, -1, false,
         "Error: No samples presented\n"},
        {"format 0xFFFE (extensible)", [](WavHeader& h) { h.Format = 0xFFFE; }, All, -1, false,
         "Error: No samples presented\n"},
        {"RIFF length one short", [](WavHeader& h) { h.RiffLength = 1035; }, All, -1, false,
         "Error: Incorrect slice length\n"},
        {"chunk after the data", [](WavHeader& h) { h.RiffLength = 1036 + 26; }, All, -1, false,
         "Error: Incorrect slice length\n"},
        {"ends at 40 bytes, RIFF length 1036", none, 40, -1, false,
         "Error: Incorrect slice length\n"},
        // The data length lies beyond the end, so it counts as 0 and pairs with RIFF length 36.
        {"ends at 40 bytes, RIFF length 36", [](WavHeader& h) { h.RiffLength = 36; }, 40, 0, false,
         "Type: 1\nChannels: 1\nBits: 16\nSamples per second: 8000\nBytes per second: 16000\n"
         "Aligned: 2\nRIFF lenght: 36\nData length: 0\n"},
        {"length sum wraps at 32 bits",
         [](WavHeader& h) {
             // 4294967260 + 36 wraps to 0 in 32 bits, equal to RiffLength 0, so the length test
             // passes.
             h.DataLength = 4294967260u;
             h.RiffLength = 0;
         },
         All, 0, true, ""},
        {"data cut short", none, 54, 0, true, ""},
        {"44100 stereo: only the rate error",
         [](WavHeader& h) {
             // Both faults are present, but only the rate error is printed, so the rate test comes
             // before the mono test.
             h.SamplesPerSecond = 44100;
             h.Channels = 2;
         },
         All, -1, true, RateError},
        {"rate 7999", [](WavHeader& h) { h.SamplesPerSecond = 7999; }, All, -1, true, RateError},
        {"rate 2^31 prints negative", [](WavHeader& h) { h.SamplesPerSecond = 0x80000000u; }, All,
         -1, true, RateError},
        {"bytes per second 2^32-1 prints -1", [](WavHeader& h) { h.BytesPerSecond = 0xFFFFFFFFu; },
         All, 0, true, ""},
        {"block align 65535 prints unsigned", [](WavHeader& h) { h.BlockAlign = 65535; }, All, 0,
         true, ""},
        {"stereo at 8000", [](WavHeader& h) { h.Channels = 2; }, All, -1, true, MonoError},
        {"8-bit at 8000", [](WavHeader& h) { h.BitsPerSample = 8; }, All, -1, true, MonoError},
        {"channels 65535 prints unsigned", [](WavHeader& h) { h.Channels = 65535; }, All, -1, true,
         MonoError},
        {"no channels", [](WavHeader& h) { h.Channels = 0; }, All, -1, true, MonoError},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WavHeader header;
        c.Change(header);
        // The header comes first, then 1000 bytes of 0x5A as data, then the file is cut to Keep
        // bytes.
        Bytes file = header.ToBytes();
        file.resize(file.size() + 1000, 0x5A);
        file.resize(std::min(c.Keep, file.size()));
        WriteFile(Path("case.wav"), file);
        // The stale text shows that CheckWavFile replaces info rather than appending to it.
        std::string info = "stale text";
        EXPECT_EQ(TWavHandler::CheckWavFile(Path("case.wav").c_str(), info), c.Result);
        // Rows with Values expect the changed header's fields printed before the error.
        EXPECT_EQ(info, (c.Values ? ValueLines(header) : "") + c.Error);
    }
}

TEST_F(WavCheckTest, CanonicalFileListsItsValues) {
    WriteFile(Path("a.wav"), WavFile(Bytes(1000, 0)));
    std::string info;
    // RIFF length 1036 is 36 plus the 1000 data bytes.
    ASSERT_EQ(TWavHandler::CheckWavFile(Path("a.wav").c_str(), info), 0);
    EXPECT_EQ(info, "Type: 1\nChannels: 1\nBits: 16\nSamples per second: 8000\n"
                    "Bytes per second: 16000\nAligned: 2\nRIFF lenght: 1036\nData length: 1000\n");
}

TEST_F(WavCheckTest, WrapAroundAndNegativePrinting) {
    WavHeader h;
    h.DataLength = 4294967260u; // + 36 wraps to 0
    h.RiffLength = 0;
    h.SamplesPerSecond = 0x80000000u;
    h.BytesPerSecond = 0xFFFFFFFFu;
    // Header only, with no data bytes; the length test uses the header's fields, so the wrapped
    // sum still matches.
    WriteFile(Path("a.wav"), h.ToBytes());
    std::string info;
    // The lengths pass, so the -1 comes from the rate alone, and the values are printed before the
    // error.
    EXPECT_EQ(TWavHandler::CheckWavFile(Path("a.wav").c_str(), info), -1);
    // Data length -36 is 4294967260 read as a signed 32-bit number.
    EXPECT_EQ(info, "Type: 1\nChannels: 1\nBits: 16\nSamples per second: -2147483648\n"
                    "Bytes per second: -1\nAligned: 2\nRIFF lenght: 0\nData length: -36\n"
                    "\nError: Samples rate must 8000\n");
}

TEST_F(WavCheckTest, FileThatDoesNotOpen) {
    // An empty path, a missing file and a missing folder all fail at opening, before any header
    // test.
    const std::string paths[] = {"", Path("missing.wav"), Path("no-such-folder/a.wav")};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        std::string info = "stale text";
        EXPECT_EQ(TWavHandler::CheckWavFile(path.c_str(), info), -1);
        // On an open failure, info holds only this line, with the stale text gone.
        EXPECT_EQ(info, "Can't open selected file\n");
    }
}

} // namespace
} // namespace audiotest

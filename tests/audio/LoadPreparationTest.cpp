// One load's preparation: what is sent is what the encoder wrote, never the file read back, and a
// source that changes while it is read is no load at all.

#include "audio/LoadPreparation.h"
#include "AudioTestSupport.h"
#include "audio/AdpcmFiles.h"
#include "audio/StreamFile.h"
#include "audio/WavHandler.h"

#include <filesystem>
#include <functional>
#include <sys/stat.h>

namespace audiotest {
namespace {

namespace fs = std::filesystem;

class LoadPreparationTest : public AudioFilesTest {
protected:
    // A source of `dataBytes` bytes after its header, and the ADPCM file it must give.
    Bytes MakeSource(std::size_t dataBytes, uint32_t seed = 7) {
        const Bytes data = RandomBytes(dataBytes, seed);
        WriteFile(Path("voice.wav"), WavFile(data));
        return ReferenceAdpcm(data);
    }
    TLoadFiles Files() const { return {Path("voice.wav"), Path("voice.adpcm"), {}}; }
};

// The plan holds the encoder's bytes up to the cap and the whole output's size, however long
// the output: the writer spoils the file as soon as it is written, and nothing reads it back.
TEST_F(LoadPreparationTest, SendsWhatTheEncoderWroteNotTheFile) {
    const struct {
        std::size_t DataBytes;
        uint32_t Length;
        bool Search; // the search encoder too (seconds for the longest)
    } cases[] = {{0, 0, true},
                 {1000, 250, true},
                 {4 * 524284, 524284, false},
                 {4 * 524284 + 400, 524284, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.DataBytes);
        const Bytes expected = MakeSource(c.DataBytes);
        for (const TEncoderChoice choice : {TEncoderChoice::Reference, TEncoderChoice::Search}) {
            const bool search = choice == TEncoderChoice::Search;
            if (search && !c.Search)
                continue;
            SCOPED_TRACE(search ? "search" : "reference");
            Bytes encoded;
            TStreamPlan plan;
            const TResult prepared = PrepareLoad(
                Files(),
                [&](TWrittenStream& written) {
                    TResult result = EncodeWavFile(Path("voice.wav"), Path("voice.adpcm"), choice,
                                                   nullptr, {}, &written);
                    encoded = ReadFile(Path("voice.adpcm"));
                    WriteFile(Path("voice.adpcm"), Bytes(7, 0xEE));
                    return result;
                },
                plan);
            ASSERT_TRUE(prepared.Ok()) << prepared.Reason;
            if (!search) {
                EXPECT_EQ(encoded, expected);
            }
            EXPECT_EQ(plan.Path, Path("voice.adpcm"));
            EXPECT_EQ(plan.FileSize, encoded.size());
            EXPECT_EQ(plan.Length, c.Length);
            EXPECT_EQ(Bytes(plan.Bytes().begin(), plan.Bytes().end()),
                      Bytes(encoded.begin(), encoded.begin() + c.Length));
        }
    }
}

// The window's converter hands its bytes over the same way.
TEST_F(LoadPreparationTest, TheConverterHandsOverWhatItWrote) {
    const Bytes expected = MakeSource(40000);
    std::unique_ptr<TWavHandler> converter;
    TStreamPlan plan;
    const TResult prepared = PrepareLoad(
        Files(),
        [&](TWrittenStream& written) {
            converter = std::make_unique<TWavHandler>(Path("voice.wav").c_str(),
                                                      Path("voice.adpcm").c_str());
            converter->Wav2Adpcm(&written);
            fs::remove(Path("voice.adpcm"));
            return converter->LastResult();
        },
        plan);
    ASSERT_TRUE(prepared.Ok()) << prepared.Reason;
    EXPECT_EQ(plan.FileSize, expected.size());
    EXPECT_EQ(Bytes(plan.Bytes().begin(), plan.Bytes().end()), expected);
}

// The tap sees the whole file as it is written, past the cap too: the checksum of the file.
TEST_F(LoadPreparationTest, TapSeesEveryByteWritten) {
    MakeSource(4 * 524284 + 4000);
    Bytes tapped;
    TStreamPlan plan;
    const TResult prepared = PrepareLoad(
        Files(),
        [&](TWrittenStream& written) {
            return EncodeWavFile(Path("voice.wav"), Path("voice.adpcm"), TEncoderChoice::Reference,
                                 nullptr, {}, &written);
        },
        plan,
        [&](std::span<const uint8_t> bytes) {
            tapped.insert(tapped.end(), bytes.begin(), bytes.end());
        });
    ASSERT_TRUE(prepared.Ok()) << prepared.Reason;
    EXPECT_TRUE(plan.Truncated());
    EXPECT_EQ(tapped, ReadFile(Path("voice.adpcm")));
}

// An output that is the source is refused before the writer runs.
TEST_F(LoadPreparationTest, OutputThatIsTheSourceIsRefusedBeforeWriting) {
    MakeSource(1000);
    fs::create_symlink(Path("voice.wav"), Path("decoded.wav"));
    TLoadFiles files = Files();
    files.LaterOutputs.push_back(Path("decoded.wav"));
    bool wrote = false;
    TStreamPlan plan;
    const TResult prepared = PrepareLoad(
        files,
        [&](TWrittenStream&) {
            wrote = true;
            return TResult::Done();
        },
        plan);
    EXPECT_EQ(prepared.Error, TFileError::IsTheSource);
    EXPECT_EQ(prepared.Path, Path("decoded.wav"));
    EXPECT_FALSE(wrote);
    EXPECT_EQ(plan.Data, nullptr);
}

// What happens to the source while it is read, between its opening and the end of its data.
struct ChangeCase {
    const char* Name;
    std::function<void(const std::string& source)> Change;
    bool Changed;
};

std::vector<ChangeCase> Changes() {
    return {
        {"untouched", [](const std::string&) {}, false},
        {"cut short", [](const std::string& s) { fs::resize_file(s, 44 + 1000); }, true},
        {"grown",
         [](const std::string& s) {
             std::FILE* f = std::fopen(s.c_str(), "ab");
             std::fputs("more samples", f);
             std::fclose(f);
         },
         true},
        {"replaced",
         [](const std::string& s) {
             WriteFile(s + ".new", WavFile(RandomBytes(80000, 3)));
             fs::rename(s + ".new", s);
         },
         true},
        {"removed", [](const std::string& s) { fs::remove(s); }, true},
    };
}

// A source that changes while it is read gives no ADPCM file and nothing to send, and says so;
// an earlier ADPCM file stays as it was. The search encoder's progress comes between its reads.
TEST_F(LoadPreparationTest, SourceThatChangesWhileReadIsNoLoad) {
    for (const ChangeCase& c : Changes()) {
        for (const bool converter : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (converter ? ", converter" : ", search encoder"));
            const Bytes expected = MakeSource(80000);
            WriteFile(Path("voice.adpcm"), {1, 2, 3});
            std::unique_ptr<TWavHandler> handler;
            TStreamPlan plan;
            const TResult prepared = PrepareLoad(
                Files(),
                [&](TWrittenStream& written) {
                    if (converter) {
                        // Opened and past its header: the rest is read by the conversion.
                        handler = std::make_unique<TWavHandler>(Path("voice.wav").c_str(),
                                                                Path("voice.adpcm").c_str());
                        c.Change(Path("voice.wav"));
                        handler->Wav2Adpcm(&written);
                        return handler->LastResult();
                    }
                    bool changed = false;
                    const auto progress = [&](uint64_t done, uint64_t) {
                        if (done > 0 && !changed) {
                            changed = true;
                            c.Change(Path("voice.wav"));
                        }
                    };
                    return EncodeWavFile(Path("voice.wav"), Path("voice.adpcm"),
                                         TEncoderChoice::Search, nullptr, progress, &written);
                },
                plan);
            if (!c.Changed) {
                ASSERT_TRUE(prepared.Ok()) << prepared.Reason;
                EXPECT_EQ(plan.FileSize, 20000u);
                if (converter) {
                    EXPECT_EQ(ReadFile(Path("voice.adpcm")), expected);
                }
                continue;
            }
            EXPECT_EQ(prepared.Error, TFileError::SourceChanged);
            EXPECT_EQ(prepared.Path, Path("voice.wav"));
            EXPECT_EQ(prepared.Reason, "the source changed while it was read");
            EXPECT_EQ(plan.Data, nullptr);
            EXPECT_EQ(ReadFile(Path("voice.adpcm")), (Bytes{1, 2, 3}));
            std::size_t files = 0;
            for ([[maybe_unused]] const auto& entry : fs::directory_iterator(Dir))
                ++files;
            EXPECT_EQ(files, c.Name == std::string("removed") ? 1u : 2u) << "a temporary file";
        }
    }
}

// An ADPCM file written earlier is read once, through: its size and what one stream carries.
TEST_F(LoadPreparationTest, StreamFileReadsSizeAndHead) {
    for (const std::size_t size :
         {std::size_t(0), std::size_t(61), std::size_t(524284), std::size_t(600000)}) {
        SCOPED_TRACE(size);
        const Bytes bytes = RandomBytes(size, 11);
        WriteFile(Path("clip.adpcm"), bytes);
        TStreamPlan plan;
        ASSERT_TRUE(ReadStreamFile(Path("clip.adpcm"), plan).Ok());
        EXPECT_EQ(plan.FileSize, size);
        EXPECT_EQ(plan.Length, std::min<std::size_t>(size, 524284));
        EXPECT_EQ(Bytes(plan.Bytes().begin(), plan.Bytes().end()),
                  Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(plan.Length)));
    }
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    for (const std::string& path : {Path("missing.adpcm"), Path("fifo")}) {
        SCOPED_TRACE(path);
        TStreamPlan plan;
        const TResult read = ReadStreamFile(path, plan);
        EXPECT_EQ(read.Error, TFileError::CannotRead);
        EXPECT_EQ(plan.Data, nullptr);
    }
}

} // namespace
} // namespace audiotest

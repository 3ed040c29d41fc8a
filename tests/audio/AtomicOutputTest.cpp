#include "audio/AtomicOutput.h"
#include "audio/AdpcmFiles.h"
#include "audio/WrittenStream.h"

#include "AudioTestSupport.h"
#include "SmallDisk.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace audiotest {
namespace {

namespace fs = std::filesystem;

class AtomicOutputTest : public AudioFilesTest {
protected:
    // The names in the folder, so that a temporary file left behind shows.
    std::vector<std::string> Names(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static unsigned ModeOf(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }
    static bool Put(std::FILE* file, const Bytes& bytes) {
        return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    // The output's stream, or null with `Why` saying why not.
    std::FILE* Open(TAtomicOutput& output) {
        std::FILE* file = nullptr;
        Why = output.Open(file).Reason;
        return file;
    }
    std::string Why;
};

// Until the commit the target shows nothing new; after it, the whole content and nothing else.
TEST_F(AtomicOutputTest, CommitPutsTheWholeFileInPlace) {
    const Bytes content = RandomBytes(100000, 1);
    TAtomicOutput output(Path("out.bin"));
    EXPECT_EQ(output.Target(), Path("out.bin"));
    std::FILE* file = Open(output);
    ASSERT_NE(file, nullptr) << Why;
    ASSERT_TRUE(Put(file, content));
    EXPECT_FALSE(fs::exists(Path("out.bin")));
    EXPECT_EQ(Names(Dir).size(), 1u) << "the temporary file lies beside the target";
    ASSERT_TRUE(output.Commit().Ok());
    EXPECT_EQ(ReadFile(Path("out.bin")), content);
    EXPECT_EQ(Names(Dir), std::vector<std::string>{"out.bin"});
}

// Abandoned or destroyed uncommitted, the temporary file goes and an earlier file stays.
TEST_F(AtomicOutputTest, AnUncommittedOutputLeavesThePreviousFile) {
    const Bytes previous = RandomBytes(300, 2);
    for (const bool abandon : {true, false}) {
        SCOPED_TRACE(abandon ? "abandoned" : "destroyed");
        WriteFile(Path("keep.bin"), previous);
        {
            TAtomicOutput output(Path("keep.bin"));
            std::FILE* file = Open(output);
            ASSERT_NE(file, nullptr);
            ASSERT_TRUE(Put(file, RandomBytes(5000, 3)));
            ASSERT_EQ(std::fflush(file), 0);
            if (abandon) {
                output.Abandon();
                EXPECT_FALSE(output.Commit().Ok());
            }
        }
        EXPECT_EQ(ReadFile(Path("keep.bin")), previous);
        EXPECT_EQ(Names(Dir), std::vector<std::string>{"keep.bin"});
    }
    {
        SCOPED_TRACE("never opened");
        TAtomicOutput output(Path("never.bin"));
    }
    EXPECT_FALSE(fs::exists(Path("never.bin")));
}

// A disk that fills up fails the commit with the system's reason; the earlier file is whole.
TEST_F(AtomicOutputTest, AFullDiskFailsTheCommitAndLeavesThePreviousFile) {
    fs::create_directory(Path("disk"));
    const TSmallDisk disk(Path("disk"), 64 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    const std::string target = Path("disk/full.bin");
    const Bytes previous = RandomBytes(1000, 4);
    WriteFile(target, previous);
    TAtomicOutput output(target);
    std::FILE* file = Open(output);
    ASSERT_NE(file, nullptr) << Why;
    const Bytes block = RandomBytes(4096, 5);
    bool wrote = true;
    for (int i = 0; i < 32 && wrote; ++i) // twice what the disk holds
        wrote = Put(file, block);
    const TResult committed = output.Commit();
    EXPECT_EQ(committed.Error, TFileError::CannotWrite);
    EXPECT_EQ(committed.Path, target);
    EXPECT_EQ(committed.Reason, std::strerror(ENOSPC));
    EXPECT_EQ(ReadFile(target), previous);
    EXPECT_EQ(Names(Path("disk")), std::vector<std::string>{"full.bin"});
}

// The commit's rename fails when a folder took the target's name meanwhile.
TEST_F(AtomicOutputTest, AFailedRenameRemovesTheTemporaryFile) {
    TAtomicOutput output(Path("late"));
    std::FILE* file = Open(output);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(Put(file, {1, 2, 3}));
    fs::create_directory(Path("late"));
    WriteFile(Path("late/inside"), {9});
    const TResult committed = output.Commit();
    EXPECT_EQ(committed.Reason, std::strerror(EISDIR));
    EXPECT_EQ(Names(Dir), std::vector<std::string>{"late"});
    EXPECT_EQ(ReadFile(Path("late/inside")), Bytes{9});
}

// A new file gets 0666 less the umask, as fopen("wb") gives; a replaced file keeps its mode.
TEST_F(AtomicOutputTest, PermissionsAreThoseOfAPlainWrite) {
    const struct {
        const char* Name;
        mode_t Umask;
        int Existing; // -1: no earlier file
        unsigned Expected;
    } cases[] = {
        {"new022", 022, -1, 0644},   {"new077", 077, -1, 0600},   {"new002", 002, -1, 0664},
        {"old640", 022, 0640, 0640}, {"old666", 077, 0666, 0666}, {"old700", 000, 0700, 0700},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string target = Path(c.Name);
        if (c.Existing >= 0) {
            WriteFile(target, {7});
            ASSERT_EQ(::chmod(target.c_str(), mode_t(c.Existing)), 0);
        }
        const mode_t before = ::umask(c.Umask);
        TAtomicOutput output(target);
        std::FILE* file = Open(output);
        const bool committed = file != nullptr && Put(file, {1}) && output.Commit().Ok();
        ::umask(before);
        ASSERT_TRUE(committed) << Why;
        EXPECT_EQ(ModeOf(target), c.Expected);
    }
}

// A path that is not a regular file is never replaced: the folder, FIFO or device stays.
TEST_F(AtomicOutputTest, ATargetThatIsNotARegularFileIsRefused) {
    fs::create_directory(Path("folder"));
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    const struct {
        std::string Target;
        std::string Error;
    } cases[] = {
        {Path("folder"), "a folder, not a regular file"},
        {Path("fifo"), "a FIFO, not a regular file"},
        {"/dev/full", "a device, not a regular file"},
        {Path("missing/out"), std::strerror(ENOENT)},
        {"", "no output file named"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Target);
        TAtomicOutput output(c.Target);
        EXPECT_EQ(Open(output), nullptr);
        EXPECT_EQ(Why, c.Error);
        EXPECT_FALSE(output.Commit().Ok());
    }
    EXPECT_TRUE(fs::is_directory(Path("folder")));
    EXPECT_TRUE(fs::is_fifo(Path("fifo")));
    EXPECT_EQ(Names(Dir), (std::vector<std::string>{"fifo", "folder"}));
}

// Written through a symbolic link, the file it names is replaced and the link stays a link.
TEST_F(AtomicOutputTest, ASymbolicLinkIsFollowed) {
    fs::create_directory(Path("real"));
    WriteFile(Path("real/file"), {1, 2});
    fs::create_symlink("real/file", Path("link"));
    TAtomicOutput output(Path("link"));
    std::FILE* file = Open(output);
    ASSERT_NE(file, nullptr) << Why;
    ASSERT_TRUE(Put(file, {3, 4, 5}));
    ASSERT_TRUE(output.Commit().Ok());
    EXPECT_TRUE(fs::is_symlink(Path("link")));
    EXPECT_EQ(ReadFile(Path("real/file")), (Bytes{3, 4, 5}));
    EXPECT_EQ(Names(Path("real")), std::vector<std::string>{"file"});
}

// Opening again starts afresh: the first temporary file goes.
TEST_F(AtomicOutputTest, OpeningAgainDropsTheFirstAttempt) {
    TAtomicOutput output(Path("twice"));
    ASSERT_NE(Open(output), nullptr);
    std::FILE* file = Open(output);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(Put(file, {8}));
    ASSERT_TRUE(output.Commit().Ok());
    EXPECT_EQ(Names(Dir), std::vector<std::string>{"twice"});
    EXPECT_EQ(ReadFile(Path("twice")), Bytes{8});
}

// Every name the folder takes is written, however long: the temporary name is cut to fit, stays
// beside the target and hidden, and two outputs open at once never share it.
TEST_F(AtomicOutputTest, ANameOfAnyLegalLengthIsWritten) {
    // Two bytes a character: a cut must not split one.
    std::string accented = "g";
    for (int i = 0; i < 127; ++i)
        accented += "\xc3\xa9";
    std::string lastDiffers(254, 'd');
    lastDiffers += 'e';
    const std::vector<std::string> names = {
        "a",         std::string(200, 'b'), std::string(236, 'c'),
        lastDiffers, std::string(255, 'f'), accented,
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        TAtomicOutput first(Path(name));
        TAtomicOutput second(Path(name));
        std::FILE* file = Open(first);
        ASSERT_NE(file, nullptr) << Why;
        ASSERT_NE(Open(second), nullptr) << Why;
        const std::vector<std::string> open = Names(Dir);
        ASSERT_EQ(open.size(), 2u) << "each has its own temporary file beside the target";
        for (const std::string& temporary : open) {
            EXPECT_EQ(temporary.front(), '.');
            EXPECT_LE(temporary.size(), 255u);
            EXPECT_NE(temporary, name);
        }
        ASSERT_TRUE(Put(file, {1, 2, 3}));
        ASSERT_TRUE(first.Commit().Ok()) << name.size();
        second.Abandon();
        EXPECT_EQ(Names(Dir), std::vector<std::string>{name});
        EXPECT_EQ(ReadFile(Path(name)), (Bytes{1, 2, 3}));
        fs::remove(Path(name));
    }
}

// A name the folder does not take is refused for its own length, and nothing is left.
TEST_F(AtomicOutputTest, ANameTooLongForTheFolderIsRefused) {
    TAtomicOutput output(Path(std::string(256, 'x')));
    EXPECT_EQ(Open(output), nullptr);
    EXPECT_EQ(Why, std::strerror(ENAMETOOLONG));
    EXPECT_TRUE(Names(Dir).empty());
}

// Asked to stop, the encoders and the decoder end as Stopped, leave an earlier file as it was and
// no temporary file; an empty token never stops them. The encoders keep what they write for a
// load, and a stopped one keeps nothing.
TEST_F(AtomicOutputTest, AStopRequestEndsTheFileWorkAndWritesNothing) {
    WriteFile(Path("src.wav"), WavFile(RandomBytes(20000, 3)));
    WriteFile(Path("src.adpcm"), RandomBytes(5000, 4));
    std::atomic<bool> stop{true};
    const TStopToken asked(stop);
    std::unique_ptr<TWrittenStream> written;
    const struct {
        const char* Name;
        bool Keeps; // the bytes written are kept in `written`
        std::function<TResult(const TStopToken&)> Run;
    } cases[] = {
        {"reference encoder", true,
         [&](const TStopToken& token) {
             return EncodeWavFile(Path("src.wav"), Path("out"), TEncoderChoice::Reference, nullptr,
                                  {}, written.get(), token);
         }},
        {"search encoder", true,
         [&](const TStopToken& token) {
             return EncodeWavFile(Path("src.wav"), Path("out"), TEncoderChoice::Search, nullptr, {},
                                  written.get(), token);
         }},
        {"decoder", false,
         [&](const TStopToken& token) {
             return DecodeAdpcmFile(Path("src.adpcm"), Path("out"), nullptr, token);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(Path("out"), {1, 2, 3});
        written = std::make_unique<TWrittenStream>();
        const TResult stopped = c.Run(asked);
        EXPECT_EQ(stopped.Error, TFileError::Stopped);
        EXPECT_EQ(stopped.Path, Path("out"));
        EXPECT_EQ(ReadFile(Path("out")), (Bytes{1, 2, 3}));
        EXPECT_EQ(Names(Dir), (std::vector<std::string>{"out", "src.adpcm", "src.wav"}));
        EXPECT_EQ(written->Size(), 0u);
        written = std::make_unique<TWrittenStream>();
        EXPECT_TRUE(c.Run(TStopToken()).Ok());
        const Bytes out = ReadFile(Path("out"));
        EXPECT_GT(out.size(), 3u);
        if (c.Keeps) {
            EXPECT_EQ(written->Size(), out.size());
            EXPECT_EQ(written->Head(), out);
        }
    }
}

} // namespace
} // namespace audiotest

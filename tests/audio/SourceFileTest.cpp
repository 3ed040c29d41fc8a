/*
 * Exercises the guards around a conversion's files. OpenSourceFile opens only a regular file and
 * otherwise hands back a reason string. IsSameFile compares two paths by the file they reach, not
 * by how they are spelled. TWavHandler, in both directions, refuses an output that is its own
 * source and an input it cannot bound. Each test builds its files under the fixture's folder, then
 * checks the return value and that files already there keep their bytes. Reasons are compared with
 * strerror text, so they follow the platform's wording.
 */
#include "audio/SourceFile.h"
#include "audio/WavHandler.h"

#include "AudioTestSupport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace audiotest {
namespace {

namespace fs = std::filesystem;

// Adds nothing to AudioFilesTest; the separate name only groups these tests.
class SourceFileTest : public AudioFilesTest {};

// Only a regular file opens; anything else is refused at once with what it is. A FIFO with no
// writer would block a plain open for ever.
TEST_F(SourceFileTest, OnlyARegularFileOpens) {
    // The first byte, 1, is what the opening cases read back through fgetc.
    WriteFile(Path("plain"), {1, 2, 3});
    // The target is relative, so it resolves from the link's own folder and reaches plain wherever
    // the folder lies.
    fs::create_symlink("plain", Path("link"));
    fs::create_directory(Path("folder"));
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    // Two links pointing at each other form a loop that never resolves, so opening either one
    // fails with ELOOP.
    fs::create_symlink("loop-b", Path("loop-a"));
    fs::create_symlink("loop-a", Path("loop-b"));
    // bind creates the socket node at socketPath, and the descriptor stays open until every case
    // has run.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = Path("sock");
    // sun_path must hold the path and its terminating zero, hence the strict less-than and the
    // copy of size() + 1 bytes.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    const struct {
        std::string Path;
        std::string Reason; // empty: opens
    } cases[] = {
        {Path("plain"), ""},
        {Path("link"), ""},
        {Path("folder"), "a folder, not a regular file"},
        {Path("fifo"), "a FIFO, not a regular file"},
        {"/dev/zero", "a device, not a regular file"},
        {socketPath, std::strerror(ENXIO)}, // a socket does not open at all
        {Path("missing"), std::strerror(ENOENT)},
        {Path("loop-a"), std::strerror(ELOOP)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        // The sentinel is printed if an opening path fails, and for a refused path the comparison
        // proves the reason was overwritten.
        std::string reason = "unchanged";
        std::FILE* file = OpenSourceFile(c.Path.c_str(), &reason);
        if (c.Reason.empty()) {
            ASSERT_NE(file, nullptr) << reason;
            EXPECT_EQ(std::fgetc(file), 1);
            std::fclose(file);
        } else {
            // A refusal gives no stream at all, so nothing needs closing here.
            EXPECT_EQ(file, nullptr);
            EXPECT_EQ(reason, c.Reason);
        }
    }
    ::close(sock);
    // Socket and block device are checked through the describer directly: opening the socket path
    // yields ENXIO rather than this text, and /dev/zero is a character device.
    EXPECT_EQ(DescribeNonRegular(S_IFSOCK), "a socket, not a regular file");
    EXPECT_EQ(DescribeNonRegular(S_IFBLK), "a device, not a regular file");
    // A regular file gets the empty description, the same empty that marks the table's paths that
    // open.
    EXPECT_EQ(DescribeNonRegular(S_IFREG), "");
}

// One file however it is named; two files with equal content are two.
TEST_F(SourceFileTest, SameFileByDeviceAndInode) {
    fs::create_directory(Path("sub"));
    WriteFile(Path("a.wav"), {1});
    WriteFile(Path("b.wav"), {1});
    // The hard link shares the inode under another name and extension, so names alone cannot tell
    // the two apart.
    fs::create_hard_link(Path("a.wav"), Path("hard.adpcm"));
    fs::create_symlink("a.wav", Path("soft.adpcm"));
    const struct {
        std::string Other;
        bool Same;
    } cases[] = {
        {Path("a.wav"), true},        {Path("hard.adpcm"), true},     {Path("soft.adpcm"), true},
        {Path("sub/../a.wav"), true}, {Path("./sub/../a.wav"), true}, {Path("b.wav"), false},
        {Path("missing.wav"), false}, {Path("sub"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Other);
        // Each pair is checked both ways, so the answer does not depend on argument order.
        EXPECT_EQ(IsSameFile(Path("a.wav").c_str(), c.Other.c_str()), c.Same);
        EXPECT_EQ(IsSameFile(c.Other.c_str(), Path("a.wav").c_str()), c.Same);
    }
    // A null path compares as different rather than matching anything.
    EXPECT_FALSE(IsSameFile(nullptr, Path("a.wav").c_str()));
}

// The converter never writes over its own source, whatever the output's name; the source stays
// byte for byte and no other file appears.
TEST_F(SourceFileTest, TheConverterRefusesItsOwnSourceAsOutput) {
    const Bytes wav = WavFile(RandomBytes(4000, 7));
    WriteFile(Path("voice.wav"), wav);
    fs::create_directory(Path("sub"));
    fs::create_hard_link(Path("voice.wav"), Path("hard"));
    fs::create_symlink("voice.wav", Path("soft"));
    // Each output reaches voice.wav by another route: itself, a hard link, a symlink and a path
    // through sub/...
    for (const std::string& output :
         {Path("voice.wav"), Path("hard"), Path("soft"), Path("sub/../voice.wav")}) {
        SCOPED_TRACE(output);
        {
            TWavHandler encoder(Path("voice.wav").c_str(), output.c_str());
            EXPECT_FALSE(encoder.Wav2Adpcm());
        }
        TWavHandler decoder(nullptr, nullptr);
        // errno is cleared first so that EEXIST can only come from this Adpcm2Wav call.
        errno = 0;
        EXPECT_FALSE(decoder.Adpcm2Wav(Path("voice.wav").c_str(), output.c_str()));
        EXPECT_EQ(errno, EEXIST);
        EXPECT_EQ(ReadFile(Path("voice.wav")), wav);
    }
    // Only the names made above may remain, so neither direction left a temporary or partial file
    // behind.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"hard", "soft", "sub", "voice.wav"}));
}

// The decoder reads only regular files, and refuses one whose WAV file a header cannot
// describe, before anything is written.
TEST_F(SourceFileTest, TheDecoderRefusesWhatItCannotBound) {
    const Bytes previous = RandomBytes(50, 8);
    WriteFile(Path("keep.wav"), previous);
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    // The last row is one byte over MaxAdpcmBytesForWav, so the bound itself is the largest size
    // accepted.
    const struct {
        std::string Adpcm;
        uint64_t SparseSize; // 0: the path as it is
        int Errno;
    } cases[] = {
        {"/dev/zero", 0, 0},
        {Path("fifo"), 0, 0},
        {Path("huge.adpcm"), uint64_t(1) << 30, EFBIG},
        {Path("over.adpcm"), MaxAdpcmBytesForWav + 1, EFBIG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Adpcm);
        if (c.SparseSize > 0) { // sparse: takes no room on disk
            WriteFile(c.Adpcm, {});
            ASSERT_EQ(::truncate(c.Adpcm.c_str(), off_t(c.SparseSize)), 0);
        }
        TWavHandler decoder(nullptr, nullptr);
        // Cleared so that an expected errno can only come from this call; rows with Errno 0 check
        // only the false result.
        errno = 0;
        EXPECT_FALSE(decoder.Adpcm2Wav(c.Adpcm.c_str(), Path("keep.wav").c_str()));
        if (c.Errno != 0) {
            EXPECT_EQ(errno, c.Errno);
        }
        // keep.wav must hold its earlier bytes after every refusal, so no case opens the output
        // for writing.
        EXPECT_EQ(ReadFile(Path("keep.wav")), previous);
        if (c.SparseSize > 0)
            fs::remove(c.Adpcm);
    }
    // Each ADPCM byte gives four WAV bytes, and the header adds 36, so the bound makes the RIFF
    // length at most 0xFFFFFFFC, the largest multiple of four a 32-bit field holds.
    EXPECT_EQ(MaxAdpcmBytesForWav * 4 + 36, 0xFFFFFFFFull - 3);
}

} // namespace
} // namespace audiotest

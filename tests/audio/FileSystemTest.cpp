#include "audio/FileSystem.h"
#include "audio/AdpcmFiles.h"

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

class FileSystemTest : public AudioFilesTest {};

// Only a regular file opens; anything else is refused at once with what it is. A FIFO with no
// writer would block a plain open for ever.
TEST_F(FileSystemTest, OnlyARegularFileOpens) {
    WriteFile(Path("plain"), {1, 2, 3});
    fs::create_symlink("plain", Path("link"));
    fs::create_directory(Path("folder"));
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    fs::create_symlink("loop-b", Path("loop-a"));
    fs::create_symlink("loop-a", Path("loop-b"));
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = Path("sock");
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
        TFile file;
        const TResult opened = OpenForReading(c.Path, file);
        if (c.Reason.empty()) {
            ASSERT_TRUE(opened.Ok()) << opened.Reason;
            EXPECT_EQ(std::fgetc(file.get()), 1);
        } else {
            EXPECT_FALSE(file);
            EXPECT_EQ(opened.Error, TFileError::CannotRead);
            EXPECT_EQ(opened.Path, c.Path);
            EXPECT_EQ(opened.Reason, c.Reason);
        }
    }
    ::close(sock);
}

// One file however it is named; two files with equal content are two.
TEST_F(FileSystemTest, SameFileByDeviceAndInode) {
    fs::create_directory(Path("sub"));
    WriteFile(Path("a.wav"), {1});
    WriteFile(Path("b.wav"), {1});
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
        EXPECT_EQ(IsSameFile(Path("a.wav"), c.Other), c.Same);
        EXPECT_EQ(IsSameFile(c.Other, Path("a.wav")), c.Same);
    }
}

// The encoders and the decoder never write over their own source, whatever the output's name; the
// source stays byte for byte and no other file appears.
TEST_F(FileSystemTest, TheConverterRefusesItsOwnSourceAsOutput) {
    const Bytes wav = WavFile(RandomBytes(4000, 7));
    WriteFile(Path("voice.wav"), wav);
    fs::create_directory(Path("sub"));
    fs::create_hard_link(Path("voice.wav"), Path("hard"));
    fs::create_symlink("voice.wav", Path("soft"));
    for (const std::string& output :
         {Path("voice.wav"), Path("hard"), Path("soft"), Path("sub/../voice.wav")}) {
        SCOPED_TRACE(output);
        for (const TEncoderChoice choice : {TEncoderChoice::Reference, TEncoderChoice::Search})
            EXPECT_EQ(EncodeWavFile(Path("voice.wav"), output, choice).Error,
                      TFileError::IsTheSource);
        EXPECT_EQ(DecodeAdpcmFile(Path("voice.wav"), output).Error, TFileError::IsTheSource);
        EXPECT_EQ(ReadFile(Path("voice.wav")), wav);
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"hard", "soft", "sub", "voice.wav"}));
}

// The decoder reads only regular files, and refuses one whose WAV file a header cannot
// describe, before anything is written.
TEST_F(FileSystemTest, TheDecoderRefusesWhatItCannotBound) {
    const Bytes previous = RandomBytes(50, 8);
    WriteFile(Path("keep.wav"), previous);
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    const struct {
        std::string Adpcm;
        uint64_t SparseSize; // 0: the path as it is
        TFileError Error;
    } cases[] = {
        {"/dev/zero", 0, TFileError::CannotRead},
        {Path("fifo"), 0, TFileError::CannotRead},
        {Path("huge.adpcm"), uint64_t(1) << 30, TFileError::TooLarge},
        {Path("over.adpcm"), MaxAdpcmBytesForWav + 1, TFileError::TooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Adpcm);
        if (c.SparseSize > 0) { // sparse: takes no room on disk
            WriteFile(c.Adpcm, {});
            ASSERT_EQ(::truncate(c.Adpcm.c_str(), off_t(c.SparseSize)), 0);
        }
        EXPECT_EQ(DecodeAdpcmFile(c.Adpcm, Path("keep.wav")).Error, c.Error);
        EXPECT_EQ(ReadFile(Path("keep.wav")), previous);
        if (c.SparseSize > 0)
            fs::remove(c.Adpcm);
    }
    EXPECT_EQ(MaxAdpcmBytesForWav * 4 + 36, 0xFFFFFFFFull - 3);
}

} // namespace
} // namespace audiotest

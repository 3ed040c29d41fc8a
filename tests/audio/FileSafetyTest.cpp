// The file-safety cases every platform has: atomic replacement, the same-file guard, folders,
// missing files and the system's reasons, names in any script. Built for Linux and for Windows
// (under Wine), where the file system's calls differ.

#include "audio/AdpcmFiles.h"
#include "audio/AtomicOutput.h"
#include "audio/FileSystem.h"

#include "AudioTestSupport.h"
#include "SystemReasons.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace audiotest {
namespace {

namespace fs = std::filesystem;

// Letters beyond ASCII and beyond the ANSI code pages: the path must reach the file system as
// UTF-8 (Linux) or widened from it (Windows).
const std::string Unicode = "Gr\xC3\xBC\xC3\x9F"
                            "e-\xE5\xA3\xB0-\xD0\x97\xD0\xB2\xD1\x83\xD0\xBA";

class FileSafetyTest : public AudioFilesTest {
protected:
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(FromUtf8(Dir)))
            names.push_back(Utf8Path(entry.path().filename()));
        std::sort(names.begin(), names.end());
        return names;
    }
    // Writes `content` through an atomic output onto `target`; the reason when it fails.
    std::string Replace(const std::string& target, const Bytes& content) {
        TAtomicOutput output(target);
        std::FILE* file = nullptr;
        if (TResult opened = output.Open(file); !opened)
            return "open: " + opened.Reason;
        if (std::fwrite(content.data(), 1, content.size(), file) != content.size())
            return "write";
        const TResult committed = output.Commit();
        return committed ? "" : committed.Reason;
    }
};

// The whole new content replaces the old in one step, under any name, and nothing else stays.
TEST_F(FileSafetyTest, AtomicReplacementPutsTheWholeFileInPlace) {
    const struct {
        std::string Name;
        bool Existing;
    } cases[] = {
        {"new.adpcm", false},
        {"old.adpcm", true},
        {Unicode + ".adpcm", false},
        {Unicode + "-old.adpcm", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string target = Path(c.Name);
        if (c.Existing)
            WriteFile(target, RandomBytes(5000, 1));
        const Bytes before = ReadFile(target);
        const Bytes content = RandomBytes(70000, 2);
        TAtomicOutput output(target);
        std::FILE* file = nullptr;
        const TResult opened = output.Open(file);
        ASSERT_TRUE(opened.Ok()) << opened.Reason;
        ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), file), content.size());
        EXPECT_EQ(ReadFile(target), before) << "the target changes only at the commit";
        const TResult committed = output.Commit();
        ASSERT_TRUE(committed.Ok()) << committed.Reason;
        EXPECT_EQ(ReadFile(target), content);
        fs::remove(FromUtf8(target));
        EXPECT_EQ(Names(), std::vector<std::string>{}) << "no temporary file stays";
    }
}

// Abandoned or destroyed before the commit, the temporary file goes and an earlier file stays;
// opened again, the first attempt goes.
TEST_F(FileSafetyTest, AnUncommittedOutputLeavesNothing) {
    const Bytes previous = RandomBytes(300, 3);
    WriteFile(Path(Unicode), previous);
    for (const int way : {0, 1, 2}) {
        SCOPED_TRACE(way);
        {
            TAtomicOutput output(Path(Unicode));
            std::FILE* file = nullptr;
            ASSERT_TRUE(output.Open(file).Ok());
            ASSERT_EQ(std::fwrite(previous.data(), 1, 100, file), 100u);
            if (way == 0)
                output.Abandon();
            if (way == 2) {
                ASSERT_TRUE(output.Open(file).Ok());
                EXPECT_EQ(Names().size(), 2u) << "one temporary file at a time";
            }
        }
        EXPECT_EQ(ReadFile(Path(Unicode)), previous);
        EXPECT_EQ(Names(), std::vector<std::string>{Unicode});
    }
}

// Every name the folder takes is written, however long: the temporary name is cut to the
// folder's limit (bytes on POSIX, UTF-16 units on Windows), stays beside the target and two
// outputs open at once never share it. ASCII, whose bytes and units agree, so that the name fits
// under Wine's host file system too.
TEST_F(FileSafetyTest, ANameOfAnyLegalLengthIsWritten) {
    for (const std::string& name : {std::string("a"), std::string(236, 'c'),
                                    std::string(254, 'd') + "e", std::string(255, 'f')}) {
        SCOPED_TRACE(name.size());
        TAtomicOutput first(Path(name));
        TAtomicOutput second(Path(name));
        std::FILE* file = nullptr;
        std::FILE* other = nullptr;
        const TResult opened = first.Open(file);
        ASSERT_TRUE(opened.Ok()) << opened.Reason;
        ASSERT_TRUE(second.Open(other).Ok());
        const std::vector<std::string> open = Names();
        ASSERT_EQ(open.size(), 2u) << "each has its own temporary file beside the target";
        for (const std::string& temporary : open) {
            EXPECT_EQ(temporary.front(), '.');
            EXPECT_LE(temporary.size(), 255u);
        }
        ASSERT_EQ(std::fputc(7, file), 7);
        const TResult committed = first.Commit();
        ASSERT_TRUE(committed.Ok()) << committed.Reason;
        second.Abandon();
        EXPECT_EQ(Names(), std::vector<std::string>{name});
        EXPECT_EQ(ReadFile(Path(name)), Bytes{7});
        fs::remove(FromUtf8(Path(name)));
    }
}

// A file being read elsewhere, as the converter itself reads its sources: POSIX replaces it and
// the reader keeps the content it opened; Windows replaces no file that is open, so the commit
// fails with the system's reason and the file stays whole. Either way no temporary file stays.
TEST_F(FileSafetyTest, AFileOpenForReadingIsReplacedOrKeptWhole) {
    WriteFile(Path("busy.wav"), {1, 2, 3});
    TFile reader;
    ASSERT_TRUE(OpenForReading(Path("busy.wav"), reader).Ok());
#ifdef _WIN32
    EXPECT_EQ(Replace(Path("busy.wav"), {4, 5}), WindowsReason(ERROR_ACCESS_DENIED));
    const Bytes after{1, 2, 3};
#else
    EXPECT_EQ(Replace(Path("busy.wav"), {4, 5}), "");
    const Bytes after{4, 5};
#endif
    EXPECT_EQ(std::fgetc(reader.get()), 1);
    reader.reset();
    EXPECT_EQ(ReadFile(Path("busy.wav")), after);
    EXPECT_EQ(Names(), std::vector<std::string>{"busy.wav"});
}

// What cannot be replaced says why, and the earlier file, folder or folder's content stays.
TEST_F(FileSafetyTest, WhatCannotBeReplacedIsRefusedWithTheReason) {
    fs::create_directory(FromUtf8(Path("folder")));
    WriteFile(Path("folder/inside"), {9});
    const struct {
        std::string Target;
        std::string Reason;
    } cases[] = {
        {Path("folder"), "open: a folder, not a regular file"},
        {Path("missing/out.adpcm"), "open: " + MissingFolderReason()},
        {"", "open: no output file named"},
#ifdef _WIN32
        {"NUL", "open: a device, not a regular file"},
#else
        {"/dev/null", "open: a device, not a regular file"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Target);
        EXPECT_EQ(Replace(c.Target, {1}), c.Reason);
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"folder"});
    EXPECT_EQ(ReadFile(Path("folder/inside")), Bytes{9});
}

// A folder that takes the name between the open and the commit fails the rename; the temporary
// file goes.
TEST_F(FileSafetyTest, AFolderThatTookTheNameFailsTheCommit) {
    TAtomicOutput output(Path("late"));
    std::FILE* file = nullptr;
    ASSERT_TRUE(output.Open(file).Ok());
    ASSERT_EQ(std::fputc(1, file), 1);
    fs::create_directory(FromUtf8(Path("late")));
    const TResult committed = output.Commit();
    EXPECT_EQ(committed.Error, TFileError::CannotWrite);
    EXPECT_EQ(committed.Path, Path("late"));
#ifdef _WIN32
    // Windows calls it "access denied"; the folder is what it is.
    EXPECT_EQ(committed.Reason, "a folder, not a regular file");
#else
    EXPECT_EQ(committed.Reason, std::strerror(EISDIR));
#endif
    EXPECT_EQ(Names(), std::vector<std::string>{"late"});
}

// Only a regular file opens for reading; a folder, a device or a missing file is refused with
// what it is or the system's reason.
TEST_F(FileSafetyTest, OnlyARegularFileOpensForReading) {
    WriteFile(Path(Unicode + ".wav"), {1, 2, 3});
    fs::create_directory(FromUtf8(Path("folder")));
    const struct {
        std::string Path;
        std::string Reason; // empty: opens
    } cases[] = {
        {Path(Unicode + ".wav"), ""},
        {Path("folder"), "a folder, not a regular file"},
#ifdef _WIN32
        {"NUL", "a device, not a regular file"},
#else
        {"/dev/null", "a device, not a regular file"},
#endif
        {Path("missing.wav"), MissingFileReason()},
        {Path("missing/a.wav"), MissingFolderReason()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        TFile file;
        uint64_t size = 0;
        const TResult opened = OpenForReading(c.Path, file, &size);
        EXPECT_EQ(opened.Reason, c.Reason);
        if (c.Reason.empty()) {
            ASSERT_TRUE(file);
            EXPECT_EQ(size, 3u);
            EXPECT_EQ(std::fgetc(file.get()), 1);
        } else {
            EXPECT_FALSE(file);
            EXPECT_EQ(opened.Error, TFileError::CannotRead);
            EXPECT_EQ(opened.Path, c.Path);
        }
    }
}

// One file however it is named, by the file system's own identity; two files with equal content
// are two, and a missing file is no file.
TEST_F(FileSafetyTest, TheSameFileByIdentity) {
    fs::create_directory(FromUtf8(Path("sub")));
    WriteFile(Path(Unicode + ".wav"), {1});
    WriteFile(Path("b.wav"), {1});
    fs::create_hard_link(FromUtf8(Path(Unicode + ".wav")), FromUtf8(Path("hard.adpcm")));
    const struct {
        std::string Other;
        bool Same;
    } cases[] = {
        {Path(Unicode + ".wav"), true},
        {Path("hard.adpcm"), true},
        {Path("sub/../" + Unicode + ".wav"), true},
        {Path("b.wav"), false},
        {Path("missing.wav"), false},
        {Path("sub"), false},
#ifdef _WIN32
        // Windows's own separator, and its names that differ in letter case only.
        {Dir + "\\sub\\..\\" + Unicode + ".wav", true},
        {Path("GR\xC3\x9C\xC3\x9F"
              "E-\xE5\xA3\xB0-\xD0\x97\xD0\xB2\xD1\x83\xD0\xBA.WAV"),
         true},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Other);
        EXPECT_EQ(IsSameFile(Path(Unicode + ".wav"), c.Other), c.Same);
        EXPECT_EQ(IsSameFile(c.Other, Path(Unicode + ".wav")), c.Same);
    }
}

// The encoders and the decoder never write over their own source, however the output is named;
// the source stays byte for byte.
TEST_F(FileSafetyTest, TheConverterRefusesItsOwnSource) {
    const Bytes wav = WavFile(RandomBytes(4000, 7));
    WriteFile(Path(Unicode + ".wav"), wav);
    fs::create_directory(FromUtf8(Path("sub")));
    fs::create_hard_link(FromUtf8(Path(Unicode + ".wav")), FromUtf8(Path("hard")));
    for (const std::string& output :
         {Path(Unicode + ".wav"), Path("hard"), Path("sub/../" + Unicode + ".wav")}) {
        SCOPED_TRACE(output);
        for (const TEncoderChoice choice : {TEncoderChoice::Reference, TEncoderChoice::Search})
            EXPECT_EQ(EncodeWavFile(Path(Unicode + ".wav"), output, choice).Error,
                      TFileError::IsTheSource);
        EXPECT_EQ(DecodeAdpcmFile(Path(Unicode + ".wav"), output).Error, TFileError::IsTheSource);
        EXPECT_EQ(ReadFile(Path(Unicode + ".wav")), wav);
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{Unicode + ".wav", "hard", "sub"}));
}

// The converter reads and writes names in any script: both encoders' streams are the literal
// codec's, and decoding gives its samples back behind the 44-byte header.
TEST_F(FileSafetyTest, TheConverterTakesNamesInAnyScript) {
    const Bytes data = RandomBytes(3000, 9);
    WriteFile(Path(Unicode + ".wav"), WavFile(data));
    for (const TEncoderChoice choice : {TEncoderChoice::Reference, TEncoderChoice::Search}) {
        const TResult encoded =
            EncodeWavFile(Path(Unicode + ".wav"), Path(Unicode + ".adpcm"), choice);
        ASSERT_TRUE(encoded.Ok()) << encoded.Reason;
        const Bytes adpcm = ReadFile(Path(Unicode + ".adpcm"));
        if (choice == TEncoderChoice::Reference)
            EXPECT_EQ(adpcm, ReferenceAdpcm(data));
        else
            EXPECT_EQ(adpcm.size(), ReferenceAdpcm(data).size());
    }
    uint64_t bytes = 0;
    const TResult decoded =
        DecodeAdpcmFile(Path(Unicode + ".adpcm"), Path(Unicode + "_recovered.wav"), &bytes);
    ASSERT_TRUE(decoded.Ok()) << decoded.Reason;
    EXPECT_EQ(bytes, ReadFile(Path(Unicode + ".adpcm")).size());
    const Bytes wav = ReadFile(Path(Unicode + "_recovered.wav"));
    ASSERT_EQ(wav.size(), 44 + 4 * bytes);
    Bytes samples;
    PutSamples(samples, ReferenceDecode(ReadFile(Path(Unicode + ".adpcm"))));
    EXPECT_EQ(Bytes(wav.begin() + 44, wav.end()), samples);
    EXPECT_EQ(Names(), (std::vector<std::string>{Unicode + ".adpcm", Unicode + ".wav",
                                                 Unicode + "_recovered.wav"}));
}

// A source that grows or is cut short while it is read, under any name, gives no output: the
// search encoder's progress comes between its reads, and the change is made there.
TEST_F(FileSafetyTest, ASourceThatChangesWhileReadGivesNoOutput) {
    const std::string source = Path(Unicode + ".wav");
    const struct {
        const char* Name;
        std::uintmax_t Size; // of the source once changed; 0: unchanged
    } cases[] = {{"untouched", 0}, {"cut short", 44 + 1000}, {"grown", 44 + 80000 + 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(source, WavFile(RandomBytes(80000, 5)));
        bool changed = false;
        const auto progress = [&](uint64_t done, uint64_t) {
            if (done > 0 && !changed && c.Size > 0) {
                changed = true;
                fs::resize_file(FromUtf8(source), c.Size);
            }
        };
        const TResult encoded = EncodeWavFile(source, Path(Unicode + ".adpcm"),
                                              TEncoderChoice::Search, nullptr, progress);
        if (c.Size == 0) {
            ASSERT_TRUE(encoded.Ok()) << encoded.Reason;
            EXPECT_EQ(ReadFile(Path(Unicode + ".adpcm")).size(), 20000u);
            fs::remove(FromUtf8(Path(Unicode + ".adpcm")));
            continue;
        }
        EXPECT_EQ(encoded.Error, TFileError::SourceChanged);
        EXPECT_EQ(encoded.Reason, "the source changed while it was read");
        EXPECT_EQ(Names(), std::vector<std::string>{Unicode + ".wav"});
    }
}

// A name already taken, by a file or a folder, is EEXIST to the stream saver, which then tries
// the next; a folder is made once and never over a file.
TEST_F(FileSafetyTest, TakenNamesAndFolders) {
    WriteFile(Path("taken"), {1});
    fs::create_directory(FromUtf8(Path("folder")));
    EXPECT_EQ(ClaimNewFile(Path("taken")).Code, EEXIST);
    EXPECT_EQ(ClaimNewFile(Path("folder")).Code, EEXIST);
    EXPECT_TRUE(ClaimNewFile(Path(Unicode)).Ok());
    EXPECT_EQ(ClaimNewFile(Path(Unicode)).Code, EEXIST);
    EXPECT_EQ(ReadFile(Path("taken")), Bytes{1});
    EXPECT_EQ(ClaimNewFile(Path("missing/name")).Reason, MissingFolderReason());

    EXPECT_TRUE(MakeFolder(Path(Unicode + "-folder")).Ok());
    EXPECT_TRUE(MakeFolder(Path(Unicode + "-folder")).Ok()) << "a folder that is there is kept";
    EXPECT_TRUE(fs::is_directory(FromUtf8(Path(Unicode + "-folder"))));
    EXPECT_EQ(MakeFolder(Path("taken")).Reason, "not a folder");
    EXPECT_EQ(MakeFolder(Path("missing/folder")).Reason, MissingFolderReason());
}

// What a scratch file holds reads back at any offset, past 4 GiB too and across holes; while it is
// open nobody else can open it, and once closed no name of it stays in the folder.
TEST_F(FileSafetyTest, AScratchFileKeepsItsBytesAndLeavesNothing) {
    const std::string folder = Path(Unicode);
    fs::create_directory(FromUtf8(folder));
    const std::string target = folder + "/out.wav";
    const struct {
        uint64_t Offset;
        std::size_t Size;
    } writes[] = {
        {0, 70000},
        {70003, 5},                      // unaligned, after a hole of 3 bytes
        {(uint64_t(1) << 32) + 7, 3000}, // beyond what 32 bits of offset reach
    };
    {
        TScratchFile scratch;
        EXPECT_FALSE(scratch.IsOpen());
        const TResult created = scratch.Create(target);
        ASSERT_TRUE(created.Ok()) << created.Reason;
        EXPECT_TRUE(scratch.IsOpen());
        for (const auto& w : writes) {
            const Bytes content = RandomBytes(w.Size, unsigned(w.Offset % 1000));
            const TResult written = scratch.WriteAt(w.Offset, content.data(), content.size());
            ASSERT_TRUE(written.Ok()) << written.Reason;
        }
        for (const auto& w : writes) {
            SCOPED_TRACE(w.Offset);
            Bytes back(w.Size);
            const TResult read = scratch.ReadAt(w.Offset, back.data(), back.size());
            ASSERT_TRUE(read.Ok()) << read.Reason;
            EXPECT_EQ(back, RandomBytes(w.Size, unsigned(w.Offset % 1000)));
        }
        Bytes hole(3, 0xff);
        ASSERT_TRUE(scratch.ReadAt(70000, hole.data(), hole.size()).Ok());
        EXPECT_EQ(hole, Bytes(3, 0));

        for (const auto& entry : fs::directory_iterator(FromUtf8(folder))) {
            SCOPED_TRACE(Utf8Path(entry.path()));
#ifdef _WIN32
            // Windows has no unnamed files: the name is there, but opens for nobody else.
            std::FILE* other = ::_wfopen(entry.path().c_str(), L"rb");
            EXPECT_EQ(other, nullptr);
            if (other)
                std::fclose(other);
#else
            ADD_FAILURE() << "the scratch file has a name";
#endif
        }
    }
    EXPECT_TRUE(fs::is_empty(FromUtf8(folder))) << "the scratch file is gone";
}

// A scratch file that cannot be made or read says why and names the file it is for.
TEST_F(FileSafetyTest, AScratchFileReportsItsFailures) {
    const std::string target = Path("missing/out.wav");
    // Beside the target, or in a folder of its own.
    for (const std::string& folder : {std::string(), Path("missing")}) {
        SCOPED_TRACE(folder);
        TScratchFile scratch;
        const TResult created = scratch.Create(target, folder);
        EXPECT_EQ(created.Error, TFileError::CannotWrite);
        EXPECT_EQ(created.Path, target);
        EXPECT_EQ(created.Reason, MissingFolderReason());
        EXPECT_FALSE(scratch.IsOpen());
    }

    TScratchFile scratch;
    ASSERT_TRUE(scratch.Create(Path("out.wav"), Dir).Ok());
    const Bytes content = RandomBytes(8, 3);
    ASSERT_TRUE(scratch.WriteAt(0, content.data(), content.size()).Ok());
    Bytes back(8);
    const TResult read = scratch.ReadAt(4, back.data(), back.size());
    EXPECT_EQ(read.Error, TFileError::CannotRead) << "a read past the end fails";
    EXPECT_EQ(read.Path, Path("out.wav"));
#ifdef _WIN32
    EXPECT_EQ(read.Reason, WindowsReason(ERROR_HANDLE_EOF));
#else
    EXPECT_EQ(read.Reason, std::strerror(EIO));
#endif
}

#ifdef _WIN32
// A path that is no UTF-8 names no file on Windows, whose names are UTF-16: it is refused with
// the system's reason, never spelt in the ANSI code page.
TEST_F(FileSafetyTest, WindowsRefusesAPathThatIsNoUtf8) {
    const std::string broken = Path("bad-\xFF-name");
    const std::string reason = WindowsReason(ERROR_NO_UNICODE_TRANSLATION);
    TFile file;
    EXPECT_EQ(OpenForReading(broken, file).Reason, reason);
    EXPECT_EQ(Replace(broken, {1}), "open: " + reason);
    EXPECT_EQ(ClaimNewFile(broken).Reason, reason);
    EXPECT_EQ(MakeFolder(broken).Reason, reason);
    EXPECT_FALSE(IsSameFile(broken, broken));
    EXPECT_EQ(Names(), std::vector<std::string>{});
}
#endif

} // namespace
} // namespace audiotest

/*
 * Checks TStreamSaver, which writes each received stream as the next free received-N.adpcm in its
 * folder, and TUhidFile's message for a missing node. TTempFolder gives each test a fresh folder.
 * TSmallDisk mounts a tiny tmpfs over that folder so the disk can be filled. Every saver here is
 * built with false as its second argument.
 */
#include "emulator/StreamSaver.h"
#include "SmallDisk.h"
#include "TempFolder.h"
#include "emulator/UhidFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace {

// With received-1 and received-2 present, the first save takes 3 and leaves the old files
// untouched. An empty stream still gets its own file, number 4.
TEST(StreamSaver, NumbersPastTheFilesAlreadyThere) {
    TTempFolder folder;
    std::ofstream(folder.File("received-1.adpcm")) << "old";
    std::ofstream(folder.File("received-2.adpcm")) << "old";
    TStreamSaver saver(folder.Path(), false);
    std::string path;
    std::string error;
    ASSERT_TRUE(saver.Save({1, 2, 3}, path, error)) << error;
    EXPECT_EQ(path, folder.File("received-3.adpcm"));
    EXPECT_EQ(TTempFolder::Read(path), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(TTempFolder::Read(folder.File("received-1.adpcm")),
              (std::vector<uint8_t>{'o', 'l', 'd'}));
    ASSERT_TRUE(saver.Save({}, path, error)) << error;
    EXPECT_EQ(path, folder.File("received-4.adpcm"));
}

// A stream that does not fit leaves no partial file, and the next one that fits takes the name.
TEST(StreamSaver, AFullDiskLeavesNoPartialStream) {
    TTempFolder folder;
    // A 16 KiB disk, so the 64 KiB stream below cannot fit.
    const TSmallDisk disk(folder.Path(), 16 * 1024);
    if (!disk.Mounted()) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    TStreamSaver saver(folder.Path(), false);
    std::string path;
    std::string error;
    EXPECT_FALSE(saver.Save(std::vector<uint8_t>(64 * 1024, 0x5A), path, error));
    // The error is the file path, ": " and the system text for ENOSPC.
    EXPECT_EQ(error, folder.File("received-1.adpcm") + ": " + std::strerror(ENOSPC));
    // An empty folder shows that the partly written file was removed.
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    // The failed save left no file, so this one takes received-1.adpcm again, and the folder holds
    // exactly one entry.
    ASSERT_TRUE(saver.Save({1, 2}, path, error)) << error;
    EXPECT_EQ(TTempFolder::Read(path), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}

// Prepare creates a missing folder one level deep. It fails when the path is a plain file ("not a
// folder") and when the parent does not exist, so it does not create folders recursively.
TEST(StreamSaver, CreatesAMissingFolderButNotOverAFile) {
    TTempFolder folder;
    std::string error;
    TStreamSaver fresh(folder.File("new"), false);
    EXPECT_TRUE(fresh.Prepare(error)) << error;
    EXPECT_TRUE(std::filesystem::is_directory(folder.File("new")));
    std::ofstream(folder.File("plain")) << "x";
    TStreamSaver overFile(folder.File("plain"), false);
    EXPECT_FALSE(overFile.Prepare(error));
    EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
    TStreamSaver deep(folder.File("no/such/place"), false);
    EXPECT_FALSE(deep.Prepare(error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

TEST(UhidFile, SaysHowToGetAMissingUhidNode) {
    TTempFolder folder;
    TUhidFile uhid;
    std::string error;
    // Opening a path that does not exist must report the system error and add the modprobe hint.
    EXPECT_FALSE(uhid.Open(folder.File("uhid"), error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_NE(error.find("modprobe uhid"), std::string::npos) << error;
}

} // namespace

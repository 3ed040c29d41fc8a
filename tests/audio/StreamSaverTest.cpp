/*
 * Checks TStreamSaver, which saves each received stream as the next free received-N.adpcm in its
 * folder. When constructed with true, it also writes a received-N.wav beside the stream. Numbering
 * continues past files already there and is shared by savers on one folder. A save that fails
 * leaves no file. Prepare creates a missing folder but refuses a plain file or a missing parent.
 * TTempFolder gives each test a fresh folder, and TSmallDisk a tiny tmpfs for the full-disk case.
 */
#include "audio/StreamSaver.h"
#include "SmallDisk.h"
#include "SystemReasons.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace {

TEST(StreamSaver, NumbersPastTheFilesAlreadyThere) {
    TTempFolder folder;
    // received-1 and received-2 already exist, so the first save must take 3 and leave both
    // untouched.
    std::ofstream(folder.File("received-1.adpcm")) << "old";
    std::ofstream(folder.File("received-2.adpcm")) << "old";
    TStreamSaver saver(folder.Path(), false);
    std::string path;
    ASSERT_TRUE(saver.Save({1, 2, 3}, path).Ok());
    EXPECT_EQ(path, folder.File("received-3.adpcm"));
    EXPECT_EQ(TTempFolder::Read(path), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(TTempFolder::Read(folder.File("received-1.adpcm")),
              (std::vector<uint8_t>{'o', 'l', 'd'}));
    // An empty stream still takes a number and a file.
    ASSERT_TRUE(saver.Save({}, path).Ok());
    EXPECT_EQ(path, folder.File("received-4.adpcm"));
}

// A stream that does not fit leaves no partial file, and the next one that fits takes the name.
TEST(StreamSaver, AFullDiskLeavesNoPartialStream) {
    TTempFolder folder;
    // 16 KiB of tmpfs cannot hold the 64 KiB stream saved below.
    const TSmallDisk disk(folder.Path(), 16 * 1024);
    if (!disk.Mounted()) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    TStreamSaver saver(folder.Path(), false);
    std::string path;
    // The failed result still names the file it tried, while the folder must end up empty.
    const TResult full = saver.Save(std::vector<uint8_t>(64 * 1024, 0x5A), path);
    EXPECT_EQ(full.Path, folder.File("received-1.adpcm"));
    EXPECT_EQ(full.Reason, std::strerror(ENOSPC));
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    ASSERT_TRUE(saver.Save({1, 2}, path).Ok());
    EXPECT_EQ(TTempFolder::Read(path), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}

// Two savers on one folder, as two emulators or a window and an emulator, never write over each
// other's streams.
TEST(StreamSaver, TwoSaversOnOneFolderNeverOverwrite) {
    TTempFolder folder;
    // Only the first saver decodes, so WAV files appear for its streams alone.
    TStreamSaver first(folder.Path(), true);
    TStreamSaver second(folder.Path(), false);
    std::string a;
    std::string b;
    std::string c;
    ASSERT_TRUE(first.Save({1}, a).Ok());
    ASSERT_TRUE(second.Save({2, 2}, b).Ok());
    ASSERT_TRUE(first.Save({3, 3, 3}, c).Ok());
    // Saves alternate between the two savers, yet the numbers run 1, 2, 3 with no gap or clash.
    EXPECT_EQ((std::vector{a, b, c}),
              (std::vector{folder.File("received-1.adpcm"), folder.File("received-2.adpcm"),
                           folder.File("received-3.adpcm")}));
    EXPECT_EQ(TTempFolder::Read(b), (std::vector<uint8_t>{2, 2}));
    // The decoding saver's WAV files sit beside its own streams only.
    EXPECT_TRUE(std::filesystem::exists(folder.File("received-1.wav")));
    EXPECT_FALSE(std::filesystem::exists(folder.File("received-2.wav")));
    // Three ADPCM bytes decode to four WAV bytes each: 12 data bytes after a 44-byte header.
    EXPECT_EQ(std::filesystem::file_size(folder.File("received-3.wav")), 44u + 4u * 3u);
}

TEST(StreamSaver, CreatesAMissingFolderButNotOverAFile) {
    TTempFolder folder;
    TStreamSaver fresh(folder.File("new"), false);
    // Prepare makes the folder itself, before any save.
    EXPECT_TRUE(fresh.Prepare().Ok());
    EXPECT_TRUE(std::filesystem::is_directory(folder.File("new")));
    EXPECT_TRUE(fresh.Prepare().Ok()) << "a folder that is there is taken as it is";
    std::ofstream(folder.File("plain")) << "x";
    TStreamSaver overFile(folder.File("plain"), false);
    EXPECT_EQ(overFile.Prepare().Reason, "not a folder");
    TStreamSaver deep(folder.File("no/such/place"), false);
    // A missing parent is not created; the expected text comes from MissingFolderReason() so it
    // matches the platform's wording.
    EXPECT_EQ(deep.Prepare().Reason, MissingFolderReason());
}

} // namespace

#include "emulator/StreamSaver.h"
#include "TempFolder.h"
#include "emulator/UhidFile.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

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
    EXPECT_FALSE(uhid.Open(folder.File("uhid"), error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_NE(error.find("modprobe uhid"), std::string::npos) << error;
}

} // namespace

/*
 * Checks that opening a uhid node that does not exist fails with the system's error text and a
 * hint to load the uhid module.
 */
#include "emulator/UhidFile.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

namespace {

TEST(UhidFile, SaysHowToGetAMissingUhidNode) {
    TTempFolder folder;
    TUhidFile uhid;
    std::string error;
    EXPECT_FALSE(uhid.Open(folder.File("uhid"), error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_NE(error.find("modprobe uhid"), std::string::npos) << error;
}

} // namespace

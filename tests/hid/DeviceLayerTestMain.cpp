#include <gtest/gtest.h>

// The device layer runs on the tests' own loop (TestLoop), without Qt.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include <gtest/gtest.h>

#include <csignal>

// Writes to a closed socket must fail as values here, as writes to a hidraw node of a device
// that has gone do, rather than end the process.
int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <csignal>

// The monitor is watched from the Qt event loop. Writes to a closed socket must fail as values
// here, as writes to a hidraw node of a device that has gone do, rather than end the process.
int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

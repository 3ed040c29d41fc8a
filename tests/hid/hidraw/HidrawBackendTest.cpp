/*
 * Checks the hidraw backend on whatever machine runs the tests: the factory's type, an empty
 * enumeration where /sys/class/hidraw lists nothing, a Start that watches without notifying and
 * can be called twice, Open refusing paths that are not attached hidraw nodes, and backends
 * created and destroyed in either order.
 */
#include "hid/hidraw/HidrawBackend.h"

#include <gtest/gtest.h>

#include "TempFolder.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {
// With error_code, a missing or unreadable directory gives the end iterator, so this returns
// false; it returns true only if there is at least one entry.
bool HidrawNodesExist() {
    std::error_code error;
    return std::filesystem::directory_iterator("/sys/class/hidraw", error) !=
           std::filesystem::directory_iterator();
}

TEST(HidrawBackendTest, FactoryMakesTheHidrawBackend) {
    const std::unique_ptr<IHidBackend> backend = CreateHidrawBackend();
    EXPECT_NE(dynamic_cast<THidrawBackend*>(backend.get()), nullptr);
}

TEST(HidrawBackendTest, EnumeratesNothingWhereNoHidrawNodeExists) {
    if (HidrawNodesExist()) {
        GTEST_SKIP() << "this machine has hidraw devices";
    }
    THidrawBackend backend;
    EXPECT_TRUE(backend.Enumerate().empty());
    backend.Start([] {});
    EXPECT_TRUE(backend.Enumerate().empty());
}

// changed is read after the backend is destroyed, so any notice from its watch during the 20 ms
// would have been counted.
TEST(HidrawBackendTest, StartWatchesQuietlyAndOnce) {
    std::atomic<int> changed = 0;
    {
        THidrawBackend backend;
        EXPECT_FALSE(backend.IsWatching());
        backend.Start([&] { ++changed; });
        EXPECT_TRUE(backend.IsWatching());
        backend.Start([&] { ++changed; });
        EXPECT_TRUE(backend.IsWatching());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(changed.load(), 0);
}

TEST(HidrawBackendTest, OpenRefusesWhatIsNoAttachedHidrawNode) {
    TTempFolder dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string file = dir.File("hidraw0");
    ASSERT_TRUE(std::ofstream(file));

    THidrawBackend backend;
    backend.Start([] {});
    // The paths are a node that does not exist, a device that is not hidraw, a regular file named
    // like a node, and an empty path; the vendor and product IDs are set, so only the path
    // decides.
    for (const std::string& path :
         {std::string("/dev/hidraw-none"), std::string("/dev/null"), file, std::string()}) {
        THidDeviceInfo info;
        info.Path = path;
        info.VendorID = 0x04B4;
        info.ProductID = 0xF234;
        EXPECT_EQ(backend.Open(info), nullptr) << path;
    }
}

// hidapi is released with the last backend, not the first.
TEST(HidrawBackendTest, BackendsComeAndGoInAnyOrder) {
    auto first = std::make_unique<THidrawBackend>();
    auto second = std::make_unique<THidrawBackend>();
    // Destroying the first backend must leave the second working; the third then starts again
    // after both are gone.
    const std::vector<THidDeviceInfo> before = second->Enumerate();
    first.reset();
    EXPECT_EQ(second->Enumerate().size(), before.size());
    second.reset();
    THidrawBackend third;
    EXPECT_EQ(third.Enumerate().size(), before.size());
}
} // namespace

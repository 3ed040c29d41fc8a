#include "hid/hidraw/UdevMonitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {
using namespace std::chrono_literals;

// Waits, polling, until done() holds or `limit` has passed.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(UdevMonitorTest, ListensToTheDeviceManagerOnlyWhereOneRuns) {
    EXPECT_STREQ(TUdevMonitor::SourceName(true), "udev");
    EXPECT_STREQ(TUdevMonitor::SourceName(false), "kernel");
}

TEST(UdevMonitorTest, StartsOnTheSourceThatFitsThisMachine) {
    TUdevMonitor monitor("hidraw");
    EXPECT_TRUE(monitor.Source().empty());
    const std::optional<std::string> error = monitor.Start([] {});
    ASSERT_FALSE(error.has_value()) << *error;
    // The device manager announces itself with its control socket.
    const bool udevRunning = std::filesystem::exists("/run/udev/control");
    EXPECT_EQ(monitor.Source(), TUdevMonitor::SourceName(udevRunning));
    EXPECT_FALSE(monitor.Start([] {}).has_value()); // a second start changes nothing
}

TEST(UdevMonitorTest, StaysQuietWithoutEvents) {
    std::atomic<int> changed = 0;
    {
        TUdevMonitor monitor("hidraw");
        ASSERT_FALSE(monitor.Start([&] { ++changed; }).has_value());
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(changed.load(), 0);
}

// Its thread ends with it, also when nothing ever came.
TEST(UdevMonitorTest, StopsPromptlyWhenDestroyed) {
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
        TUdevMonitor monitor("hidraw");
        ASSERT_FALSE(monitor.Start([] {}).has_value());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
}

// A "change" written to a device's uevent file makes the kernel announce that device again.
// /dev/null's entry is used because announcing it again changes nothing; only root may do it.
TEST(UdevMonitorTest, ReportsEventsOfItsSubsystemOnly) {
    std::atomic<int> memoryChanged = 0;
    std::atomic<int> hidrawChanged = 0;
    std::atomic<bool> onOtherThread = false;
    const std::thread::id mine = std::this_thread::get_id();
    TUdevMonitor memory("mem");
    TUdevMonitor hidraw("hidraw");
    ASSERT_FALSE(memory
                     .Start([&] {
                         onOtherThread = std::this_thread::get_id() != mine;
                         ++memoryChanged;
                     })
                     .has_value());
    ASSERT_FALSE(hidraw.Start([&] { ++hidrawChanged; }).has_value());

    {
        std::ofstream trigger("/sys/class/mem/null/uevent");
        if (!(trigger << "change" << std::flush)) {
            GTEST_SKIP() << "no hot-plug event can be made here (needs root and a writable /sys)";
        }
    }

    EXPECT_TRUE(WaitUntil([&] { return memoryChanged > 0; }, 10s));
    EXPECT_TRUE(onOtherThread);
    // Both monitors had the kernel's event queued when the write returned.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(hidrawChanged.load(), 0);
}
} // namespace

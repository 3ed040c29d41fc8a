// The Windows backend where no device is needed: its failures and its watcher. The device path
// itself is the VM test's (vm_wine).
#include "hid/windows/WindowsHidBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

TEST(WindowsHidBackend, OpeningWhatIsNotThereGivesTheSystemsReason) {
    struct TCase {
        std::string Path;
        std::string Reason;
    };
    const TCase cases[] = {
        {"\\\\?\\hid#vid_04b4&pid_f234#0&0&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030}",
         "cannot open the device: "},
        {"", "cannot open the device: "},
        {"\xff\xfe", "cannot open the device: "}, // no UTF-8
    };
    for (const TCase& c : cases) {
        std::string error;
        EXPECT_EQ(TWindowsHidConnection::Open(c.Path, error), nullptr) << c.Path;
        // The system's words follow, never a number alone.
        ASSERT_EQ(error.rfind(c.Reason, 0), 0u) << error;
        EXPECT_GT(error.size(), c.Reason.size() + 8) << error;
        EXPECT_EQ(error.find("system error"), std::string::npos) << error;
    }
}

TEST(WindowsHidBackend, TheWatcherEnumeratesUntilStopped) {
    TWindowsHidBackend backend(std::chrono::milliseconds(50));
    int changes = 0;
    backend.Start([&] { ++changes; });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (backend.Scans() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    backend.Stop();
    EXPECT_GE(backend.Scans(), 3u);
    const uint64_t scans = backend.Scans();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(backend.Scans(), scans) << "scanned after Stop";
    // Nothing was plugged in or out.
    EXPECT_EQ(changes, 0);
}

} // namespace

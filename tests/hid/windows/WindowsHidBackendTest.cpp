// The Windows backend where no device is needed: its failures and its watcher. The device path
// itself is the VM test's (vm_wine).
#include "hid/windows/WindowsHidBackend.h"
#include "hid/HidController.h"
#include "hid/HidEventLoop.h"
#include "hid/HidLog.h"
#include "hid/windows/WindowsBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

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

// The layer's view keeps every field but the report lengths, the strings as they are (UTF-8).
TEST(WindowsBackend, InfoKeepsWhatTheLayerKnows) {
    TWindowsHidDeviceInfo system;
    system.Path = "\\\\?\\hid#vid_04b4&pid_f234#1";
    system.VendorID = 0x04B4;
    system.ProductID = 0xF234;
    system.Manufacturer = "Maker";
    system.Product = "Stimme \xC3\xBC";
    system.SerialNumber = "SN-1";
    system.Instance = 7;
    system.OutputReportLength = 65;
    const THidDeviceInfo info = TWindowsBackend::InfoFrom(system);
    EXPECT_EQ(info.Path, system.Path);
    EXPECT_EQ(info.VendorID, 0x04B4);
    EXPECT_EQ(info.ProductID, 0xF234);
    EXPECT_EQ(info.Manufacturer, "Maker");
    EXPECT_EQ(info.Product, "Stimme \xC3\xBC");
    EXPECT_EQ(info.SerialNumber, "SN-1");
    EXPECT_EQ(info.Instance, 7u);
}

// A refused open is a null connection and a warning with the path and the system's reason.
TEST(WindowsBackend, ARefusedOpenIsWarnedWithTheSystemsReason) {
    std::vector<std::string> warnings;
    SetHidLogSink([&](THidLogTopic topic, THidLogLevel level, const std::string& text) {
        if (topic == THidLogTopic::Windows && level == THidLogLevel::Warning) {
            warnings.push_back(text);
        }
    });
    TWindowsBackend backend;
    THidDeviceInfo info;
    info.Path = "\\\\?\\hid#vid_04b4&pid_f234#0&0&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    EXPECT_EQ(backend.Open(info), nullptr);
    SetHidLogSink({});
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind(info.Path + ": cannot open the device: ", 0), 0u) << warnings[0];
}

// Under a controller on the layer's loop: the watcher runs until the controller goes, and no
// change is told after that.
TEST(WindowsBackend, TheControllersBackendWatchesUntilItGoes) {
    THidEventLoop loop;
    std::atomic<uint64_t> scans = 0;
    {
        auto owned = std::make_unique<TWindowsBackend>(std::chrono::milliseconds(20));
        TWindowsBackend* backend = owned.get();
        THidController controller(std::move(owned), loop);
        bool listed = false;
        loop.Post([&] { listed = true; }); // after the controller's first enumeration
        ASSERT_TRUE(loop.RunUntil([&] { return listed; },
                                  std::chrono::steady_clock::now() + std::chrono::seconds(30)));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (backend->System().Scans() < 3 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        scans = backend->System().Scans();
        EXPECT_GE(scans.load(), 3u);
    }
    // The tasks of a controller that is gone do nothing.
    loop.ProcessPending();
}

} // namespace

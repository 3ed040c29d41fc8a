#pragma once

#include "hid/HidBackend.h"
#include "hid/hidraw/HidrawOpen.h"
#include "hid/hidraw/UdevMonitor.h"

#include <atomic>
#include <limits>
#include <memory>

// The real devices: hidapi's hidraw backend lists them, hidraw nodes carry their reports, and a
// libudev monitor on the hidraw subsystem reports hot-plug. Without hidraw support or permission
// the lists stay empty and opens fail; nothing else happens.
class THidrawBackend : public IHidBackend {
public:
    // How long after a hot-plug event an open refused for lack of permission is tried again.
    static constexpr std::chrono::milliseconds PermissionGrace{1000};

    THidrawBackend();
    // Stops the monitor's thread first.
    ~THidrawBackend() override;

    // `changed` comes on the monitor's thread.
    void Start(std::function<void()> changed) override;
    std::vector<THidDeviceInfo> Enumerate() override;
    std::unique_ptr<IHidConnection> Open(const THidDeviceInfo& info) override;

    // Whether Start got a hot-plug monitor running.
    bool IsWatching() const { return FMonitor != nullptr; }

private:
    bool FLibraryReady = false;
    std::unique_ptr<TUdevMonitor> FMonitor;
    // When the last hot-plug event came, in clock ticks; Open may run on any thread.
    std::atomic<THidrawClock::rep> FLastEvent{std::numeric_limits<THidrawClock::rep>::min()};
};

std::unique_ptr<IHidBackend> CreateHidrawBackend();

#pragma once

#include "hid/HidBackend.h"
#include "hid/windows/WindowsHidBackend.h"

// The device layer's backend on Windows: TWindowsHidBackend behind the layer's interface. Its
// watcher enumerates every 500 ms and calls `changed` on its own thread.
class TWindowsBackend : public IHidBackend {
public:
    explicit TWindowsBackend(std::chrono::milliseconds period = std::chrono::milliseconds(500));
    // Stops the watcher first.
    ~TWindowsBackend() override;

    void Start(std::function<void()> changed) override;
    std::vector<THidDeviceInfo> Enumerate() override;
    std::unique_ptr<IHidConnection> Open(const THidDeviceInfo& info) override;

    // The backend underneath, for what only it tells (the watcher's scans).
    TWindowsHidBackend& System() { return FSystem; }

    // The layer's view of one interface: the report lengths stay behind.
    static THidDeviceInfo InfoFrom(const TWindowsHidDeviceInfo& info);

private:
    TWindowsHidBackend FSystem;
};

#pragma once

#include <functional>
#include <optional>
#include <string>
#include <thread>

struct udev;
struct udev_monitor;

// Watches one device subsystem for hot-plug events through a libudev netlink monitor, polled on
// a thread of its own that an eventfd wakes to stop.
class TUdevMonitor {
public:
    explicit TUdevMonitor(std::string subsystem);
    TUdevMonitor(const TUdevMonitor&) = delete;
    TUdevMonitor& operator=(const TUdevMonitor&) = delete;
    // Stops the thread: no `changed` call starts after this returns.
    ~TUdevMonitor();

    // The netlink source to listen to. The device manager's events come once it has applied its
    // rules (permissions included), but where none runs only the kernel's events arrive, before
    // any rule has been applied.
    static const char* SourceName(bool udevRunning);

    // Opens the monitor and starts watching; `changed` is called on the monitor's thread when
    // one or more devices of the subsystem were added, removed or changed. The reason when it
    // cannot start; a second call changes nothing.
    std::optional<std::string> Start(std::function<void()> changed);
    // The source listened to; empty before a successful Start.
    const std::string& Source() const { return FSource; }

private:
    void Run();
    // Takes every queued event; true when any came (or may have been lost).
    bool Receive();

    std::string FSubsystem;
    std::string FSource;
    udev* FUdev = nullptr;
    udev_monitor* FMonitor = nullptr;
    int FStopFd = -1; // an eventfd, written to end the thread
    std::function<void()> FChanged;
    std::thread FThread;
};

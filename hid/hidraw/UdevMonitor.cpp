/*
 * Runs a libudev netlink monitor for one subsystem on its own thread. Start builds the wake-up
 * eventfd, the udev context and the filtered monitor, undoing what it built if any step fails, and
 * only then stores them and starts the thread. Run polls the monitor socket and the eventfd
 * together. Receive drains the queued events, and Run turns them into one `changed` call. The
 * destructor writes the eventfd, joins the thread, and only then closes and releases what Start
 * made.
 */
#include "hid/hidraw/UdevMonitor.h"

#include "hid/HidLog.h"

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {
std::string ErrorText(const char* what, int error) {
    return std::string(what) + ": " + std::generic_category().message(error);
}

void Debug(const std::string& text) {
    HidLog(THidLogTopic::Hidraw, THidLogLevel::Debug, text);
}

bool IsUdevRunning(udev* context) {
    udev_queue* queue = udev_queue_new(context);
    // A missing or inactive queue means no device manager is running, so SourceName picks the
    // kernel source.
    const bool running = queue != nullptr && udev_queue_get_udev_is_active(queue) != 0;
    udev_queue_unref(queue);
    return running;
}
} // namespace

TUdevMonitor::TUdevMonitor(std::string subsystem) : FSubsystem(std::move(subsystem)) {}

TUdevMonitor::~TUdevMonitor() {
    // The thread exists only after a successful Start, so the eventfd is written only then.
    if (FThread.joinable()) {
        const uint64_t one = 1;
        // An eventfd write of 8 bytes cannot fail short of an overflow of its counter.
        [[maybe_unused]] const ssize_t written = ::write(FStopFd, &one, sizeof one);
        FThread.join();
    }
    if (FStopFd >= 0) {
        ::close(FStopFd);
    }
    udev_monitor_unref(FMonitor);
    udev_unref(FUdev);
}

const char* TUdevMonitor::SourceName(bool udevRunning) {
    return udevRunning ? "udev" : "kernel";
}

std::optional<std::string> TUdevMonitor::Start(std::function<void()> changed) {
    if (FMonitor != nullptr) {
        return std::nullopt;
    }
    const int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd < 0) {
        return ErrorText("cannot make the monitor's wake-up", errno);
    }
    udev* context = udev_new();
    if (context == nullptr) {
        const int error = errno;
        ::close(stopFd);
        return ErrorText("cannot create a udev context", error);
    }
    const char* source = SourceName(IsUdevRunning(context));
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, source);
    if (monitor == nullptr) {
        const int error = errno;
        udev_unref(context);
        ::close(stopFd);
        return ErrorText("cannot open a hot-plug monitor", error);
    }
    int result =
        udev_monitor_filter_add_match_subsystem_devtype(monitor, FSubsystem.c_str(), nullptr);
    if (result >= 0) {
        result = udev_monitor_enable_receiving(monitor);
    }
    if (result < 0) {
        udev_monitor_unref(monitor);
        udev_unref(context);
        ::close(stopFd);
        // libudev returns a negative errno, so it is negated for the message.
        return ErrorText("cannot start the hot-plug monitor", -result);
    }

    // The members are set only once every step has succeeded, so a failed Start leaves the object
    // as it was and a later Start may try again.
    FUdev = context;
    FMonitor = monitor;
    FSource = source;
    FStopFd = stopFd;
    FChanged = std::move(changed);
    Debug("watching " + FSubsystem + " events from the " + FSource + " source");
    // The thread starts last, after FChanged and the descriptors it reads are in place.
    FThread = std::thread([this] { Run(); });
    return std::nullopt;
}

void TUdevMonitor::Run() {
    pollfd entries[2] = {{udev_monitor_get_fd(FMonitor), POLLIN, 0}, {FStopFd, POLLIN, 0}};
    for (;;) {
        // Waits without a timeout; only an event, the eventfd or an error wakes it.
        const int ready = ::poll(entries, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            HidLog(THidLogTopic::Hidraw, THidLogLevel::Warning,
                   ErrorText("devices plugged in or out will go unnoticed: poll failed", errno));
            return;
        }
        // The stop request is checked first, so pending events are dropped once the destructor has
        // asked to stop.
        if (entries[1].revents != 0) {
            return;
        }
        // A socket closed under us would wake the poll for ever.
        if ((entries[0].revents & (POLLNVAL | POLLHUP)) != 0) {
            HidLog(THidLogTopic::Hidraw, THidLogLevel::Warning,
                   "devices plugged in or out will go unnoticed: the hot-plug monitor closed");
            return;
        }
        if (entries[0].revents != 0 && Receive() && FChanged) {
            FChanged();
        }
    }
}

// Takes every queued event, then reports them as one change: whoever listens looks at the whole
// set again anyway.
bool TUdevMonitor::Receive() {
    bool changed = false;
    for (;;) {
        // errno is cleared so that a null result can be told apart: EAGAIN means the queue is
        // empty.
        errno = 0;
        udev_device* device = udev_monitor_receive_device(FMonitor);
        if (device == nullptr) {
            // Anything but an empty queue (a receive buffer overrun, say) may have cost events.
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                Debug("hot-plug monitor: " + ErrorText("receive failed", errno));
                changed = true;
            }
            break;
        }
        const char* action = udev_device_get_action(device);
        const char* path = udev_device_get_syspath(device);
        Debug(std::string(action ? action : "?") + " " + (path ? path : "?"));
        udev_device_unref(device);
        changed = true;
    }
    return changed;
}

#include "hid/hidraw/HidrawBackend.h"

#include "hid/HidLog.h"
#include "hid/hidraw/DeviceInfoList.h"

#include <mutex>

#include <sys/stat.h>

#include <hidapi.h>

namespace {
// hidapi is set up once for every backend alive and released with the last one.
std::mutex LibraryMutex;
int LibraryUsers = 0;

bool AcquireLibrary() {
    std::lock_guard lock(LibraryMutex);
    if (LibraryUsers == 0 && hid_init() != 0) {
        return false;
    }
    ++LibraryUsers;
    return true;
}

void ReleaseLibrary() {
    std::lock_guard lock(LibraryMutex);
    if (--LibraryUsers == 0) {
        hid_exit();
    }
}
} // namespace

THidrawBackend::THidrawBackend() {
    FLibraryReady = AcquireLibrary();
    if (!FLibraryReady) {
        HidLog(THidLogTopic::Hidraw, THidLogLevel::Warning,
               "hidapi could not be set up; no HID devices will be found");
    }
}

THidrawBackend::~THidrawBackend() {
    FMonitor.reset();
    if (FLibraryReady) {
        ReleaseLibrary();
    }
}

void THidrawBackend::Start(std::function<void()> changed) {
    if (FMonitor != nullptr) {
        return;
    }
    auto monitor = std::make_unique<TUdevMonitor>("hidraw");
    const std::optional<std::string> error = monitor->Start([this, changed = std::move(changed)] {
        FLastEvent = THidrawClock::now().time_since_epoch().count();
        if (changed) {
            changed();
        }
    });
    if (error) {
        HidLog(THidLogTopic::Hidraw, THidLogLevel::Warning,
               "devices plugged in or out will go unnoticed: " + *error);
        return;
    }
    FMonitor = std::move(monitor);
}

std::vector<THidDeviceInfo> THidrawBackend::Enumerate() {
    if (!FLibraryReady) {
        return {};
    }
    hid_device_info* list = hid_enumerate(0, 0);
    if (list == nullptr) {
        HidLog(THidLogTopic::Hidraw, THidLogLevel::Debug,
               "enumeration: " + WideToUtf8(hid_error(nullptr)));
        return {};
    }
    std::vector<THidDeviceInfo> devices = DeviceInfosFrom(list);
    hid_free_enumeration(list);
    // The kernel makes a new node for every attachment: its number may be reused, its inode
    // is not while it exists.
    for (THidDeviceInfo& device : devices) {
        struct stat node {};
        if (::stat(device.Path.c_str(), &node) == 0) {
            device.Instance = node.st_ino;
        }
    }
    return devices;
}

// hidapi's own open is not used: in the packaged version it cannot be read from and written to
// from two threads at once, and it crashes on a node that fails its first ioctl.
std::unique_ptr<IHidConnection> THidrawBackend::Open(const THidDeviceInfo& info) {
    const THidrawClock::time_point lastEvent{THidrawClock::duration(FLastEvent.load())};
    THidrawOpenResult result = OpenHidraw(info.Path, lastEvent + PermissionGrace);
    if (result.Connection == nullptr) {
        HidLog(THidLogTopic::Hidraw, THidLogLevel::Warning, result.Error);
    }
    return std::move(result.Connection);
}

std::unique_ptr<IHidBackend> CreateHidrawBackend() {
    return std::make_unique<THidrawBackend>();
}

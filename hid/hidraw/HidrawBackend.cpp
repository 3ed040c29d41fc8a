#include "hid/hidraw/HidrawBackend.h"

#include "hid/hidraw/DeviceInfoList.h"
#include "hid/hidraw/HidrawLog.h"

#include <QFile>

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

THidrawBackend::THidrawBackend(QObject* parent) : IHidBackend(parent) {
    FLibraryReady = AcquireLibrary();
    if (!FLibraryReady) {
        qCWarning(lcHidraw) << "hidapi could not be set up; no HID devices will be found";
    }
}

THidrawBackend::~THidrawBackend() {
    if (FLibraryReady) {
        ReleaseLibrary();
    }
}

void THidrawBackend::Start() {
    if (FMonitor != nullptr) {
        return;
    }
    auto monitor = std::make_unique<TUdevMonitor>(QByteArrayLiteral("hidraw"));
    connect(monitor.get(), &TUdevMonitor::Changed, this, [this] {
        FLastEvent = THidrawClock::now().time_since_epoch().count();
        emit DevicesChanged();
    });
    if (std::optional<QString> error = monitor->Start()) {
        qCWarning(lcHidraw).noquote() << "devices plugged in or out will go unnoticed:" << *error;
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
        qCDebug(lcHidraw) << "enumeration:" << WideToQString(hid_error(nullptr));
        return {};
    }
    std::vector<THidDeviceInfo> devices = DeviceInfosFrom(list);
    hid_free_enumeration(list);
    // The kernel makes a new node for every attachment: its number may be reused, its inode
    // is not while it exists.
    for (THidDeviceInfo& device : devices) {
        struct stat node {};
        if (::stat(QFile::encodeName(device.Path).constData(), &node) == 0) {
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
        qCWarning(lcHidraw).noquote() << result.Error;
    }
    return std::move(result.Connection);
}

std::unique_ptr<IHidBackend> CreateHidrawBackend() {
    return std::make_unique<THidrawBackend>();
}

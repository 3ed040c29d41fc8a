#include "hid/hidraw/UdevMonitor.h"

#include "hid/hidraw/HidrawLog.h"

#include <cerrno>
#include <system_error>

#include <libudev.h>

namespace {
QString ErrorText(const char* what, int error) {
    return QStringLiteral("%1: %2").arg(
        QString::fromLatin1(what), QString::fromStdString(std::generic_category().message(error)));
}

bool IsUdevRunning(udev* context) {
    udev_queue* queue = udev_queue_new(context);
    const bool running = queue != nullptr && udev_queue_get_udev_is_active(queue) != 0;
    udev_queue_unref(queue);
    return running;
}
} // namespace

TUdevMonitor::TUdevMonitor(QByteArray subsystem, QObject* parent)
    : QObject(parent), FSubsystem(std::move(subsystem)) {}

TUdevMonitor::~TUdevMonitor() {
    FNotifier.reset(); // before the descriptor it watches goes
    udev_monitor_unref(FMonitor);
    udev_unref(FUdev);
}

const char* TUdevMonitor::SourceName(bool udevRunning) {
    return udevRunning ? "udev" : "kernel";
}

std::optional<QString> TUdevMonitor::Start() {
    if (FMonitor != nullptr) {
        return std::nullopt;
    }
    udev* context = udev_new();
    if (context == nullptr) {
        return ErrorText("cannot create a udev context", errno);
    }
    const char* source = SourceName(IsUdevRunning(context));
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, source);
    if (monitor == nullptr) {
        const int error = errno;
        udev_unref(context);
        return ErrorText("cannot open a hot-plug monitor", error);
    }
    int result =
        udev_monitor_filter_add_match_subsystem_devtype(monitor, FSubsystem.constData(), nullptr);
    if (result >= 0) {
        result = udev_monitor_enable_receiving(monitor);
    }
    if (result < 0) {
        udev_monitor_unref(monitor);
        udev_unref(context);
        return ErrorText("cannot start the hot-plug monitor", -result);
    }

    FUdev = context;
    FMonitor = monitor;
    FSource = source;
    FNotifier =
        std::make_unique<QSocketNotifier>(udev_monitor_get_fd(monitor), QSocketNotifier::Read);
    connect(FNotifier.get(), &QSocketNotifier::activated, this, &TUdevMonitor::Receive);
    qCDebug(lcHidraw) << "watching" << FSubsystem << "events from the" << FSource << "source";
    return std::nullopt;
}

// Takes every queued event, then reports them as one change: whoever listens looks at the whole
// set again anyway.
void TUdevMonitor::Receive() {
    bool changed = false;
    for (;;) {
        errno = 0;
        udev_device* device = udev_monitor_receive_device(FMonitor);
        if (device == nullptr) {
            // Anything but an empty queue (a receive buffer overrun, say) may have cost events.
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                qCDebug(lcHidraw) << "hot-plug monitor:" << ErrorText("receive failed", errno);
                changed = true;
            }
            break;
        }
        qCDebug(lcHidraw) << udev_device_get_action(device) << udev_device_get_syspath(device);
        udev_device_unref(device);
        changed = true;
    }
    if (changed) {
        emit Changed();
    }
}

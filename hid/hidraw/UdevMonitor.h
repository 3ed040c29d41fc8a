#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <memory>
#include <optional>

struct udev;
struct udev_monitor;

// Watches one device subsystem for hot-plug events through a libudev netlink monitor, from the
// event loop of the thread it lives on: no thread and no polling of its own.
class TUdevMonitor : public QObject {
    Q_OBJECT
public:
    explicit TUdevMonitor(QByteArray subsystem, QObject* parent = nullptr);
    ~TUdevMonitor() override;

    // The netlink source to listen to. The device manager's events come once it has applied its
    // rules (permissions included), but where none runs only the kernel's events arrive, before
    // any rule has been applied.
    static const char* SourceName(bool udevRunning);

    // Opens the monitor and starts watching; the reason when it cannot.
    std::optional<QString> Start();
    // The source listened to; empty before a successful Start.
    QByteArray Source() const { return FSource; }

signals:
    // One or more devices of the subsystem were added, removed or changed.
    void Changed();

private:
    void Receive();

    QByteArray FSubsystem;
    QByteArray FSource;
    udev* FUdev = nullptr;
    udev_monitor* FMonitor = nullptr;
    std::unique_ptr<QSocketNotifier> FNotifier;
};

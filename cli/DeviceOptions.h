#pragma once

#include "hid/backends/BackendFactory.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

#include <memory>
#include <vector>

class TQtHidController;
class THidDevice;

// How the device commands reach devices: the system's HID devices, or virtual voice devices for
// trying the tool and testing it without hardware.
class TDeviceOptions {
public:
    // `transfers`: the command sends streams, so the virtual devices' receiving options apply.
    explicit TDeviceOptions(bool transfers);

    void AddTo(QCommandLineParser& parser) const;
    // Takes the values; on a bad one, a usage message and false.
    bool Read(const QCommandLineParser& parser, const QString& command);
    // A controller whose devices attached now have arrived.
    std::unique_ptr<TQtHidController> Connect() const;

    static bool IsVoiceDevice(const THidDevice& device);

private:
    const bool FTransfers;
    const QCommandLineOption FVirtualDevice;
    const QCommandLineOption FVirtualDevices;
    const QCommandLineOption FSaveReceived;
    const QCommandLineOption FWriteDelay;
    const QCommandLineOption FUnplugAfter;
    const QCommandLineOption FFailWrites;
    const QCommandLineOption FFailAfter;
    const QCommandLineOption FFaultyDevice;
    const QCommandLineOption FReplugAfter;
    const QCommandLineOption FPlugAfter;
    const QCommandLineOption FVirtualSerials;
    const QCommandLineOption FCycle;

    TBackendChoice FChoice;
};

#include "cli/DeviceOptions.h"

#include "cli/CliSupport.h"

#include "hid/qt/QtHidController.h"
#include "hid/qt/QtHidLog.h"
#include "protocol/VoiceDevice.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace {

// More than a test bench holds, and few enough that setting them up takes a moment.
constexpr int MaxVirtualDevices = 1024;

// A whole number from 0 up, or false.
bool ReadCount(const QCommandLineParser& parser, const QCommandLineOption& option,
               unsigned& value) {
    bool ok = false;
    value = parser.value(option).toUInt(&ok);
    return ok;
}

QString OptionName(const QCommandLineOption& option) {
    return "--" + option.names().constLast();
}

} // namespace

TDeviceOptions::TDeviceOptions(bool transfers)
    : FTransfers(transfers),
      FVirtualDevice(QStringLiteral("virtual-device"),
                     QStringLiteral("Attach a virtual voice device instead of using the "
                                    "system's devices; repeat for more.")),
      FVirtualDevices(QStringLiteral("virtual-devices"),
                      QStringLiteral("Attach <N> virtual voice devices (0 to 1024) instead of "
                                     "using the system's devices."),
                      QStringLiteral("N")),
      FSaveReceived(QStringLiteral("save-received"),
                    QStringLiteral("Save each complete stream a virtual device receives as "
                                   "<DIR>/received-N.adpcm."),
                    QStringLiteral("DIR")),
      FWriteDelay(QStringLiteral("virtual-write-delay-us"),
                  QStringLiteral("For trying the tool: each report written to a virtual device "
                                 "takes <US> microseconds (about 1000 on a real device)."),
                  QStringLiteral("US")),
      FUnplugAfter(QStringLiteral("virtual-unplug-after"),
                   QStringLiteral("For trying the tool: a virtual device leaves after <N> "
                                  "reports."),
                   QStringLiteral("N")),
      FFailWrites(QStringLiteral("virtual-fail-writes"),
                  QStringLiteral("For trying the tool: writes to a virtual device fail.")),
      FFailAfter(QStringLiteral("virtual-fail-after"),
                 QStringLiteral("For trying the tool: writes to a virtual device fail after <N> "
                                "reports."),
                 QStringLiteral("N")),
      FFaultyDevice(QStringLiteral("virtual-faulty-device"),
                    QStringLiteral("For trying the tool: the faults above hit only the <K>th "
                                   "virtual device, counting from 1 in the order of plugging."),
                    QStringLiteral("K")),
      FReplugAfter(QStringLiteral("virtual-replug-after-ms"),
                   QStringLiteral("For trying the tool: a virtual device that left after "
                                  "--virtual-unplug-after comes back (under a new path) <MS> "
                                  "milliseconds later."),
                   QStringLiteral("MS")),
      FPlugAfter(QStringLiteral("virtual-plug-after-ms"),
                 QStringLiteral("For trying the tool: one more virtual voice device arrives <MS> "
                                "milliseconds after the start; repeat for more."),
                 QStringLiteral("MS")),
      FVirtualSerials(QStringLiteral("virtual-serials"),
                      QStringLiteral("For trying the tool: the virtual voice devices' serial "
                                     "numbers, in the order of plugging (the devices attached at "
                                     "start first); an empty one or none left: no serial."),
                      QStringLiteral("A,B,...")),
      FCycle(QStringLiteral("virtual-cycle-ms"),
             QStringLiteral("For trying a station: each virtual voice device leaves once it has "
                            "received a whole stream, and one like it arrives in its place (under "
                            "a new path) <MS> milliseconds later."),
             QStringLiteral("MS")) {}

void TDeviceOptions::AddTo(QCommandLineParser& parser) const {
    parser.addOption(FVirtualDevice);
    parser.addOption(FVirtualDevices);
    parser.addOption(FVirtualSerials);
    if (FTransfers) {
        parser.addOption(FSaveReceived);
        parser.addOption(FWriteDelay);
        parser.addOption(FUnplugAfter);
        parser.addOption(FFailWrites);
        parser.addOption(FFailAfter);
        parser.addOption(FFaultyDevice);
        parser.addOption(FReplugAfter);
        parser.addOption(FPlugAfter);
        parser.addOption(FCycle);
    }
}

bool TDeviceOptions::Read(const QCommandLineParser& parser, const QString& command) {
    const auto bad = [&](const QString& text) {
        UsageError(QStringLiteral("%1: %2").arg(command, text), command);
        return false;
    };
    // Counted wide: a count past the int range would wrap to "the system's devices" (-1).
    int64_t count = -1;
    if (parser.isSet(FVirtualDevices)) {
        unsigned value = 0;
        if (!ReadCount(parser, FVirtualDevices, value))
            return bad(OptionName(FVirtualDevices) + QStringLiteral(" expects a number from 0 up"));
        count = value;
    }
    if (parser.isSet(FVirtualDevice))
        count = std::max<int64_t>(count, 0) +
                parser.optionNames().count(FVirtualDevice.names().constFirst());
    // Those at start and those that arrive later, together.
    const int64_t later = FTransfers ? parser.values(FPlugAfter).size() : 0;
    if (std::max<int64_t>(count, 0) + later > MaxVirtualDevices)
        return bad(QStringLiteral("at most %1 virtual devices").arg(MaxVirtualDevices));
    if (count >= 0)
        FChoice.VirtualDevices = int(count);
    if (parser.isSet(FVirtualSerials)) {
        if (count < 0)
            return bad(OptionName(FVirtualSerials) + QStringLiteral(" needs --virtual-device"));
        // Split at every comma and kept exactly as given, spaces included.
        for (const QString& value : parser.values(FVirtualSerials)) {
            for (const QString& serial : value.split(QLatin1Char(',')))
                FChoice.VirtualSerials.push_back(serial.toStdString());
        }
        const int64_t plugged = count + later;
        if (int64_t(FChoice.VirtualSerials.size()) > plugged)
            return bad(QStringLiteral("%1 gives %2 serial numbers for %3 virtual devices")
                           .arg(OptionName(FVirtualSerials))
                           .arg(FChoice.VirtualSerials.size())
                           .arg(plugged));
    }
    if (!FTransfers)
        return true;

    const bool anyVirtualOption =
        parser.isSet(FSaveReceived) || parser.isSet(FWriteDelay) || parser.isSet(FUnplugAfter) ||
        parser.isSet(FFailWrites) || parser.isSet(FFailAfter) || parser.isSet(FFaultyDevice) ||
        parser.isSet(FReplugAfter) || parser.isSet(FPlugAfter) || parser.isSet(FCycle);
    if (anyVirtualOption && FChoice.VirtualDevices < 0)
        return bad(QStringLiteral("the virtual device options need --virtual-device"));
    if (parser.isSet(FSaveReceived)) {
        const QString folder = parser.value(FSaveReceived);
        FChoice.SaveDirectory = QFile::encodeName(folder).toStdString();
        if (!QFileInfo(folder).isDir())
            return bad(QStringLiteral("%1: no such directory").arg(folder));
    }
    unsigned delayUs = 0;
    if (parser.isSet(FWriteDelay) && !ReadCount(parser, FWriteDelay, delayUs))
        return bad(OptionName(FWriteDelay) + QStringLiteral(" expects a number of microseconds"));
    FChoice.WriteDelay = std::chrono::microseconds(delayUs);
    if (parser.isSet(FUnplugAfter) &&
        (!ReadCount(parser, FUnplugAfter, FChoice.UnplugAfterReports) ||
         FChoice.UnplugAfterReports == 0))
        return bad(OptionName(FUnplugAfter) + QStringLiteral(" expects a number from 1 up"));
    FChoice.FailWrites = parser.isSet(FFailWrites);
    if (parser.isSet(FFailAfter) &&
        (!ReadCount(parser, FFailAfter, FChoice.FailAfterReports) || FChoice.FailAfterReports == 0))
        return bad(OptionName(FFailAfter) + QStringLiteral(" expects a number from 1 up"));
    unsigned faulty = 0;
    if (parser.isSet(FFaultyDevice) && (!ReadCount(parser, FFaultyDevice, faulty) || faulty == 0))
        return bad(OptionName(FFaultyDevice) + QStringLiteral(" expects a number from 1 up"));
    FChoice.FaultyDevice = int(faulty);
    unsigned replugMs = 0;
    if (parser.isSet(FReplugAfter)) {
        if (!ReadCount(parser, FReplugAfter, replugMs))
            return bad(OptionName(FReplugAfter) +
                       QStringLiteral(" expects a number of milliseconds"));
        FChoice.ReplugAfter = std::chrono::milliseconds(replugMs);
    }
    if (parser.isSet(FCycle)) {
        unsigned cycleMs = 0;
        if (!ReadCount(parser, FCycle, cycleMs))
            return bad(OptionName(FCycle) + QStringLiteral(" expects a number of milliseconds"));
        FChoice.CycleAfter = std::chrono::milliseconds(cycleMs);
    }
    for (const QString& value : parser.values(FPlugAfter)) {
        bool ok = false;
        const unsigned ms = value.toUInt(&ok);
        if (!ok)
            return bad(OptionName(FPlugAfter) +
                       QStringLiteral(" expects a number of milliseconds"));
        FChoice.PlugAfter.push_back(std::chrono::milliseconds(ms));
    }
    return true;
}

std::unique_ptr<TQtHidController> TDeviceOptions::Connect() const {
    // Before the backend is made, which may already have something to say.
    RouteHidLogToQt();
    auto controller = std::make_unique<TQtHidController>(MakeHidBackend(FChoice));
    // The first enumeration is queued: let the devices attached now arrive.
    QCoreApplication::processEvents();
    return controller;
}

bool TDeviceOptions::IsVoiceDevice(const THidDevice& device) {
    return ::IsVoiceDevice(device.VendorID(), device.ProductID());
}

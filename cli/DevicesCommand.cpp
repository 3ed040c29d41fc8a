#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/DeviceOptions.h"

#include "hid/HidController.h"

#include <cstdio>

namespace {

// PATH, VID:PID, manufacturer, product and serial number, tab-separated; a field the device does
// not report stays empty.
void PrintDevice(const THidDevice& device) {
    const THidDeviceInfo& info = device.Info();
    const QString line = QStringLiteral("%1\t%2:%3\t%4\t%5\t%6\n")
                             .arg(info.Path)
                             .arg(info.VendorID, 4, 16, QLatin1Char('0'))
                             .arg(info.ProductID, 4, 16, QLatin1Char('0'))
                             .arg(info.Manufacturer, info.Product, info.SerialNumber);
    std::fputs(line.toLocal8Bit().constData(), stdout);
}

} // namespace

int RunDevices(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Lists the attached voice devices (HID 04b4:f234) in the order they arrived, one a line:\n"
        "path, IDs, manufacturer, product and serial number, separated by tabs (empty where the\n"
        "device reports none). Exit 0 when at least one device is listed, 1 otherwise."));
    const QCommandLineOption all(QStringLiteral("all"),
                                 QStringLiteral("List every HID device, whatever its IDs."));
    parser.addOption(all);
    TDeviceOptions deviceOptions(false);
    deviceOptions.AddTo(parser);
    int exitCode = ExitOk;
    if (!ParseCommandLine(parser, args, QStringLiteral("devices"), exitCode))
        return exitCode;
    if (!parser.positionalArguments().isEmpty())
        return UsageError(QStringLiteral("devices: unexpected argument '%1'")
                              .arg(parser.positionalArguments().first()),
                          QStringLiteral("devices"));
    if (!deviceOptions.Read(parser, QStringLiteral("devices")))
        return ExitUsage;

    const std::unique_ptr<THidController> controller = deviceOptions.Connect();
    int listed = 0;
    for (const THidDevice* device : controller->Devices()) {
        if (parser.isSet(all) || TDeviceOptions::IsVoiceDevice(*device)) {
            PrintDevice(*device);
            ++listed;
        }
    }
    if (listed > 0)
        return ExitOk;
    std::fputs(parser.isSet(all) ? "orvane-cli: no HID device found\n"
                                 : "orvane-cli: no voice device attached\n",
               stderr);
    return ExitFailed;
}

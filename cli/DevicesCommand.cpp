#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/DeviceOptions.h"
#include "cli/SerialTargets.h"

#include "hid/qt/QtHidController.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

QString Hex4(uint16_t id) {
    return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0'));
}

// PATH, VID:PID, manufacturer, product and serial number, tab-separated; a field the device does
// not report stays empty. The device's own strings are made printable, so that a tab or a line
// feed in them cannot shift the columns.
void PrintDevice(const THidDevice& device) {
    const THidDeviceInfo& info = device.Info();
    const QString line =
        QStringLiteral("%1\t%2:%3\t%4\t%5\t%6\n")
            .arg(DeviceText(info.Path), Hex4(info.VendorID), Hex4(info.ProductID),
                 Printable(DeviceText(info.Manufacturer)), Printable(DeviceText(info.Product)),
                 Printable(DeviceText(info.SerialNumber)));
    std::fputs(line.toLocal8Bit().constData(), stdout);
}

// The same fields as one compact JSON object, the strings exactly as the device reports them.
void PrintDeviceJson(const THidDevice& device) {
    const THidDeviceInfo& info = device.Info();
    const QJsonObject line{
        {QStringLiteral("path"), DeviceText(info.Path)},
        {QStringLiteral("vendorId"), Hex4(info.VendorID)},
        {QStringLiteral("productId"), Hex4(info.ProductID)},
        {QStringLiteral("manufacturer"), DeviceText(info.Manufacturer)},
        {QStringLiteral("product"), DeviceText(info.Product)},
        {QStringLiteral("serial"), DeviceText(info.SerialNumber)},
    };
    std::fputs(QJsonDocument(line).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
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
    const QCommandLineOption json(
        QStringLiteral("json"),
        QStringLiteral("One compact JSON object a line instead: path, vendorId, productId (four "
                       "hex digits), manufacturer, product and serial, empty where the device "
                       "reports none."));
    parser.addOptions({all, json});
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

    const std::unique_ptr<TQtHidController> controller = deviceOptions.Connect();
    int listed = 0;
    for (const THidDevice* device : controller->Devices()) {
        if (parser.isSet(all) || TDeviceOptions::IsVoiceDevice(*device)) {
            if (parser.isSet(json))
                PrintDeviceJson(*device);
            else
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

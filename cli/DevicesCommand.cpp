/*
 * Implements the devices command. It parses its own options and the shared device options, then
 * connects a controller on a new event loop. It prints each attached device that passes the
 * filter, either as a tab-separated line or as a JSON object, in the controller's order; --all
 * turns the voice-device check off. The exit code depends only on whether anything was printed.
 */
#include "cli/CliSupport.h"
#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/DeviceOptions.h"
#include "cli/JsonLine.h"
#include "cli/SerialTargets.h"

#include "hid/HidController.h"
#include "hid/HidEventLoop.h"

#include <cstdio>

namespace {

// Four lowercase hex digits, zero-padded: a vendor ID of 0x4b4 gives "04b4". A uint16_t never
// needs more than four digits, so the eight-byte buffer always holds the result and its
// terminator.
std::string Hex4(uint16_t id) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", unsigned(id));
    return text;
}

// PATH, VID:PID, manufacturer, product and serial number, tab-separated; a field the device does
// not report stays empty. The device's own strings are made printable, so that a tab or a line
// feed in them cannot shift the columns.
void PrintDevice(const THidDevice& device) {
    const THidDeviceInfo& info = device.Info();
    const std::string line = info.Path + "\t" + Hex4(info.VendorID) + ":" + Hex4(info.ProductID) +
                             "\t" + Printable(info.Manufacturer) + "\t" + Printable(info.Product) +
                             "\t" + Printable(info.SerialNumber) + "\n";
    std::fputs(line.c_str(), stdout);
}

// The same fields as one compact JSON object, the strings exactly as the device reports them.
void PrintDeviceJson(const THidDevice& device) {
    const THidDeviceInfo& info = device.Info();
    // The strings are passed through untouched because the JSON encoding escapes tabs and line
    // feeds itself, so they cannot split the line the way they could in the tab-separated form.
    WriteJsonLine({
        {"path", info.Path},
        {"vendorId", Hex4(info.VendorID)},
        {"productId", Hex4(info.ProductID)},
        {"manufacturer", info.Manufacturer},
        {"product", info.Product},
        {"serial", info.SerialNumber},
    });
}

} // namespace

int RunDevices(const TArguments& args) {
    TCommandLine parser(
        "devices",
        "Lists the attached voice devices (HID 04b4:f234) in the order they arrived, one a line:\n"
        "path, IDs, manufacturer, product and serial number, separated by tabs (empty where the\n"
        "device reports none). Exit 0 when at least one device is listed, 1 otherwise.");
    const TCommandOption all{{"all"}, "List every HID device, whatever its IDs.", {}, {}};
    const TCommandOption json{{"json"},
                              "One compact JSON object a line instead: path, vendorId, productId "
                              "(four hex digits), manufacturer, product and serial, empty where "
                              "the device reports none.",
                              {},
                              {}};
    parser.AddOptions({all, json});
    // false, because this command sends no streams, so the virtual devices' receiving options are
    // not offered on its command line.
    TDeviceOptions deviceOptions(false);
    deviceOptions.AddTo(parser);
    int exitCode = ExitOk;
    // When parsing ends the command, for help or for a usage error, exitCode holds what the
    // command returns.
    if (!parser.ParseCommand(args, exitCode))
        return exitCode;
    if (!parser.Positional().empty())
        return UsageError("devices: unexpected argument '" + parser.Positional().front() + "'",
                          "devices");
    // Read has already printed its usage message, so only the code is left to return.
    if (!deviceOptions.Read(parser, "devices"))
        return ExitUsage;

    THidEventLoop loop;
    const std::unique_ptr<THidController> controller = deviceOptions.Connect(loop);
    int listed = 0;
    // Connect has already waited for the devices attached at that moment, so this single pass sees
    // all of them; a device arriving later is not listed.
    for (const THidDevice* device : controller->Devices()) {
        if (parser.IsSet(all) || TDeviceOptions::IsVoiceDevice(*device)) {
            if (parser.IsSet(json))
                PrintDeviceJson(*device);
            else
                PrintDevice(*device);
            ++listed;
        }
    }
    // listed counts printed lines only. Without --all, a machine with only non-voice devices
    // therefore fails just as one with nothing attached does.
    if (listed > 0)
        return ExitOk;
    std::fputs(parser.IsSet(all) ? "orvane-cli: no HID device found\n"
                                 : "orvane-cli: no voice device attached\n",
               stderr);
    return ExitFailed;
}

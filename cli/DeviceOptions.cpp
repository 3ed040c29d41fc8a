/*
 * Declares the options that attach virtual voice devices instead of the system's, reads them into
 * FChoice, and builds a THidController from that choice. AddTo must run before parsing and Read
 * after it, and Connect uses what Read stored. The transfers flag given at construction decides
 * whether the fault, timing and saving options exist at all. Without it, only the device count and
 * serial numbers are offered and read.
 */
#include "cli/DeviceOptions.h"

#include "cli/CliSupport.h"
#include "cli/SerialTargets.h"

#include "hid/HidController.h"
#include "hid/HidEventLoop.h"
#include "hid/HidLog.h"
#include "protocol/VoiceDevice.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <system_error>

namespace {

// More than a test bench holds, and few enough that setting them up takes a moment.
constexpr int MaxVirtualDevices = 1024;

// A whole number from 0 up that fits 32 bits, or false.
bool ReadCount(const std::string& text, unsigned& value) {
    // Through ReadNumber, blanks and one '+' are accepted but a '-' is not, and "4294967296" is
    // refused as past 32 bits.
    uint64_t read = 0;
    if (!ReadNumber(text, std::numeric_limits<uint32_t>::max(), read))
        return false;
    value = unsigned(read);
    return true;
}

bool ReadCount(const TCommandLine& parser, const TCommandOption& option, unsigned& value) {
    // This reads the last value given. Callers check IsSet first, since the defaults here are
    // empty and would be refused.
    return ReadCount(parser.Value(option), value);
}

} // namespace

// Options with an empty value name, such as --virtual-device and --virtual-fail-writes, are flags
// and count each repetition.
TDeviceOptions::TDeviceOptions(bool transfers)
    : FTransfers(transfers),
      FVirtualDevice{{"virtual-device"},
                     "Attach a virtual voice device instead of using the system's devices; "
                     "repeat for more.",
                     {},
                     {}},
      FVirtualDevices{{"virtual-devices"},
                      "Attach <N> virtual voice devices (0 to 1024) instead of using the "
                      "system's devices.",
                      "N",
                      {}},
      FSaveReceived{{"save-received"},
                    "Save each complete stream a virtual device receives as "
                    "<DIR>/received-N.adpcm.",
                    "DIR",
                    {}},
      FWriteDelay{{"virtual-write-delay-us"},
                  "For trying the tool: each report written to a virtual device takes <US> "
                  "microseconds (about 1000 on a real device).",
                  "US",
                  {}},
      FUnplugAfter{{"virtual-unplug-after"},
                   "For trying the tool: a virtual device leaves after <N> reports.",
                   "N",
                   {}},
      FFailWrites{
          {"virtual-fail-writes"}, "For trying the tool: writes to a virtual device fail.", {}, {}},
      FFailAfter{{"virtual-fail-after"},
                 "For trying the tool: writes to a virtual device fail after <N> reports.",
                 "N",
                 {}},
      FFaultyDevice{{"virtual-faulty-device"},
                    "For trying the tool: the faults above hit only the <K>th virtual device, "
                    "counting from 1 in the order of plugging.",
                    "K",
                    {}},
      FReplugAfter{{"virtual-replug-after-ms"},
                   "For trying the tool: a virtual device that left after "
                   "--virtual-unplug-after comes back (under a new path) <MS> milliseconds "
                   "later.",
                   "MS",
                   {}},
      FPlugAfter{{"virtual-plug-after-ms"},
                 "For trying the tool: one more virtual voice device arrives <MS> milliseconds "
                 "after the start; repeat for more.",
                 "MS",
                 {}},
      FVirtualSerials{{"virtual-serials"},
                      "For trying the tool: the virtual voice devices' serial numbers, in the "
                      "order of plugging (the devices attached at start first); an empty one or "
                      "none left: no serial.",
                      "A,B,...",
                      {}},
      FCycle{{"virtual-cycle-ms"},
             "For trying a station: each virtual voice device leaves once it has received a "
             "whole stream, and one like it arrives in its place (under a new path) <MS> "
             "milliseconds later.",
             "MS",
             {}} {}

void TDeviceOptions::AddTo(TCommandLine& parser) const {
    parser.AddOptions({FVirtualDevice, FVirtualDevices, FVirtualSerials});
    // The nine options beyond the device count and serials are offered only to commands that
    // transfer streams.
    if (FTransfers)
        parser.AddOptions({FSaveReceived, FWriteDelay, FUnplugAfter, FFailWrites, FFailAfter,
                           FFaultyDevice, FReplugAfter, FPlugAfter, FCycle});
}

// The first problem found prints a usage error and returns false, and FChoice may already be
// partly filled by then.
bool TDeviceOptions::Read(const TCommandLine& parser, const std::string& command) {
    const auto bad = [&](const std::string& text) {
        UsageError(command + ": " + text, command);
        return false;
    };
    // Counted wide: a count past the int range would wrap to "the system's devices" (-1).
    int64_t count = -1;
    if (parser.IsSet(FVirtualDevices)) {
        unsigned value = 0;
        if (!ReadCount(parser, FVirtualDevices, value))
            return bad(FVirtualDevices.Shown() + " expects a number from 0 up");
        count = value;
    }
    // "--virtual-devices 2" plus two --virtual-device flags gives 4. The flag alone starts from 0.
    if (parser.IsSet(FVirtualDevice))
        count = std::max<int64_t>(count, 0) + parser.Count(FVirtualDevice);
    // Those at start and those that arrive later, together.
    const int64_t later = FTransfers ? int64_t(parser.Values(FPlugAfter).size()) : 0;
    // Later arrivals count toward the limit: 1020 devices at start and five
    // --virtual-plug-after-ms options make 1025, which is refused.
    if (std::max<int64_t>(count, 0) + later > MaxVirtualDevices)
        return bad("at most " + std::to_string(MaxVirtualDevices) + " virtual devices");
    // FChoice.VirtualDevices is written only when a count option was given.
    if (count >= 0)
        FChoice.VirtualDevices = int(count);
    if (parser.IsSet(FVirtualSerials)) {
        // "--virtual-devices 0" counts as given, but then any serial is refused below unless
        // devices arrive later.
        if (count < 0)
            return bad(FVirtualSerials.Shown() + " needs --virtual-device");
        // Split at every comma and kept exactly as given, spaces included.
        for (const std::string& value : parser.Values(FVirtualSerials)) {
            for (const std::string& serial : SplitAtCommas(value))
                FChoice.VirtualSerials.push_back(serial);
        }
        // Fewer serials than devices is accepted, so "A,B" for 3 devices leaves the third with no
        // serial.
        const int64_t plugged = count + later;
        if (int64_t(FChoice.VirtualSerials.size()) > plugged)
            return bad(FVirtualSerials.Shown() + " gives " +
                       std::to_string(FChoice.VirtualSerials.size()) + " serial numbers for " +
                       std::to_string(plugged) + " virtual devices");
    }
    if (!FTransfers)
        return true;

    const bool anyVirtualOption =
        parser.IsSet(FSaveReceived) || parser.IsSet(FWriteDelay) || parser.IsSet(FUnplugAfter) ||
        parser.IsSet(FFailWrites) || parser.IsSet(FFailAfter) || parser.IsSet(FFaultyDevice) ||
        parser.IsSet(FReplugAfter) || parser.IsSet(FPlugAfter) || parser.IsSet(FCycle);
    if (anyVirtualOption && FChoice.VirtualDevices < 0)
        return bad("the virtual device options need --virtual-device");
    if (parser.IsSet(FSaveReceived)) {
        const std::string directory = parser.Value(FSaveReceived);
        std::error_code error;
        // The directory is checked now rather than at the first saved stream. The error_code form
        // makes a filesystem error read as not a directory instead of throwing.
        if (!std::filesystem::is_directory(FsPath(directory), error))
            return bad(directory + ": no such directory");
        FChoice.SaveDirectory = FsPath(directory);
    }
    unsigned delayUs = 0;
    if (parser.IsSet(FWriteDelay) && !ReadCount(parser, FWriteDelay, delayUs))
        return bad(FWriteDelay.Shown() + " expects a number of microseconds");
    // WriteDelay is always set, to zero when the option is absent.
    FChoice.WriteDelay = std::chrono::microseconds(delayUs);
    // Zero is refused because these counts start from 1. ReadCount writes straight into FChoice,
    // so a bad value may be stored before false is returned.
    if (parser.IsSet(FUnplugAfter) &&
        (!ReadCount(parser, FUnplugAfter, FChoice.UnplugAfterReports) ||
         FChoice.UnplugAfterReports == 0))
        return bad(FUnplugAfter.Shown() + " expects a number from 1 up");
    FChoice.FailWrites = parser.IsSet(FFailWrites);
    if (parser.IsSet(FFailAfter) &&
        (!ReadCount(parser, FFailAfter, FChoice.FailAfterReports) || FChoice.FailAfterReports == 0))
        return bad(FFailAfter.Shown() + " expects a number from 1 up");
    unsigned faulty = 0;
    if (parser.IsSet(FFaultyDevice) && (!ReadCount(parser, FFaultyDevice, faulty) || faulty == 0))
        return bad(FFaultyDevice.Shown() + " expects a number from 1 up");
    // 0 stands for the option being absent, since a given value must be 1 or more.
    FChoice.FaultyDevice = int(faulty);
    unsigned replugMs = 0;
    // ReplugAfter and CycleAfter are set only when their options are given.
    if (parser.IsSet(FReplugAfter)) {
        if (!ReadCount(parser, FReplugAfter, replugMs))
            return bad(FReplugAfter.Shown() + " expects a number of milliseconds");
        FChoice.ReplugAfter = std::chrono::milliseconds(replugMs);
    }
    if (parser.IsSet(FCycle)) {
        unsigned cycleMs = 0;
        if (!ReadCount(parser, FCycle, cycleMs))
            return bad(FCycle.Shown() + " expects a number of milliseconds");
        FChoice.CycleAfter = std::chrono::milliseconds(cycleMs);
    }
    // Each repetition adds one arrival time, in the order given.
    for (const std::string& value : parser.Values(FPlugAfter)) {
        unsigned ms = 0;
        if (!ReadCount(value, ms))
            return bad(FPlugAfter.Shown() + " expects a number of milliseconds");
        FChoice.PlugAfter.push_back(std::chrono::milliseconds(ms));
    }
    return true;
}

std::unique_ptr<THidController> TDeviceOptions::Connect(THidEventLoop& loop) const {
    // The device layer's warnings in the command line's voice; its debug lines on request.
    static const bool debug = [] {
        const char* value = std::getenv("ORVANE_HID_DEBUG");
        return value != nullptr && value[0] != '\0';
    }();
    // Every Connect replaces the sink. Warnings always reach standard error, with the program's
    // prefix.
    SetHidLogSink([](THidLogTopic, THidLogLevel level, const std::string& text) {
        if (level == THidLogLevel::Warning || debug)
            std::fputs(("orvane-cli: " + text + "\n").c_str(), stderr);
    });
    // The backend is chosen from FChoice, so it follows whatever a successful Read stored.
    auto controller = std::make_unique<THidController>(MakeHidBackend(FChoice), loop);
    // The first enumeration is posted: let the devices attached now arrive.
    loop.ProcessPending();
    return controller;
}

bool TDeviceOptions::IsVoiceDevice(const THidDevice& device) {
    // Only the vendor and product IDs decide whether a device is a voice device.
    return ::IsVoiceDevice(device.VendorID(), device.ProductID());
}

#pragma once

#include "cli/CommandLine.h"

#include "hid/backends/BackendFactory.h"

#include <memory>
#include <string>

class THidController;
class THidDevice;
class THidEventLoop;

// How the device commands reach devices: the system's HID devices, or virtual voice devices for
// trying the tool and testing it without hardware.
class TDeviceOptions {
public:
    // `transfers`: the command sends streams, so the virtual devices' receiving options apply.
    explicit TDeviceOptions(bool transfers);

    void AddTo(TCommandLine& parser) const;
    // Takes the values; on a bad one, a usage message and false.
    bool Read(const TCommandLine& parser, const std::string& command);
    // A controller on `loop` (which must outlive it) whose devices attached now have arrived.
    std::unique_ptr<THidController> Connect(THidEventLoop& loop) const;

    static bool IsVoiceDevice(const THidDevice& device);

private:
    const bool FTransfers;
    const TCommandOption FVirtualDevice;
    const TCommandOption FVirtualDevices;
    const TCommandOption FSaveReceived;
    const TCommandOption FWriteDelay;
    const TCommandOption FUnplugAfter;
    const TCommandOption FFailWrites;
    const TCommandOption FFailAfter;
    const TCommandOption FFaultyDevice;
    const TCommandOption FReplugAfter;
    const TCommandOption FPlugAfter;
    const TCommandOption FVirtualSerials;
    const TCommandOption FCycle;

    TBackendChoice FChoice;
};

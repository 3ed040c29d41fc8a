#pragma once

#include "hid/HidBackend.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Which backend a program runs on, as its options chose it: the system's (hidraw on Linux, SetupAPI
// on Windows) or virtual devices.
struct TBackendChoice {
    int VirtualDevices = -1; // voice devices of the virtual backend; -1: the system's devices
    // The virtual devices' settings.
    std::filesystem::path
        SaveDirectory; // each complete stream received is saved there; empty: not saved
    std::chrono::microseconds WriteDelay{0};
    unsigned UnplugAfterReports = 0; // 0: never
    bool FailWrites = false;
    unsigned FailAfterReports = 0; // writes fail once this many were taken; 0: never
    // The faults above (unplug, failing writes) hit only this device, counting in the order of
    // plugging from 1 (the devices attached at start first); 0: every device.
    int FaultyDevice = 0;
    // A device that left after UnplugAfterReports comes back this much later; negative: never.
    std::chrono::milliseconds ReplugAfter{-1};
    // One more voice device arrives at each of these times after the backend was made.
    std::vector<std::chrono::milliseconds> PlugAfter;
    // The serial numbers of the virtual voice devices in the order of plugging, as FaultyDevice
    // counts them; a device past the list, or given an empty one, has none.
    std::vector<std::string> VirtualSerials; // UTF-8
    // From 0 up: each voice device leaves once it has received a whole stream, and one with the
    // same settings arrives in its place (under a new path) this much later, as on a production
    // line; negative: devices stay.
    std::chrono::milliseconds CycleAfter{-1};
};

std::unique_ptr<IHidBackend> MakeHidBackend(const TBackendChoice& choice);

#pragma once

#include "hid/HidBackend.h"

#include <QString>

#include <chrono>
#include <memory>

// Which backend a program runs on, as its options chose it.
struct TBackendChoice {
    int VirtualDevices = -1; // voice devices of the virtual backend; -1: the system's devices
    // The virtual devices' settings.
    QString SaveDirectory; // each complete stream received is saved there; empty: not saved
    std::chrono::microseconds WriteDelay{0};
    unsigned UnplugAfterReports = 0; // 0: never
    bool FailWrites = false;
};

std::unique_ptr<IHidBackend> MakeHidBackend(const TBackendChoice& choice);

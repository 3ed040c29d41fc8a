#pragma once

#include "app/OrvaneAppMForm.h"

// Reads the window's private state for tests and benchmarks; changes nothing.
struct TOrvaneProbe {
    static uint8_t ReadyFlags(const TOrvane& w) { return w.FReadyFlags; }
    static THidDevice* ActiveDev(const TOrvane& w) { return w.FActiveDev; }
    static const TWavHandler* Converter(const TOrvane& w) { return w.FConverter.get(); }
    static bool SendAdpcmStream(TOrvane& w, const std::string& path) {
        return w.SendAdpcmStream(path);
    }
};

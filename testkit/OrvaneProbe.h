#pragma once

#include "app/OrvaneAppMForm.h"

// Reads the window's private state for tests and benchmarks; changes nothing.
struct TOrvaneProbe {
    static uint8_t ReadyFlags(const TOrvane& w) { return w.FReadyFlags; }
    static THidDevice* ActiveDev(const TOrvane& w) { return w.FActiveDev; }
    static const TWavHandler* Converter(const TOrvane& w) { return w.FConverter.get(); }
    // Measures the file as a load's preparation would, then sends it.
    static bool SendAdpcmStream(TOrvane& w, const std::string& path) {
        TStreamPlan plan;
        MeasureStream(path, plan);
        return w.SendAdpcmStream(plan);
    }
};

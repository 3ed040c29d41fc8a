#pragma once

#include "app/OrvaneAppMForm.h"
#include "audio/StreamFile.h"

// Reads the window's private state for tests and benchmarks; changes nothing.
struct TOrvaneProbe {
    static uint8_t ReadyFlags(const TOrvane& w) { return w.FReadyFlags; }
    static THidDevice* ActiveDev(const TOrvane& w) { return w.FActiveDev; }
    static const TWavHandler* Converter(const TOrvane& w) { return w.FConverter.get(); }
    // Reads an ADPCM file written earlier, then sends it as a load sends what it wrote.
    static bool SendAdpcmStream(TOrvane& w, const std::string& path) {
        TStreamPlan plan;
        [[maybe_unused]] const TResult read = ReadStreamFile(path, plan);
        return w.SendAdpcmStream(plan);
    }
};

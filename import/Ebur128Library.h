#pragma once

#include <ebur128.h>

#include <string>

// libebur128, loaded the first time loudness is measured, so that a start of the command line
// does not load it.
struct TEbur128Library {
    decltype(&ebur128_init) Init = nullptr;
    decltype(&ebur128_add_frames_float) AddFramesFloat = nullptr;
    decltype(&ebur128_loudness_global) LoudnessGlobal = nullptr;
    decltype(&ebur128_destroy) Destroy = nullptr;

    // The library, loaded once for the process; nullptr, with `error` saying why, when it is not
    // installed.
    static const TEbur128Library* Load(std::string& error);
};

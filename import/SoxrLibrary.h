#pragma once

#include <soxr.h>

#include <string>

// libsoxr, loaded the first time a sound is resampled: linked, it and its OpenMP runtime would
// be loaded at every start of the command line.
struct TSoxrLibrary {
    decltype(&soxr_io_spec) IoSpec = nullptr;
    decltype(&soxr_quality_spec) QualitySpec = nullptr;
    decltype(&soxr_create) Create = nullptr;
    decltype(&soxr_process) Process = nullptr;
    decltype(&soxr_delete) Delete = nullptr;

    // The library, loaded once for the process; nullptr, with `error` saying why, when it is not
    // installed.
    static const TSoxrLibrary* Load(std::string& error);
};

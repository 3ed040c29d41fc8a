#pragma once

#include <cerrno>
#include <cstdio>
#include <memory>

// A C stream that closes itself, leaving errno as the failure that led there set it. fclose's
// own failure matters only for files being written, which are closed explicitly (SyncAndClose)
// before they are kept.
struct TFileCloser {
    void operator()(std::FILE* file) const {
        const int code = errno;
        std::fclose(file);
        errno = code;
    }
};
using TFile = std::unique_ptr<std::FILE, TFileCloser>;

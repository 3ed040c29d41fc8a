#pragma once

#include "audio/FileSystem.h"
#include "audio/Result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The resampled samples between the importer's two passes. The first 2^20 (131 s, about all a
// device holds) stay in memory; the rest go to an unnamed file in the output's folder, so that
// memory stays the same whatever the length. That folder needs the room for the output anyway,
// where a small in-memory /tmp might not have it, and the file is gone however the process ends.
class TSampleSpill {
public:
    static constexpr std::size_t MemorySamples = std::size_t(1) << 20;

    // Failures name `target`; the file is made beside it once memory is full, or in `folder`
    // when one is given.
    explicit TSampleSpill(std::string target, std::string folder = {})
        : FTarget(std::move(target)), FFolder(std::move(folder)) {}
    TSampleSpill(const TSampleSpill&) = delete;
    TSampleSpill& operator=(const TSampleSpill&) = delete;

    TResult Append(const float* samples, std::size_t count);
    // Reads `count` samples from sample `from` on; all of them must have been appended.
    TResult Read(int64_t from, float* samples, std::size_t count);

    int64_t Count() const { return FCount; }

private:
    TResult OpenFile();
    TResult Flush();

    std::string FTarget;
    std::string FFolder;
    std::vector<float> FMemory;  // the first samples
    std::vector<float> FPending; // appended past memory, not yet in the file
    TScratchFile FFile;
    int64_t FWritten = 0; // samples in the file
    int64_t FCount = 0;   // samples appended
};

#pragma once

#include "audio/Result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The resampled samples between the importer's two passes, kept on disk so that memory stays the
// same whatever the source's length: an unnamed file in the output's folder (where the output
// needs the room anyway, and which a small in-memory /tmp would not hold), gone however the
// process ends.
class TSampleSpill {
public:
    TSampleSpill() = default;
    ~TSampleSpill();
    TSampleSpill(const TSampleSpill&) = delete;
    TSampleSpill& operator=(const TSampleSpill&) = delete;

    // Creates the file in the folder that `target` names; failures name `target`.
    TResult Open(const std::string& target);
    TResult Append(const float* samples, std::size_t count);
    // Reads `count` samples from sample `from` on; all of them must have been appended.
    TResult Read(int64_t from, float* samples, std::size_t count);

    int64_t Count() const { return FCount; }

private:
    TResult Flush();

    int FFd = -1;
    std::string FTarget;
    std::vector<float> FPending; // appended, not yet written
    int64_t FWritten = 0;        // samples in the file
    int64_t FCount = 0;          // samples appended
};

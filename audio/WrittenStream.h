#pragma once

#include "protocol/ReportStream.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// An ADPCM output as its encoder writes it: its size, and the bytes that one report stream
// carries of it, so that a load sends what it wrote without reading the file back.
class TWrittenStream {
public:
    // Sees every byte written, in order: for a checksum of the whole file.
    using TTap = std::function<void(std::span<const uint8_t> bytes)>;

    TWrittenStream() = default;
    explicit TWrittenStream(TTap tap) : FTap(std::move(tap)) {}

    void Add(std::span<const uint8_t> bytes);
    uint64_t Size() const { return FSize; }
    const std::vector<uint8_t>& Head() const { return FHead; }
    // The stream of what was written to `path`; the head moves into it.
    TStreamPlan TakePlan(const std::string& path);

private:
    TTap FTap;
    uint64_t FSize = 0;
    std::vector<uint8_t> FHead; // at most MaxStreamLength bytes
};

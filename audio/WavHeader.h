#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// What can be wrong with a source WAV file, in the order the check looks.
enum class TWavFault {
    CantOpen,
    NoRiff,
    NoWave,
    NoFmt,
    NoData,
    NotPcm,
    SliceLength,
    // Found after the header's values are known; the values are listed before them.
    SampleRate,
    SampleFormat,
};

// A source WAV file's canonical 44-byte header as read, and every fault found in it.
struct TWavHeaderInfo {
    uint16_t FormatTag = 0;
    uint16_t Channels = 0;
    uint32_t SamplesPerSecond = 0;
    uint32_t BytesPerSecond = 0;
    uint16_t BlockAlign = 0;
    uint16_t BitsPerSample = 0;
    uint32_t RiffLength = 0;
    uint32_t DataLength = 0;
    std::vector<TWavFault> Faults;
    // Why the file did not open: the system's message or what the path is.
    std::string OpenProblem;

    bool Passed() const { return Faults.empty(); }
    // The first fault, which is the one the check reports.
    TWavFault Fault() const { return Faults.front(); }
    // The values are worth listing: the file opened and its layout is the canonical one.
    bool HasValues() const;
};

inline constexpr std::size_t WavHeaderSize = 44;

// The canonical header for `dataLength` bytes of 16-bit mono samples at 8000 a second.
void MakeCanonicalWavHeader(unsigned char (&header)[WavHeaderSize], uint32_t dataLength);

// The header at the start of `bytes`; bytes past their end count as 0.
TWavHeaderInfo ParseWavHeader(std::span<const uint8_t> bytes);
// Reads the header of a regular file (anything else is refused at once, as a file that cannot be
// opened); bytes beyond the end of a shorter file (or after a read error) count as 0.
TWavHeaderInfo ReadWavHeader(const char* path);

// The check's message for a fault, e.g. "Error: No RIFF identifier detected".
std::string WavFaultText(TWavFault fault);
// The header's values, one line each: "Type: 1", "Channels: 1", ...
std::vector<std::string> WavHeaderValues(const TWavHeaderInfo& info);
// The check's listing, line by line: the values (when it has them), then an empty line and the
// fault after values, or the fault alone.
std::vector<std::string> WavCheckLines(const TWavHeaderInfo& info);

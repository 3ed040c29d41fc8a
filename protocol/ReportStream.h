#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "protocol/VoiceDevice.h"

// An ADPCM file measured for sending, once: senders take it as it is and never measure again.
struct TStreamPlan {
    std::string Path;
    uint64_t FileSize = 0;
    // What the stream carries: the file's size, at most one transfer's worth.
    uint32_t Length = 0;

    bool Truncated() const { return FileSize > Length; }
    // The whole stream, length header included.
    uint64_t StreamSize() const { return uint64_t(Length) + StreamLengthSize; }
};

// Frames an ADPCM file as the voice device's report stream: 65-byte reports (report ID 0), the
// first carrying the 4-byte little-endian length L and 60 data bytes, each later one 64.
// The file is never held in memory; one buffer serves every report.
class TReportStream {
public:
    static constexpr uint32_t MaxLength = MaxStreamLength;
    static constexpr size_t ReportSize = VoiceReportSize;

    TReportStream() = default;
    TReportStream(const TReportStream&) = delete;
    TReportStream& operator=(const TReportStream&) = delete;
    ~TReportStream();

    // Size of the file found by reading it through. False when it cannot be opened or read.
    static bool Measure(const char* path, uint64_t& size);
    static uint32_t CappedLength(uint64_t size) {
        return size > MaxLength ? MaxLength : uint32_t(size);
    }

    // Opens the file for sending length bytes of it. False when it cannot be opened.
    bool Open(const char* path, uint32_t length);
    // Sends from bytes in memory instead, which must outlive the stream.
    void Open(std::span<const uint8_t> bytes, uint32_t length);
    // Fills the next report: the bytes filled, report ID included (c + 5 for the first report,
    // c + 1 later), or 0 when the stream has ended. Bytes behind the data repeat the last report.
    int Next();
    const uint8_t* Report() const { return FReport; }
    // True when the file ended before L data bytes had been read.
    bool ShortRead() const { return FShortRead; }
    void Close();

private:
    void Start(uint32_t length);
    size_t Read(uint8_t* into, size_t count);

    std::FILE* FFile = nullptr;
    std::span<const uint8_t> FBytes; // the source when it is not a file
    bool FOpen = false;
    uint8_t FReport[ReportSize] = {};
    uint32_t FLength = 0;
    uint64_t FSent = 0; // data bytes put into reports so far
    int FFillIndex = 5;
    int32_t FRemaining = 0;
    bool FShortRead = false;
};

// Measures `path` by reading it through. False, with errno set, when it cannot be read.
bool MeasureStream(const std::string& path, TStreamPlan& plan);

// Every report of one stream of `adpcm` (at most MaxLength bytes of it), one after another:
// what a sender writes, byte for byte.
std::vector<uint8_t> FrameReports(std::span<const uint8_t> adpcm);

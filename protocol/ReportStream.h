#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "protocol/VoiceDevice.h"

// One stream made ready for any number of senders: the bytes it carries, held once and shared,
// and the size of the ADPCM output they head. Senders take it as it is and never measure again.
struct TStreamPlan {
    std::string Path;      // the ADPCM file the bytes were written to, for messages only
    uint64_t FileSize = 0; // the whole output, of which the stream carries at most the cap
    // What the stream carries: the file's size, at most one transfer's worth.
    uint32_t Length = 0;
    std::shared_ptr<const std::vector<uint8_t>> Data; // exactly Length bytes

    bool Truncated() const { return FileSize > Length; }
    // The whole stream, length header included.
    uint64_t StreamSize() const { return uint64_t(Length) + StreamLengthSize; }
    std::span<const uint8_t> Bytes() const {
        return Data ? std::span<const uint8_t>(*Data) : std::span<const uint8_t>();
    }
};

// The plan for an output of `fileSize` bytes whose first bytes are `head`: keeps what one
// stream carries of them.
TStreamPlan MakeStreamPlan(std::string path, uint64_t fileSize, std::vector<uint8_t> head);

// Frames bytes as the voice device's report stream: 65-byte reports (report ID 0), the first
// carrying the 4-byte little-endian length L and 60 data bytes, each later one 64. One buffer
// serves every report.
class TReportStream {
public:
    static constexpr uint32_t MaxLength = MaxStreamLength;
    static constexpr size_t ReportSize = VoiceReportSize;

    static uint32_t CappedLength(uint64_t size) {
        return size > MaxLength ? MaxLength : uint32_t(size);
    }

    // Starts the stream of the first CappedLength(bytes.size()) of `bytes`, which must outlive
    // the stream.
    void Open(std::span<const uint8_t> bytes);
    // Fills the next report: the bytes filled, report ID included (c + 5 for the first report,
    // c + 1 later), or 0 when the stream has ended. Bytes behind the data repeat the last report.
    int Next();
    const uint8_t* Report() const { return FReport; }
    uint32_t Length() const { return FLength; }
    void Close();

private:
    std::span<const uint8_t> FBytes; // what is still to be framed
    bool FOpen = false;
    uint8_t FReport[ReportSize] = {};
    uint32_t FLength = 0;
    int FFillIndex = 5;
    int32_t FRemaining = 0;
};

// Every report of one stream of `adpcm` (at most MaxLength bytes of it), one after another:
// what a sender writes, byte for byte.
std::vector<uint8_t> FrameReports(std::span<const uint8_t> adpcm);

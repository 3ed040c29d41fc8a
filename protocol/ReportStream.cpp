/*
 * Plans a capped stream and frames it into reports. Open writes the report ID and length into the
 * shared buffer, each Next adds the data after them, and FrameReports collects reports until Next
 * returns 0.
 */
#include "protocol/ReportStream.h"

#include <algorithm>

TStreamPlan MakeStreamPlan(std::string path, uint64_t fileSize, std::vector<uint8_t> head) {
    TStreamPlan plan{std::move(path), fileSize, 0, nullptr};
    // The smaller of the capped size and the bytes read; head is shrunk before it is shared.
    plan.Length = uint32_t(std::min<uint64_t>(TReportStream::CappedLength(fileSize), head.size()));
    head.resize(plan.Length);
    head.shrink_to_fit();
    plan.Data = std::make_shared<const std::vector<uint8_t>>(std::move(head));
    return plan;
}

void TReportStream::Open(std::span<const uint8_t> bytes) {
    FBytes = bytes;
    FOpen = true;
    FLength = CappedLength(bytes.size());
    FReport[0] = 0;
    EncodeStreamLength(FLength, FReport + 1);
    FFillIndex = 1 + StreamLengthSize;
    // Bytes after the report ID still to send. Example: 100 data bytes give 104; the first report
    // takes 64, the second 40, leaving 0.
    FRemaining = int32_t(FLength + StreamLengthSize);
}

int TReportStream::Next() {
    if (!FOpen) {
        return 0;
    }
    const size_t c = std::min(ReportSize - size_t(FFillIndex), FBytes.size());
    std::copy_n(FBytes.begin(), c, FReport + FFillIndex);
    FBytes = FBytes.subspan(c);
    // The test follows the read: at the cap one more piece has been taken and is not sent.
    if (c == 0 || FRemaining <= 0) {
        return 0;
    }
    const int filled = int(c) + FFillIndex;
    FRemaining -= filled - 1;
    FFillIndex = 1;
    return filled;
}

void TReportStream::Close() {
    FBytes = {};
    FOpen = false;
}

std::vector<uint8_t> FrameReports(std::span<const uint8_t> adpcm) {
    TReportStream stream;
    stream.Open(adpcm);
    std::vector<uint8_t> reports;
    while (stream.Next() > 0) {
        // Each report is copied whole, stale bytes behind a short last piece included.
        reports.insert(reports.end(), stream.Report(), stream.Report() + TReportStream::ReportSize);
    }
    return reports;
}

#include "protocol/ReportStream.h"

#include <algorithm>

TReportStream::~TReportStream() {
    Close();
}

bool TReportStream::Measure(const char* path, uint64_t& size) {
    size = 0;
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        return false;
    }
    // Read through rather than ask the file system: the count is what a read will yield.
    uint8_t piece[64];
    size_t got;
    while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) {
        size += got;
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return !failed;
}

bool TReportStream::Open(const char* path, uint32_t length) {
    Close();
    FFile = std::fopen(path, "rb");
    if (!FFile) {
        return false;
    }
    Start(length);
    return true;
}

void TReportStream::Open(std::span<const uint8_t> bytes, uint32_t length) {
    Close();
    FBytes = bytes;
    Start(length);
}

void TReportStream::Start(uint32_t length) {
    FOpen = true;
    FReport[0] = 0;
    EncodeStreamLength(length, FReport + 1);
    FLength = length;
    FSent = 0;
    FFillIndex = 1 + StreamLengthSize;
    FRemaining = int32_t(length + StreamLengthSize);
    FShortRead = false;
}

size_t TReportStream::Read(uint8_t* into, size_t count) {
    if (FFile) {
        return std::fread(into, 1, count, FFile);
    }
    const size_t n = std::min(count, FBytes.size());
    std::copy_n(FBytes.begin(), n, into);
    FBytes = FBytes.subspan(n);
    return n;
}

int TReportStream::Next() {
    if (!FOpen) {
        return 0;
    }
    const size_t c = Read(FReport + FFillIndex, ReportSize - size_t(FFillIndex));
    // The test follows the read: at the cap one more piece has been read and is not sent.
    if (c == 0 || FRemaining <= 0) {
        FShortRead = FSent < FLength;
        return 0;
    }
    const int filled = int(c) + FFillIndex;
    FRemaining -= filled - 1;
    FSent += c;
    FFillIndex = 1;
    return filled;
}

void TReportStream::Close() {
    if (FFile) {
        std::fclose(FFile);
        FFile = nullptr;
    }
    FBytes = {};
    FOpen = false;
}

bool MeasureStream(const std::string& path, TStreamPlan& plan) {
    plan = TStreamPlan{path, 0, 0};
    const bool measured = TReportStream::Measure(path.c_str(), plan.FileSize);
    plan.Length = TReportStream::CappedLength(plan.FileSize);
    return measured;
}

std::vector<uint8_t> FrameReports(std::span<const uint8_t> adpcm) {
    TReportStream stream;
    stream.Open(adpcm, TReportStream::CappedLength(adpcm.size()));
    std::vector<uint8_t> reports;
    while (stream.Next() > 0) {
        reports.insert(reports.end(), stream.Report(), stream.Report() + TReportStream::ReportSize);
    }
    return reports;
}

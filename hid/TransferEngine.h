#pragma once

#include "protocol/ReportStream.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// How a transfer ended.
enum class TTransferResult {
    Completed,   // every report of the stream was written
    Stopped,     // the stop check asked to end it
    WriteFailed, // the device did not take a report
    NotPrepared, // not opened for this run, or the plan holds no prepared bytes
};

// Sends one prepared stream to one device as a report stream: open, then report by report
// with a stop check and progress. It owns no device and touches no global state: the
// caller says how a report is written and when to stop, so one engine can run per device, on
// whatever thread writes to that device.
class TTransferEngine {
public:
    struct TProgress {
        uint32_t Reports = 0;     // reports written so far
        uint64_t StreamBytes = 0; // length header and data bytes written so far
        int ReportBytes = 0;      // bytes filled in the report just written, report ID included
    };
    using TStopCheck = std::function<bool()>;
    using TReportWriter = std::function<bool(const uint8_t* report, size_t size)>;
    using TProgressEvent = std::function<void(const TProgress& progress)>;

    explicit TTransferEngine(TStreamPlan plan) : FPlan(std::move(plan)) {}

    const TStreamPlan& Plan() const { return FPlan; }
    uint64_t FileSize() const { return FPlan.FileSize; }
    uint32_t Length() const { return FPlan.Length; }
    bool Truncated() const { return FPlan.Truncated(); }
    uint64_t StreamSize() const { return FPlan.StreamSize(); }

    // Starts the stream of the plan's bytes. False when the plan holds none (it was never
    // prepared); every run needs an open of its own.
    bool Open();
    // Before each report asks `stop` (which may run other work, such as pending events), then
    // writes the report and tells `progress`. Any of the three may be empty but the writer.
    TTransferResult Run(const TStopCheck& stop, const TReportWriter& write,
                        const TProgressEvent& progress);

private:
    TStreamPlan FPlan;
    bool FOpened = false;
    TReportStream FStream;
};

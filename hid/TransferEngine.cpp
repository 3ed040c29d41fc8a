/*
 * Drives the report stream over the plan's bytes. Open arms exactly one run, and Run writes each
 * filled report through the caller's writer. The stream is closed on every way out.
 */
#include "hid/TransferEngine.h"

bool TTransferEngine::Open() {
    FOpened = FPlan.Data != nullptr;
    if (FOpened) {
        FStream.Open(FPlan.Bytes());
    }
    return FOpened;
}

TTransferResult TTransferEngine::Run(const TStopCheck& stop, const TReportWriter& write,
                                     const TProgressEvent& progress) {
    if (!FOpened) {
        return TTransferResult::NotPrepared;
    }
    FOpened = false;
    TProgress sent;
    TTransferResult result = TTransferResult::Completed;
    for (int filled; (filled = FStream.Next()) > 0;) {
        if (stop && stop()) {
            result = TTransferResult::Stopped;
            break;
        }
        if (!write(FStream.Report(), TReportStream::ReportSize)) {
            result = TTransferResult::WriteFailed;
            break;
        }
        ++sent.Reports;
        // The report ID byte is not stream data: a report filled to 64 bytes adds 63.
        sent.StreamBytes += uint64_t(filled) - 1;
        sent.ReportBytes = filled;
        if (progress) {
            progress(sent);
        }
    }
    FStream.Close();
    return result;
}

#include "hid/TransferEngine.h"

bool TTransferEngine::Open() {
    FOpened = FStream.Open(FPlan.Path.c_str(), FPlan.Length);
    return FOpened;
}

TTransferResult TTransferEngine::Run(const TStopCheck& stop, const TReportWriter& write,
                                     const TProgressEvent& progress) {
    if (!FOpened) {
        return TTransferResult::FileUnreadable;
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
        sent.StreamBytes += uint64_t(filled) - 1;
        sent.ReportBytes = filled;
        if (progress) {
            progress(sent);
        }
    }
    if (result == TTransferResult::Completed && FStream.ShortRead()) {
        result = TTransferResult::FileEnded;
    }
    FStream.Close();
    return result;
}

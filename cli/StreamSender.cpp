#include "cli/StreamSender.h"

#include "cli/CliSupport.h"
#include "cli/Interruption.h"
#include "cli/ProgressReporter.h"

#include "hid/HidController.h"
#include "hid/ReportStream.h"

#include <QCoreApplication>

namespace {

// One transfer to a checked-out device.
TSendResult SendReports(THidDevice* device, const bool& removed, TReportStream& stream,
                        uint32_t length) {
    const QString name = device->Info().Path;
    TProgressReporter progress(name, uint64_t(length) + 4,
                               TProgressReporter::StandardErrorIsTerminal());
    QString reason;
    TSendResult result = TSendResult::Failed;
    while (const int filled = stream.Next()) {
        QCoreApplication::processEvents();
        if (InterruptRequested()) {
            reason = QStringLiteral("interrupted");
            result = TSendResult::Interrupted;
            break;
        }
        if (removed) {
            reason = QStringLiteral("the device was removed");
            break;
        }
        if (!device->WriteFile(stream.Report(), TReportStream::ReportSize)) {
            reason = QStringLiteral("a write to the device failed");
            break;
        }
        progress.Advance(uint64_t(filled) - 1); // the report ID is not part of the stream
    }
    progress.Finish();
    if (!reason.isEmpty()) {
        Report(name, QStringLiteral("transfer terminated: %1").arg(reason));
        return result;
    }
    if (stream.ShortRead()) {
        Report(name, QStringLiteral("transfer incomplete: the file ended before %1 bytes had "
                                    "been sent")
                         .arg(length));
        return TSendResult::Failed;
    }
    Report(name, QStringLiteral("transfer completed (%1 bytes)").arg(length));
    return TSendResult::Completed;
}

} // namespace

TSendResult SendStream(THidController& controller, THidDevice* device, const std::string& adpcmPath,
                       uint32_t length) {
    const QString name = device->Info().Path;
    if (!controller.CheckOut(device)) {
        Report(name, QStringLiteral("cannot take the device: it is in use or refused"));
        return TSendResult::Failed;
    }
    // A held device outlives its removal until it is checked in below.
    bool removed = false;
    QObject watcher;
    QObject::connect(&controller, &THidController::OnRemoval, &watcher,
                     [device, &removed](THidDevice* gone) { removed = removed || gone == device; });

    TSendResult result = TSendResult::Failed;
    TReportStream stream;
    if (stream.Open(adpcmPath.c_str(), length)) {
        Report(name, QStringLiteral("sending %1 bytes").arg(length));
        result = SendReports(device, removed, stream, length);
        stream.Close();
    } else {
        Report(DisplayPath(adpcmPath), QStringLiteral("cannot open the file for sending"));
    }
    controller.CheckIn(device);
    return result;
}

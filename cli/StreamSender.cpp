/*
 * Sends one ADPCM file to one HID device on the calling thread. SendStream checks the device out,
 * listens for its removal, measures and opens the file in a TTransferEngine, hands over to
 * SendReports, and checks the device in whatever happened. SendReports drives the engine with
 * three callbacks: stop runs pending Qt events and looks for Ctrl-C or removal, write passes each
 * report to the device, and advance turns cumulative byte counts into progress steps. The returned
 * result and a line on standard error say how it ended.
 */
#include "cli/StreamSender.h"

#include "cli/CliSupport.h"
#include "cli/Interruption.h"
#include "cli/ProgressReporter.h"

#include "hid/HidController.h"
#include "hid/TransferEngine.h"

#include <QCoreApplication>

namespace {

// One transfer to a checked-out device.
TSendResult SendReports(THidDevice* device, const bool& removed, TTransferEngine& engine) {
    const QString name = device->Info().Path;
    TProgressReporter progress(name, engine.StreamSize(),
                               TProgressReporter::StandardErrorIsTerminal());
    QString reason;
    TSendResult result = TSendResult::Failed;
    // Processing events here is what lets SendStream's removal connection set removed
    // mid-transfer. A non-empty reason is the stop signal, and the Stopped case reuses it. Only
    // Ctrl-C changes result, so a removal still ends as Failed.
    const auto stop = [&] {
        QCoreApplication::processEvents();
        if (InterruptRequested()) {
            reason = QStringLiteral("interrupted");
            result = TSendResult::Interrupted;
        } else if (removed) {
            reason = QStringLiteral("the device was removed");
        }
        return !reason.isEmpty();
    };
    const auto write = [device](const uint8_t* report, size_t size) {
        return device->WriteFile(report, size);
    };
    uint64_t shown = 0;
    // The engine reports totals and the reporter wants increments: totals of 300 then 700 advance
    // it by 300 and then by 400.
    const auto advance = [&](const TTransferEngine::TProgress& sent) {
        progress.Advance(sent.StreamBytes - shown);
        shown = sent.StreamBytes;
    };
    const TTransferResult ended = engine.Run(stop, write, advance);
    progress.Finish();
    switch (ended) {
    case TTransferResult::Completed:
        Report(name, QStringLiteral("transfer completed (%1 bytes)").arg(engine.Length()));
        return TSendResult::Completed;
    case TTransferResult::WriteFailed:
        reason = QStringLiteral("a write to the device failed");
        break;
    case TTransferResult::FileEnded:
    case TTransferResult::FileUnreadable:
        Report(name, QStringLiteral("transfer incomplete: the file ended before %1 bytes had "
                                    "been sent")
                         .arg(engine.Length()));
        return TSendResult::Failed;
    case TTransferResult::Stopped:
        break;
    }
    Report(name, QStringLiteral("transfer terminated: %1").arg(reason));
    return result;
}

} // namespace

TSendResult SendStream(THidController& controller, THidDevice* device,
                       const std::string& adpcmPath) {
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
    TTransferEngine engine;
    if (engine.Measure(adpcmPath) && engine.Open()) {
        Report(name, QStringLiteral("sending %1 bytes").arg(engine.Length()));
        result = SendReports(device, removed, engine);
    } else {
        Report(DisplayPath(adpcmPath), QStringLiteral("cannot open the file for sending"));
    }
    // Reached on every path after a successful CheckOut, including a file that could not be
    // opened.
    controller.CheckIn(device);
    return result;
}

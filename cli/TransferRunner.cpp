#include "cli/TransferRunner.h"

#include "cli/CliSupport.h"
#include "cli/DeviceOptions.h"
#include "cli/Interruption.h"

#include "hid/TransferWorker.h"
#include "hid/qt/QtHidController.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// How often progress is drawn and Ctrl-C is looked for; workers see Ctrl-C themselves and say
// when they end.
constexpr int PollMs = 20;

void WriteJsonLine(const QJsonObject& line) {
    std::fputs(QJsonDocument(line).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
    FlushResults();
}

// A transfer that never began because no single voice device has the serial asked for.
QJsonObject UnmatchedRecord(const TSerialTargets::TUnmatched& unmatched) {
    return {
        {QStringLiteral("type"), QStringLiteral("transfer")},
        {QStringLiteral("device"), QJsonValue::Null},
        {QStringLiteral("serial"), unmatched.Serial},
        {QStringLiteral("bytesSent"), 0},
        {QStringLiteral("bytes"), 0},
        {QStringLiteral("result"), QStringLiteral("failed")},
        {QStringLiteral("reason"), unmatched.Reason},
        {QStringLiteral("seconds"), 0},
    };
}

} // namespace

struct TTransferRunner::TTransfer {
    THidDevice* Device = nullptr; // checked out, so valid until checked in, also after removal
    THidDeviceInfo Info;
    std::unique_ptr<TTransferWorker> Worker;
    int Line = 0;
    bool Removed = false;
};

TTransferRunner::TTransferRunner(TQtHidController& controller, TStreamPlan plan, TSettings settings)
    : FController(controller), FPlan(std::move(plan)), FSettings(settings),
      FBoard(TProgressBoard::StandardErrorIsTerminal()) {
    connect(&FController, &TQtHidController::DeviceArrived, this,
            &TTransferRunner::LoadArrivedDevice);
    connect(&FController, &TQtHidController::DeviceRemoved, this,
            &TTransferRunner::StopRemovedDevice);
    FWake.setSingleShot(true);
    FWake.setInterval(0);
    connect(&FWake, &QTimer::timeout, this, &TTransferRunner::Poll);
}

// Workers first: a device is checked in only after nothing writes to it any more.
TTransferRunner::~TTransferRunner() {
    for (auto& transfer : FRunning) {
        transfer->Worker.reset();
        FController.CheckIn(transfer->Device);
    }
}

TLoadSummary TTransferRunner::Run(const std::vector<THidDevice*>& devices) {
    if (FSettings.Sequential) {
        for (const THidDevice* device : devices)
            FQueued.push_back(device->Info());
        BeginNextQueued();
    } else {
        // Ctrl-C while many begin: the rest are never begun, and counted as skipped.
        for (THidDevice* device : devices) {
            if (InterruptRequested()) {
                ++FSummary.Skipped;
                continue;
            }
            if (Listed(*device))
                Begin(device);
        }
        FBoard.Show();
    }
    QEventLoop loop;
    FLoop = &loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, &TTransferRunner::Poll);
    poll.start(PollMs);
    if (!Done())
        loop.exec();
    FLoop = nullptr;
    FSummary.Skipped += int(FQueued.size());
    RecordSummary();
    return FSummary;
}

void TTransferRunner::Unmatched(const TSerialTargets::TUnmatched& unmatched) {
    ++FSummary.Failed;
    if (!FSettings.Json)
        return;
    QJsonObject line = UnmatchedRecord(unmatched);
    line.insert(QStringLiteral("file"), DisplayPath(FPlan.Path));
    line.insert(QStringLiteral("sha256"), FSettings.Sha256);
    WriteJsonLine(line);
}

void TTransferRunner::Begin(THidDevice* device) {
    const THidDeviceInfo info = device->Info();
    if (!FController.CheckOut(device)) {
        FBoard.Message(DeviceName(info),
                       QStringLiteral("cannot take the device: it is in use or refused"));
        ++FSummary.Failed;
        Record(info, QStringLiteral("failed"), QStringLiteral("in use or refused"), 0, 0, 0);
        return;
    }
    auto transfer = std::make_unique<TTransfer>();
    transfer->Device = device;
    transfer->Info = info;
    std::shared_ptr<IHidConnection> connection = device->SharedConnection();
    transfer->Worker = std::make_unique<TTransferWorker>(connection, FPlan);
    // A worker that ends wakes the loop at once, rather than at its next look.
    // Called by name, so that Qt makes, delivers and frees the queued call itself: a functor made
    // on the worker's thread would be read here without an order the sanitizer can see.
    const auto ended = [this] { QMetaObject::invokeMethod(&FWake, "start", Qt::QueuedConnection); };
    if (!transfer->Worker->Start(InterruptRequested, ended)) {
        if (connection)
            FBoard.Message(DisplayPath(FPlan.Path),
                           QStringLiteral("cannot open the file for sending"));
        else
            FBoard.Message(DeviceName(info), QStringLiteral("cannot open the device"));
        ++FSummary.Failed;
        Record(info, QStringLiteral("failed"),
               connection ? QStringLiteral("cannot open the file")
                          : QStringLiteral("cannot open the device"),
               0, transfer->Worker->Length(), 0);
        transfer->Worker.reset();
        FController.CheckIn(transfer->Device);
        return;
    }
    FBoard.Message(DeviceName(info),
                   QStringLiteral("sending %1 bytes").arg(transfer->Worker->Length()));
    transfer->Line = FBoard.Add(DeviceName(info), transfer->Worker->StreamSize());
    FRunning.push_back(std::move(transfer));
}

void TTransferRunner::BeginNextQueued() {
    while (FRunning.empty() && !FQueued.empty() && !InterruptRequested()) {
        const THidDeviceInfo next = FQueued.front();
        FQueued.pop_front();
        const std::vector<THidDevice*> attached = FController.Devices();
        const auto found = std::find_if(attached.begin(), attached.end(), [&](THidDevice* d) {
            return d->Info().Path == next.Path && d->Info().Instance == next.Instance;
        });
        if (found == attached.end()) {
            FBoard.Message(DeviceName(next), QStringLiteral("the device left before its transfer"));
            ++FSummary.Failed;
            Record(next, QStringLiteral("failed"), QStringLiteral("the device left"), 0, 0, 0);
            continue;
        }
        Begin(*found);
    }
}

void TTransferRunner::Poll() {
    for (auto& transfer : FRunning) {
        // Asked first, so that an ended transfer shows its last progress before its result.
        const bool finished = transfer->Worker->Finished();
        FBoard.Update(transfer->Line, transfer->Worker->StreamBytesSent());
        if (finished)
            Finish(*transfer);
    }
    std::erase_if(FRunning, [](const auto& transfer) { return !transfer->Worker; });
    if (FSettings.Sequential)
        BeginNextQueued();
    FBoard.Show();
    if (FLoop && Done())
        FLoop->quit();
}

void TTransferRunner::Finish(TTransfer& transfer) {
    TTransferWorker& worker = *transfer.Worker;
    worker.Wait();
    const QString path = DeviceName(transfer.Info);
    QString reason;
    switch (worker.Result()) {
    case TTransferResult::Completed:
        ++FSummary.Completed;
        FBoard.Remove(transfer.Line);
        FBoard.Message(path, QStringLiteral("transfer completed (%1 bytes)").arg(worker.Length()));
        Record(transfer.Info, QStringLiteral("completed"), reason, worker.DataBytesSent(),
               worker.Length(), worker.Seconds());
        break;
    case TTransferResult::Stopped:
    case TTransferResult::WriteFailed:
        if (worker.Result() == TTransferResult::Stopped)
            reason = worker.StopCause() == TTransferWorker::TStopCause::DeviceRemoved
                         ? QStringLiteral("the device was removed")
                         : QStringLiteral("interrupted");
        else // a write refused by a device that has just left is its removal, heard or not
            reason = transfer.Removed || !StillAttached(transfer.Info)
                         ? QStringLiteral("the device was removed")
                         : QStringLiteral("a write to the device failed");
        ++FSummary.Terminated;
        FBoard.Remove(transfer.Line);
        FBoard.Message(path, QStringLiteral("transfer terminated: %1").arg(reason));
        Record(transfer.Info, QStringLiteral("terminated"), reason, worker.DataBytesSent(),
               worker.Length(), worker.Seconds());
        break;
    case TTransferResult::NotPrepared:
        ++FSummary.Failed;
        FBoard.Remove(transfer.Line);
        reason = QStringLiteral("the file could not be read");
        FBoard.Message(path, QStringLiteral("transfer failed: %1").arg(reason));
        Record(transfer.Info, QStringLiteral("failed"), reason, worker.DataBytesSent(),
               worker.Length(), worker.Seconds());
        break;
    }
    transfer.Worker.reset();
    FController.CheckIn(transfer.Device);
    if (FSettings.Count > 0 && unsigned(FSummary.Completed) >= FSettings.Count)
        FStopWatching = true;
}

void TTransferRunner::LoadArrivedDevice(THidDevice* device) {
    if (FSettings.Watch && !FStopWatching && !InterruptRequested() &&
        TDeviceOptions::IsVoiceDevice(*device) && Listed(*device))
        Begin(device);
}

bool TTransferRunner::Listed(const THidDevice& device) {
    const THidDeviceInfo& info = device.Info();
    if (FSettings.Serials.isEmpty() || FSettings.Serials.contains(DeviceText(info.SerialNumber)))
        return true;
    FBoard.Message(DeviceName(info), info.SerialNumber.empty()
                                         ? QStringLiteral("no serial number; left alone")
                                         : QStringLiteral("serial not asked for; left alone"));
    return false;
}

void TTransferRunner::StopRemovedDevice(THidDevice* device) {
    for (auto& transfer : FRunning) {
        if (transfer->Device == device && transfer->Worker) {
            transfer->Removed = true;
            transfer->Worker->DeviceRemoved();
        }
    }
}

bool TTransferRunner::StillAttached(const THidDeviceInfo& info) const {
    const std::vector<THidDeviceInfo> found = FController.Backend().Enumerate();
    return std::any_of(found.begin(), found.end(), [&](const THidDeviceInfo& f) {
        return f.Path == info.Path && f.Instance == info.Instance;
    });
}

bool TTransferRunner::Done() const {
    if (!FRunning.empty())
        return false;
    if (FSettings.Watch)
        return FStopWatching || InterruptRequested();
    return FQueued.empty() || InterruptRequested();
}

void TTransferRunner::Record(const THidDeviceInfo& info, const QString& result,
                             const QString& reason, uint64_t sent, uint64_t length,
                             double seconds) {
    if (!FSettings.Json)
        return;
    QJsonObject line{
        {QStringLiteral("type"), QStringLiteral("transfer")},
        {QStringLiteral("device"), DeviceText(info.Path)},
        {QStringLiteral("serial"), DeviceText(info.SerialNumber)},
        {QStringLiteral("bytesSent"), qint64(sent)},
        {QStringLiteral("bytes"), qint64(length)},
        {QStringLiteral("result"), result},
        {QStringLiteral("seconds"), seconds},
        {QStringLiteral("file"), DisplayPath(FPlan.Path)},
        {QStringLiteral("sha256"), FSettings.Sha256},
    };
    if (!reason.isEmpty())
        line.insert(QStringLiteral("reason"), reason);
    std::fputs(QJsonDocument(line).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
    FlushResults();
}

void TTransferRunner::RecordNoDevice(const std::vector<TSerialTargets::TUnmatched>& unmatched) {
    for (const TSerialTargets::TUnmatched& each : unmatched)
        WriteJsonLine(UnmatchedRecord(each));
    WriteJsonLine({
        {QStringLiteral("type"), QStringLiteral("summary")},
        {QStringLiteral("completed"), 0},
        {QStringLiteral("terminated"), 0},
        {QStringLiteral("failed"), int(unmatched.size())},
        {QStringLiteral("skipped"), 0},
        {QStringLiteral("reason"), QStringLiteral("no voice device found")},
    });
}

void TTransferRunner::RecordSummary() {
    if (!FSettings.Json)
        return;
    const QJsonObject line{
        {QStringLiteral("type"), QStringLiteral("summary")},
        {QStringLiteral("completed"), FSummary.Completed},
        {QStringLiteral("terminated"), FSummary.Terminated},
        {QStringLiteral("failed"), FSummary.Failed},
        {QStringLiteral("skipped"), FSummary.Skipped},
        {QStringLiteral("file"), DisplayPath(FPlan.Path)},
        {QStringLiteral("sha256"), FSettings.Sha256},
    };
    std::fputs(QJsonDocument(line).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
    FlushResults();
}

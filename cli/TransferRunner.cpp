/*
 * Runs one prepared stream into many voice devices, either all at once or one after another. Each
 * transfer is a TTransfer holding the checked-out device, its info, its worker and its progress
 * line. Run begins the transfers, or queues device infos in sequential mode, then spins the
 * controller's event loop. A timer polls every 20 ms, and a worker that ends posts an immediate
 * poll through a weak pointer. Poll updates progress, passes ended workers to Finish (which
 * counts, reports and checks the device in) and starts the next queued device; the controller's
 * arrival and removal callbacks begin watched devices and tell workers of removals.
 */
#include "cli/TransferRunner.h"

#include "cli/CliSupport.h"
#include "cli/DeviceOptions.h"
#include "cli/Interruption.h"

#include "hid/HidController.h"
#include "hid/TransferWorker.h"

#include "cli/JsonLine.h"

#include <algorithm>
#include <cstdio>

namespace {

// How often progress is drawn and Ctrl-C is looked for; workers see Ctrl-C themselves and say
// when they end.
constexpr std::chrono::milliseconds PollInterval{20};

// A transfer that never began because no single voice device has the serial asked for.
nlohmann::json UnmatchedRecord(const TSerialTargets::TUnmatched& unmatched) {
    // Carries the keys of Record's lines, with a null device and zero counts, so every transfer
    // line has one shape; Unmatched adds file and sha256.
    return {
        {"type", "transfer"}, {"device", nullptr},  {"serial", unmatched.Serial}, {"bytesSent", 0},
        {"bytes", 0},         {"result", "failed"}, {"reason", unmatched.Reason}, {"seconds", 0},
    };
}

} // namespace

// Finish resets Worker, and Poll then erases the entry, so a null Worker marks a transfer that has
// been handled.
struct TTransferRunner::TTransfer {
    THidDevice* Device = nullptr; // checked out, so valid until checked in, also after removal
    THidDeviceInfo Info;
    std::unique_ptr<TTransferWorker> Worker;
    // The progress board line returned by FBoard.Add, used for updates and removal.
    int Line = 0;
    // Set by StopRemovedDevice; Finish reads it to report a failed write as a removal.
    bool Removed = false;
};

// FSelf is a heap cell pointing at this runner. Posted callbacks hold it weakly, so once the
// runner is destroyed their lock fails and they do nothing.
TTransferRunner::TTransferRunner(THidController& controller, THidEventLoop& loop, TStreamPlan plan,
                                 TSettings settings)
    : FController(controller), FPlan(std::move(plan)), FSettings(std::move(settings)),
      FBoard(TProgressBoard::StandardErrorIsTerminal()), FLoop(loop),
      FSelf(std::make_shared<TTransferRunner*>(this)) {
    FController.SetArrivalEvent([this](THidDevice* device) { LoadArrivedDevice(device); });
    FController.SetRemovalEvent([this](THidDevice* device) { StopRemovedDevice(device); });
}

// Workers first: a device is checked in only after nothing writes to it any more.
TTransferRunner::~TTransferRunner() {
    // The callbacks are cleared first, so no arrival or removal reaches the runner while it is
    // being torn down.
    FController.SetArrivalEvent({});
    FController.SetRemovalEvent({});
    for (auto& transfer : FRunning) {
        transfer->Worker.reset();
        FController.CheckIn(transfer->Device);
    }
}

TLoadSummary TTransferRunner::Run(const std::vector<THidDevice*>& devices) {
    // Only infos are stored here; each device is looked up again when its turn comes, since it may
    // have left by then.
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
            // A device that Listed passes over is named on the board and counted in no total.
            if (Listed(*device))
                Begin(device);
        }
        FBoard.Show();
    }
    // Ctrl-C makes the loop look at once: in watch mode nothing else may be due.
    SetInterruptWake([this] { FLoop.Wake(); });
    // The first tick is scheduled here. Each tick schedules the next until Run cancels it below.
    PollLater();
    FLoop.RunUntil([this] { return Done(); });
    SetInterruptWake({});
    FLoop.Cancel(*FPollTimer);
    // With the timer reset, PollNow does nothing for ended-worker posts that run after this point.
    FPollTimer.reset();
    // Queued devices never begun count as skipped, for example two left after Ctrl-C in sequential
    // mode add two.
    FSummary.Skipped += int(FQueued.size());
    RecordSummary();
    return FSummary;
}

void TTransferRunner::Unmatched(const TSerialTargets::TUnmatched& unmatched) {
    // Counted even without --json, so the returned summary includes it.
    ++FSummary.Failed;
    if (!FSettings.Json)
        return;
    nlohmann::json line = UnmatchedRecord(unmatched);
    line["file"] = FPlan.Path;
    line["sha256"] = FSettings.Sha256;
    WriteJsonLine(line);
}

void TTransferRunner::Begin(THidDevice* device) {
    const THidDeviceInfo info = device->Info();
    // A refusal is reported and recorded as failed, and no transfer entry is kept.
    if (!FController.CheckOut(device)) {
        FBoard.Message(DeviceName(info), "cannot take the device: it is in use or refused");
        ++FSummary.Failed;
        Record(info, "failed", "in use or refused", 0, 0, 0);
        return;
    }
    auto transfer = std::make_unique<TTransfer>();
    transfer->Device = device;
    transfer->Info = info;
    std::shared_ptr<IHidConnection> connection = device->SharedConnection();
    transfer->Worker = std::make_unique<TTransferWorker>(connection, FPlan);
    // A worker that ends has the loop look at once, rather than at its next poll.
    const auto ended = [&loop = FLoop, self = std::weak_ptr<TTransferRunner*>(FSelf)] {
        loop.Post([self] {
            if (const auto runner = self.lock())
                (*runner)->PollNow();
        });
    };
    // A null connection means the device could not be opened; with a connection, a failed start is
    // put down to the file.
    if (!transfer->Worker->Start(InterruptRequested, ended)) {
        if (connection)
            FBoard.Message(FPlan.Path, "cannot open the file for sending");
        else
            FBoard.Message(DeviceName(info), "cannot open the device");
        ++FSummary.Failed;
        Record(info, "failed", connection ? "cannot open the file" : "cannot open the device", 0,
               transfer->Worker->Length(), 0);
        transfer->Worker.reset();
        FController.CheckIn(transfer->Device);
        return;
    }
    FBoard.Message(DeviceName(info),
                   "sending " + std::to_string(transfer->Worker->Length()) + " bytes");
    // The line's total is the stream size, which is the scale Poll's StreamBytesSent updates are
    // measured against.
    transfer->Line = FBoard.Add(DeviceName(info), transfer->Worker->StreamSize());
    FRunning.push_back(std::move(transfer));
}

void TTransferRunner::BeginNextQueued() {
    // Loops so that a device that has left is recorded and the next one is tried at once. At most
    // one transfer begins, because a successful Begin makes FRunning non-empty.
    while (FRunning.empty() && !FQueued.empty() && !InterruptRequested()) {
        const THidDeviceInfo next = FQueued.front();
        FQueued.pop_front();
        const std::vector<THidDevice*> attached = FController.Devices();
        // Matched on both path and instance, the same test StillAttached uses.
        const auto found = std::find_if(attached.begin(), attached.end(), [&](THidDevice* d) {
            return d->Info().Path == next.Path && d->Info().Instance == next.Instance;
        });
        if (found == attached.end()) {
            FBoard.Message(DeviceName(next), "the device left before its transfer");
            ++FSummary.Failed;
            Record(next, "failed", "the device left", 0, 0, 0);
            continue;
        }
        Begin(*found);
    }
}

void TTransferRunner::PollLater() {
    // Each tick polls and then re-arms, so FPollTimer holds the pending tick.
    FPollTimer = FLoop.PostAfter(PollInterval, [this] {
        Poll();
        PollLater();
    });
}

void TTransferRunner::PollNow() {
    // Only while Run holds the timer, so a post arriving after Run has finished does nothing.
    if (FPollTimer)
        Poll();
}

void TTransferRunner::Poll() {
    for (auto& transfer : FRunning) {
        // Asked first, so that an ended transfer shows its last progress before its result.
        const bool finished = transfer->Worker->Finished();
        FBoard.Update(transfer->Line, transfer->Worker->StreamBytesSent());
        if (finished)
            Finish(*transfer);
    }
    // Finish leaves a null Worker behind. Erasing after the loop keeps the iteration over FRunning
    // valid.
    std::erase_if(FRunning, [](const auto& transfer) { return !transfer->Worker; });
    // In sequential mode, the next device starts as soon as this poll has emptied FRunning.
    if (FSettings.Sequential)
        BeginNextQueued();
    FBoard.Show();
}

void TTransferRunner::Finish(TTransfer& transfer) {
    TTransferWorker& worker = *transfer.Worker;
    // The worker is waited for before its results are read and before the device is checked in.
    worker.Wait();
    const std::string path = DeviceName(transfer.Info);
    std::string reason;
    switch (worker.Result()) {
    case TTransferResult::Completed:
        ++FSummary.Completed;
        FBoard.Remove(transfer.Line);
        FBoard.Message(path, "transfer completed (" + std::to_string(worker.Length()) + " bytes)");
        Record(transfer.Info, "completed", reason, worker.DataBytesSent(), worker.Length(),
               worker.Seconds());
        break;
    case TTransferResult::Stopped:
    case TTransferResult::WriteFailed:
        // A stop is split by the worker's own stop cause: removal, or otherwise an interruption.
        if (worker.Result() == TTransferResult::Stopped)
            reason = worker.StopCause() == TTransferWorker::TStopCause::DeviceRemoved
                         ? "the device was removed"
                         : "interrupted";
        else // a write refused by a device that has just left is its removal, heard or not
            reason = transfer.Removed || !StillAttached(transfer.Info)
                         ? "the device was removed"
                         : "a write to the device failed";
        ++FSummary.Terminated;
        FBoard.Remove(transfer.Line);
        FBoard.Message(path, "transfer terminated: " + reason);
        Record(transfer.Info, "terminated", reason, worker.DataBytesSent(), worker.Length(),
               worker.Seconds());
        break;
    case TTransferResult::NotPrepared:
        ++FSummary.Failed;
        FBoard.Remove(transfer.Line);
        reason = "the file could not be read";
        FBoard.Message(path, "transfer failed: " + reason);
        Record(transfer.Info, "failed", reason, worker.DataBytesSent(), worker.Length(),
               worker.Seconds());
        break;
    }
    // The worker is reset before check-in, so nothing writes to a device that has been handed
    // back.
    transfer.Worker.reset();
    FController.CheckIn(transfer.Device);
    // With Count 3, the third completion stops further watching, while transfers already running
    // still finish.
    if (FSettings.Count > 0 && unsigned(FSummary.Completed) >= FSettings.Count)
        FStopWatching = true;
}

void TTransferRunner::LoadArrivedDevice(THidDevice* device) {
    // Arrivals after Ctrl-C or after Count is reached are ignored without a message. Only voice
    // devices get as far as Listed and its message.
    if (FSettings.Watch && !FStopWatching && !InterruptRequested() &&
        TDeviceOptions::IsVoiceDevice(*device) && Listed(*device))
        Begin(device);
}

bool TTransferRunner::Listed(const THidDevice& device) {
    const THidDeviceInfo& info = device.Info();
    const std::string serial = info.SerialNumber;
    // An empty list accepts every device; otherwise the match is an exact string comparison.
    if (FSettings.Serials.empty() || std::find(FSettings.Serials.begin(), FSettings.Serials.end(),
                                               serial) != FSettings.Serials.end())
        return true;
    FBoard.Message(DeviceName(info), serial.empty() ? "no serial number; left alone"
                                                    : "serial not asked for; left alone");
    return false;
}

void TTransferRunner::StopRemovedDevice(THidDevice* device) {
    for (auto& transfer : FRunning) {
        // Only marks the transfer and tells its worker; the device stays checked out until Finish.
        if (transfer->Device == device && transfer->Worker) {
            transfer->Removed = true;
            transfer->Worker->DeviceRemoved();
        }
    }
}

bool TTransferRunner::StillAttached(const THidDeviceInfo& info) const {
    // Enumerates the backend afresh and matches both path and instance.
    const std::vector<THidDeviceInfo> found = FController.Backend().Enumerate();
    return std::any_of(found.begin(), found.end(), [&](const THidDeviceInfo& f) {
        return f.Path == info.Path && f.Instance == info.Instance;
    });
}

bool TTransferRunner::Done() const {
    if (!FRunning.empty())
        return false;
    // In watch mode the run ends only once nothing is running, and then only on Ctrl-C or after
    // Count completions.
    if (FSettings.Watch)
        return FStopWatching || InterruptRequested();
    // Otherwise it ends when the queue is empty, or on Ctrl-C, where queued devices are left to be
    // counted as skipped.
    return FQueued.empty() || InterruptRequested();
}

void TTransferRunner::Record(const THidDeviceInfo& info, const std::string& result,
                             const std::string& reason, uint64_t sent, uint64_t length,
                             double seconds) {
    if (!FSettings.Json)
        return;
    nlohmann::json line{
        {"type", "transfer"},
        {"device", info.Path},
        {"serial", info.SerialNumber},
        {"bytesSent", sent},
        {"bytes", length},
        {"result", result},
        {"seconds", JsonSeconds(seconds)},
        {"file", FPlan.Path},
        {"sha256", FSettings.Sha256},
    };
    // Completed transfers pass an empty reason, so their lines have no reason key.
    if (!reason.empty())
        line["reason"] = reason;
    WriteJsonLine(line);
}

void TTransferRunner::RecordNoDevice(const std::vector<TSerialTargets::TUnmatched>& unmatched) {
    // Static and without settings, so these lines carry no file or checksum and are written
    // without checking --json; failed is the number of serials, or 0 when there are none.
    for (const TSerialTargets::TUnmatched& each : unmatched)
        WriteJsonLine(UnmatchedRecord(each));
    WriteJsonLine({
        {"type", "summary"},
        {"completed", 0},
        {"terminated", 0},
        {"failed", unmatched.size()},
        {"skipped", 0},
        {"reason", "no voice device found"},
    });
}

void TTransferRunner::RecordSummary() {
    // Nothing is written without --json; the caller reads the summary from Run's return instead.
    if (!FSettings.Json)
        return;
    WriteJsonLine({
        {"type", "summary"},
        {"completed", FSummary.Completed},
        {"terminated", FSummary.Terminated},
        {"failed", FSummary.Failed},
        {"skipped", FSummary.Skipped},
        {"file", FPlan.Path},
        {"sha256", FSettings.Sha256},
    });
}

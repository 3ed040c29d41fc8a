#pragma once

#include "hid/HidBackend.h"
#include "hid/TransferEngine.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

// Sends one prepared stream to one device on a thread of its own, so that many devices are
// loaded side by side, each by its own TTransferEngine.
//
// Who owns what while the worker writes:
// - The THidDevice stays THidController's, on the main thread; the worker never sees it. The
//   main thread checks the device out before the worker starts and checks it in only after the
//   worker has ended (Finished() or the destructor).
// - The worker writes through the std::shared_ptr<IHidConnection> the device handed out
//   (THidDevice::SharedConnection). When the device leaves, the controller closes the device
//   object and may free it at check-in; the connection lives on until the worker lets go of it,
//   so a write to a device that left fails instead of touching freed memory.
// - The main thread keeps running the event loop and passes on the removal with
//   DeviceRemoved(), an atomic flag the worker reads before each report.
// - The backend that opened the connection, and so the controller, outlives the worker: the
//   destructor stops and joins the thread.
// Every member but the stop check runs on the thread that made the worker; the progress and
// ending may be read there at any time.
class TTransferWorker {
public:
    // Why a transfer that the stop check ended was stopped.
    enum class TStopCause { None, Requested, DeviceRemoved };

    TTransferWorker(std::shared_ptr<IHidConnection> connection, TStreamPlan plan);
    TTransferWorker(const TTransferWorker&) = delete;
    TTransferWorker& operator=(const TTransferWorker&) = delete;
    // Asks the transfer to stop and waits for the thread.
    ~TTransferWorker();

    // Opens the stream here, then starts the thread; `stop` is asked on the worker
    // thread before each report besides the worker's own flags (for Ctrl-C, say), and `ended`
    // is called on it once Finished() holds, so that the caller need not poll for the end.
    // False, and no thread, when the plan holds no bytes or there is no connection.
    bool Start(TTransferEngine::TStopCheck stop = {}, std::function<void()> ended = {});

    // Both may be called from any thread; the worker ends before its next report.
    void RequestStop();
    void DeviceRemoved();

    uint32_t Length() const { return FEngine.Length(); }
    uint64_t StreamSize() const { return FEngine.StreamSize(); }
    // Length header and data bytes written so far.
    uint64_t StreamBytesSent() const { return FStreamBytes.load(std::memory_order_relaxed); }
    // Data bytes (behind the length header) written so far.
    uint64_t DataBytesSent() const;

    // True once the thread has ended; the results below are valid from then on.
    bool Finished() const { return FFinished.load(std::memory_order_acquire); }
    // Waits for the thread to end.
    void Wait();
    TTransferResult Result() const { return FResult; }
    TStopCause StopCause() const { return FCause; }
    double Seconds() const { return FSeconds; }

private:
    void Run(const TTransferEngine::TStopCheck& stop);

    std::shared_ptr<IHidConnection> FConnection;
    TTransferEngine FEngine;
    std::atomic<bool> FStopRequested{false};
    std::atomic<bool> FRemoved{false};
    std::atomic<uint64_t> FStreamBytes{0};
    std::atomic<bool> FFinished{false};
    // Written by the worker before FFinished is set, read after.
    TTransferResult FResult = TTransferResult::NotPrepared;
    TStopCause FCause = TStopCause::None;
    double FSeconds = 0;
    std::thread FThread;
};

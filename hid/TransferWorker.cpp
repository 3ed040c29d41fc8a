#include "hid/TransferWorker.h"

TTransferWorker::TTransferWorker(std::shared_ptr<IHidConnection> connection, TStreamPlan plan)
    : FConnection(std::move(connection)), FEngine(std::move(plan)) {}

TTransferWorker::~TTransferWorker() {
    RequestStop();
    Wait();
}

bool TTransferWorker::Start(TTransferEngine::TStopCheck stop, std::function<void()> ended) {
    if (FThread.joinable() || !FConnection || !FEngine.Open()) {
        return false;
    }
    FThread = std::thread([this, stop = std::move(stop), ended = std::move(ended)] {
        Run(stop);
        if (ended) {
            ended();
        }
    });
    return true;
}

void TTransferWorker::RequestStop() {
    FStopRequested.store(true);
}

void TTransferWorker::DeviceRemoved() {
    FRemoved.store(true);
}

uint64_t TTransferWorker::DataBytesSent() const {
    const uint64_t sent = StreamBytesSent();
    return sent > StreamLengthSize ? sent - StreamLengthSize : 0;
}

void TTransferWorker::Wait() {
    if (FThread.joinable()) {
        FThread.join();
    }
}

void TTransferWorker::Run(const TTransferEngine::TStopCheck& stop) {
    const auto began = std::chrono::steady_clock::now();
    // A removal outranks a request that comes with it: the device is gone either way.
    const auto check = [&] {
        if (FRemoved.load()) {
            FCause = TStopCause::DeviceRemoved;
        } else if (FStopRequested.load() || (stop && stop())) {
            FCause = TStopCause::Requested;
        }
        return FCause != TStopCause::None;
    };
    const auto write = [this](const uint8_t* report, size_t size) {
        return FConnection->Write(report, size);
    };
    const auto progress = [this](const TTransferEngine::TProgress& sent) {
        FStreamBytes.store(sent.StreamBytes, std::memory_order_relaxed);
    };
    FResult = FEngine.Run(check, write, progress);
    if (FResult != TTransferResult::Stopped) {
        FCause = TStopCause::None;
    }
    // A write refused because the device has just left counts as its removal.
    if (FResult == TTransferResult::WriteFailed && FRemoved.load()) {
        FCause = TStopCause::DeviceRemoved;
    }
    // The connection goes with the thread's work, so a device that left is closed promptly.
    FConnection.reset();
    FSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    FFinished.store(true, std::memory_order_release);
}

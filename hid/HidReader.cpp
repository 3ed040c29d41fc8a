#include "hid/HidReader.h"

namespace {
// Short enough that Stop never waits long for a Read in progress.
constexpr int ReadTimeoutMs = 20;
// Large enough for any report hidraw hands out.
constexpr size_t ReadBufferSize = 4096;
} // namespace

THidReader::THidReader(IHidDispatcher& dispatcher, std::shared_ptr<IHidConnection> connection,
                       THandler handler)
    : FDispatcher(dispatcher), FConnection(std::move(connection)),
      FShared(std::make_shared<TShared>()) {
    FShared->Handler = std::move(handler);
    FThread = std::thread([this] { Run(); });
}

THidReader::~THidReader() {
    Stop();
}

// The handler goes here, on the dispatcher's thread, whichever thread lets go of the shared
// state last; a call in progress keeps its own copy.
void THidReader::Stop() {
    {
        std::lock_guard lock(FShared->Mutex);
        FShared->Stopped = true;
    }
    FShared->Delivered.notify_all();
    if (FThread.joinable()) {
        FThread.join();
    }
    THandler handler;
    {
        std::lock_guard lock(FShared->Mutex);
        handler.swap(FShared->Handler);
    }
}

// A plain blocking hand-over would deadlock when the dispatcher's thread stops the reader while
// the reader waits for it; here Stop wakes the wait, and a delivery that runs after Stop does
// nothing.
void THidReader::Run() {
    std::vector<uint8_t> buffer(ReadBufferSize);
    for (;;) {
        const int n = FConnection->Read(buffer.data(), buffer.size(), ReadTimeoutMs);
        if (n < 0) {
            return; // the device is gone; the backend reports the removal
        }
        {
            std::lock_guard lock(FShared->Mutex);
            if (FShared->Stopped) {
                return;
            }
            if (n == 0) {
                continue;
            }
            FShared->Report.assign(buffer.begin(), buffer.begin() + n);
            FShared->Pending = true;
        }
        FDispatcher.Post([shared = FShared] { Deliver(shared); });
        std::unique_lock lock(FShared->Mutex);
        FShared->Delivered.wait(lock, [this] { return !FShared->Pending || FShared->Stopped; });
        if (FShared->Stopped) {
            return;
        }
    }
}

void THidReader::Deliver(const std::shared_ptr<TShared>& shared) {
    THandler handler;
    std::vector<uint8_t> report;
    {
        std::lock_guard lock(shared->Mutex);
        if (shared->Stopped || !shared->Pending) {
            return;
        }
        handler = shared->Handler; // the handler may clear itself while it runs
        report = std::move(shared->Report);
    }
    handler(report[0], report.data() + 1, uint16_t(report.size() - 1));
    {
        std::lock_guard lock(shared->Mutex);
        shared->Pending = false;
    }
    shared->Delivered.notify_all();
}

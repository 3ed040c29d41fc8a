#include "hid/HidReader.h"

namespace {
// Short enough that Stop never waits long for a Read in progress.
constexpr int ReadTimeoutMs = 20;
// Large enough for any report hidraw hands out.
constexpr size_t ReadBufferSize = 4096;
} // namespace

// The queued connection's slot object belongs to the connection, so the handler and everything
// it captured are created, called and destroyed on the context thread only.
THidReader::THidReader(QObject& context, std::shared_ptr<IHidConnection> connection,
                       THandler handler)
    : FConnection(std::move(connection)), FShared(std::make_shared<TShared>()) {
    FShared->Handler = std::move(handler);
    connect(
        this, &THidReader::ReportRead, &context, [shared = FShared] { Deliver(shared); },
        Qt::QueuedConnection);
    FThread = std::thread([this] { Run(); });
}

THidReader::~THidReader() {
    Stop();
}

void THidReader::Stop() {
    {
        std::lock_guard lock(FShared->Mutex);
        FShared->Stopped = true;
    }
    FShared->Delivered.notify_all();
    if (FThread.joinable()) {
        FThread.join();
    }
}

// A plain blocking queued call would deadlock when the context thread stops the reader while the
// reader waits for it; here Stop wakes the wait, and a call that runs after Stop does nothing.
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
        emit ReportRead();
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

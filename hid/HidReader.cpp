#include "hid/HidReader.h"

#include <QMetaObject>

#include <vector>

namespace {
// Short enough that Stop never waits long for a Read in progress.
constexpr int ReadTimeoutMs = 20;
// Large enough for any report hidraw hands out.
constexpr size_t ReadBufferSize = 4096;
} // namespace

THidReader::THidReader(QObject& context, std::shared_ptr<IHidConnection> connection,
                       THidDevice& device, THidDataEvent handler)
    : FContext(context), FConnection(std::move(connection)), FDevice(device),
      FShared(std::make_shared<TShared>()) {
    FShared->Handler = std::move(handler);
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

void THidReader::Run() {
    std::vector<uint8_t> buffer(ReadBufferSize);
    for (;;) {
        {
            std::lock_guard lock(FShared->Mutex);
            if (FShared->Stopped) {
                return;
            }
        }
        const int n = FConnection->Read(buffer.data(), buffer.size(), ReadTimeoutMs);
        if (n < 0) {
            return; // the device is gone; the backend reports the removal
        }
        if (n == 0) {
            continue;
        }
        Deliver(std::vector<uint8_t>(buffer.begin(), buffer.begin() + n));
    }
}

// A plain blocking queued call would deadlock when the context thread stops the reader while the
// reader waits for it; here Stop wakes the wait, and a call that runs after Stop does nothing.
void THidReader::Deliver(std::vector<uint8_t> report) {
    std::unique_lock lock(FShared->Mutex);
    if (FShared->Stopped) {
        return;
    }
    FShared->Pending = true;
    lock.unlock();

    QMetaObject::invokeMethod(
        &FContext,
        [shared = FShared, device = &FDevice, report = std::move(report)] {
            THidDataEvent handler;
            {
                std::lock_guard guard(shared->Mutex);
                if (shared->Stopped) {
                    return;
                }
                handler = shared->Handler; // the handler may clear itself while it runs
            }
            handler(*device, report[0], report.data() + 1, uint16_t(report.size() - 1));
            {
                std::lock_guard guard(shared->Mutex);
                shared->Pending = false;
            }
            shared->Delivered.notify_all();
        },
        Qt::QueuedConnection);

    lock.lock();
    FShared->Delivered.wait(lock, [this] { return !FShared->Pending || FShared->Stopped; });
}

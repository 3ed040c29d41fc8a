#pragma once

#include "hid/HidBackend.h"

#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Reads one device's input reports on its own thread and hands each of them to the handler on
// the thread of `context`, waiting until the handler has run before reading the next.
class THidReader : public QObject {
    Q_OBJECT
public:
    // The report ID (first byte read), the bytes after it and their count.
    using THandler = std::function<void(uint8_t reportID, const uint8_t* data, uint16_t size)>;

    THidReader(QObject& context, std::shared_ptr<IHidConnection> connection, THandler handler);
    ~THidReader() override;

    // Returns once the thread has ended; no handler call starts after that. Safe to call from
    // inside the handler.
    void Stop();

signals:
    // Emitted on the reader thread when Report holds a report for the context thread.
    void ReportRead();

private:
    // Shared with the queued calls, which may run after the reader is gone.
    struct TShared {
        std::mutex Mutex;
        std::condition_variable Delivered;
        bool Stopped = false;
        bool Pending = false;
        std::vector<uint8_t> Report;
        // Touched on the context thread only.
        THandler Handler;
    };

    static void Deliver(const std::shared_ptr<TShared>& shared);
    void Run();

    std::shared_ptr<IHidConnection> FConnection;
    std::shared_ptr<TShared> FShared;
    std::thread FThread;
};

#pragma once

#include "hid/HidBackend.h"
#include "hid/HidDevice.h"

#include <QObject>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// Reads one device's input reports on its own thread and hands each of them to the handler on
// the thread of `context`, waiting until the handler has run before reading the next.
class THidReader {
public:
    THidReader(QObject& context, std::shared_ptr<IHidConnection> connection, THidDevice& device,
               THidDataEvent handler);
    THidReader(const THidReader&) = delete;
    THidReader& operator=(const THidReader&) = delete;
    ~THidReader();

    // Returns once the thread has ended; no handler call starts after that. Safe to call from
    // inside the handler.
    void Stop();

private:
    // Shared with the calls posted to the context thread, which may outlive the reader.
    struct TShared {
        std::mutex Mutex;
        std::condition_variable Delivered;
        bool Stopped = false;
        bool Pending = false;
        THidDataEvent Handler; // touched on the context thread only
    };

    void Run();
    void Deliver(std::vector<uint8_t> report);

    QObject& FContext;
    std::shared_ptr<IHidConnection> FConnection;
    THidDevice& FDevice;
    std::shared_ptr<TShared> FShared;
    std::thread FThread;
};

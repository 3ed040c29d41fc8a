#pragma once

#include "hid/HidBackend.h"
#include "hid/HidDispatcher.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Reads one device's input reports on its own thread and hands each of them to the handler
// through the dispatcher, waiting until the handler has run before reading the next.
class THidReader {
public:
    // The report ID (first byte read), the bytes after it and their count.
    using THandler = std::function<void(uint8_t reportID, const uint8_t* data, uint16_t size)>;

    // The dispatcher must outlive the reader.
    THidReader(IHidDispatcher& dispatcher, std::shared_ptr<IHidConnection> connection,
               THandler handler);
    THidReader(const THidReader&) = delete;
    THidReader& operator=(const THidReader&) = delete;
    ~THidReader();

    // Returns once the thread has ended; no handler call starts after that. Safe to call from
    // inside the handler. Call it on the dispatcher's thread.
    void Stop();

private:
    // Shared with the posted deliveries, which may run after the reader is gone.
    struct TShared {
        std::mutex Mutex;
        std::condition_variable Delivered;
        bool Stopped = false;
        bool Pending = false;
        std::vector<uint8_t> Report;
        // Touched on the dispatcher's thread only.
        THandler Handler;
    };

    static void Deliver(const std::shared_ptr<TShared>& shared);
    void Run();

    IHidDispatcher& FDispatcher;
    std::shared_ptr<IHidConnection> FConnection;
    std::shared_ptr<TShared> FShared;
    std::thread FThread;
};

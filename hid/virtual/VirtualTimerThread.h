#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

// Runs actions at their due times on a thread of its own, started with the first one; each
// runs without the lock held, so it may schedule more. What is still due when the object goes
// is dropped.
class TVirtualTimerThread {
public:
    using TClock = std::chrono::steady_clock;

    TVirtualTimerThread() = default;
    TVirtualTimerThread(const TVirtualTimerThread&) = delete;
    TVirtualTimerThread& operator=(const TVirtualTimerThread&) = delete;
    // Waits for an action in progress; must not be called from one.
    ~TVirtualTimerThread();

    // Any thread. Actions due at the same time run in the order they were scheduled.
    void After(std::chrono::milliseconds delay, std::function<void()> action);

private:
    void Run();

    std::mutex FMutex;
    std::condition_variable FWake;
    std::map<std::pair<TClock::time_point, uint64_t>, std::function<void()>> FDue;
    uint64_t FScheduled = 0;
    bool FStopping = false;
    std::thread FThread;
};

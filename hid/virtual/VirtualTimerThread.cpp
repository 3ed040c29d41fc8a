/*
 * Keeps due actions in a map keyed by due time plus a running count, so ties run in scheduling
 * order. One worker thread, started by the first After, waits on a condition variable for the
 * earliest action.
 */
#include "hid/virtual/VirtualTimerThread.h"

TVirtualTimerThread::~TVirtualTimerThread() {
    {
        std::lock_guard lock(FMutex);
        FStopping = true;
    }
    FWake.notify_all();
    if (FThread.joinable()) {
        FThread.join();
    }
}

void TVirtualTimerThread::After(std::chrono::milliseconds delay, std::function<void()> action) {
    {
        std::lock_guard lock(FMutex);
        // Actions scheduled while the destructor runs, such as by a running action, are dropped
        // here.
        if (FStopping) {
            return;
        }
        FDue.emplace(std::pair(TClock::now() + delay, ++FScheduled), std::move(action));
        if (!FThread.joinable()) {
            FThread = std::thread([this] { Run(); });
        }
    }
    FWake.notify_all();
}

void TVirtualTimerThread::Run() {
    std::unique_lock lock(FMutex);
    while (!FStopping) {
        if (FDue.empty()) {
            FWake.wait(lock);
            continue;
        }
        const TClock::time_point due = FDue.begin()->first.first;
        if (TClock::now() < due) {
            // Returns at the due time, or earlier when a new action or a stop wakes it, and the
            // loop looks again.
            FWake.wait_until(lock, due);
            continue;
        }
        auto node = FDue.extract(FDue.begin());
        lock.unlock();
        node.mapped()();
        // The action and what it holds go before the lock is taken again.
        node = {};
        lock.lock();
    }
}

#pragma once

#include "hid/HidDispatcher.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

// A small event loop for programs without one of their own: tasks posted from any thread and
// timers of the loop's thread, each run without the lock held so that it may post, cancel or
// run a nested loop.
class THidEventLoop final : public IHidDispatcher {
public:
    using TClock = std::chrono::steady_clock;
    using TTimer = uint64_t;

    THidEventLoop() = default;
    THidEventLoop(const THidEventLoop&) = delete;
    THidEventLoop& operator=(const THidEventLoop&) = delete;

    // Any thread.
    void Post(std::function<void()> task) override;
    // Loop thread: runs `task` once `delay` has passed; timers due at the same time run in the
    // order they were set.
    TTimer PostAfter(std::chrono::milliseconds delay, std::function<void()> task);
    // Loop thread: a timer that has run or is unknown is ignored.
    void Cancel(TTimer timer);

    // Runs posted tasks and due timers until done() holds (asked before waiting and after each
    // task) or the deadline passes (false then). Reentrant: a task may run a nested RunUntil.
    bool RunUntil(const std::function<bool()>& done,
                  std::optional<TClock::time_point> deadline = std::nullopt);
    // Runs the tasks posted and the timers due by now, without waiting.
    void ProcessPending();
    // Any thread: makes a waiting RunUntil ask done() again.
    void Wake();

private:
    using TDue = std::pair<TClock::time_point, TTimer>;

    bool RunDueTimer(TClock::time_point now);
    bool RunPostedTask();
    void WaitForWork(std::optional<TClock::time_point> until);

    std::mutex FMutex;
    std::condition_variable FWork;
    std::deque<std::function<void()>> FTasks; // guarded by FMutex
    bool FWoken = false;                      // guarded by FMutex
    // Loop thread only.
    std::map<TDue, std::function<void()>> FTimers;
    std::unordered_map<TTimer, TClock::time_point> FDueOf;
    TTimer FLastTimer = 0;
};

/*
 * Keeps tasks posted from any thread in a deque guarded by the mutex, and keeps timers in a map
 * keyed by due time and then timer number, used on the loop's thread only. RunUntil runs one due
 * timer and one task per pass. It sleeps on the condition variable until a post, a Wake, the next
 * timer or the deadline.
 */
#include "hid/HidEventLoop.h"

void THidEventLoop::Post(std::function<void()> task) {
    {
        std::lock_guard lock(FMutex);
        FTasks.push_back(std::move(task));
    }
    FWork.notify_all();
}

THidEventLoop::TTimer THidEventLoop::PostAfter(std::chrono::milliseconds delay,
                                               std::function<void()> task) {
    // Numbers only rise, so each (due, number) key is unique and timers due together run in the
    // order they were set: two due at t run 5 before 6.
    const TTimer timer = ++FLastTimer;
    const TClock::time_point due = TClock::now() + delay;
    FTimers.emplace(TDue{due, timer}, std::move(task));
    FDueOf.emplace(timer, due);
    return timer;
}

void THidEventLoop::Cancel(TTimer timer) {
    const auto it = FDueOf.find(timer);
    if (it != FDueOf.end()) {
        FTimers.erase(TDue{it->second, timer});
        FDueOf.erase(it);
    }
}

void THidEventLoop::Wake() {
    {
        std::lock_guard lock(FMutex);
        FWoken = true;
    }
    FWork.notify_all();
}

// One timer and one task per turn, so that neither a busy queue nor a timer that sets itself
// again starves the other.
bool THidEventLoop::RunUntil(const std::function<bool()>& done,
                             std::optional<TClock::time_point> deadline) {
    for (;;) {
        if (done()) {
            return true;
        }
        const TClock::time_point now = TClock::now();
        if (deadline && now >= *deadline) {
            return false;
        }
        // With a due timer and a queued task, one pass runs both, and done() is asked between
        // them.
        bool ran = RunDueTimer(now);
        if (ran && done()) {
            return true;
        }
        ran = RunPostedTask() || ran;
        if (ran) {
            continue;
        }
        std::optional<TClock::time_point> until = deadline;
        // The wait ends at the earliest timer when that comes before the deadline. With neither a
        // timer nor a deadline, it waits only for a post or a Wake.
        if (!FTimers.empty() && (!until || FTimers.begin()->first.first < *until)) {
            until = FTimers.begin()->first.first;
        }
        WaitForWork(until);
    }
}

void THidEventLoop::ProcessPending() {
    size_t posted;
    {
        std::lock_guard lock(FMutex);
        posted = FTasks.size();
    }
    // Only what is there now: a task that posts again is run by the next call.
    while (posted-- > 0 && RunPostedTask()) {
    }
    const TClock::time_point now = TClock::now();
    while (RunDueTimer(now)) {
    }
}

bool THidEventLoop::RunDueTimer(TClock::time_point now) {
    if (FTimers.empty() || FTimers.begin()->first.first > now) {
        return false;
    }
    // The node leaves the map before its task runs, so the task may cancel or set timers freely.
    auto node = FTimers.extract(FTimers.begin());
    FDueOf.erase(node.key().second);
    node.mapped()();
    return true;
}

bool THidEventLoop::RunPostedTask() {
    std::function<void()> task;
    {
        std::lock_guard lock(FMutex);
        if (FTasks.empty()) {
            return false;
        }
        task = std::move(FTasks.front());
        FTasks.pop_front();
    }
    task();
    return true;
}

void THidEventLoop::WaitForWork(std::optional<TClock::time_point> until) {
    std::unique_lock lock(FMutex);
    const auto ready = [this] { return !FTasks.empty() || FWoken; };
    if (until) {
        FWork.wait_until(lock, *until, ready);
    } else {
        FWork.wait(lock, ready);
    }
    // A Wake sent before the wait began is not lost, since the predicate sees the flag; clearing
    // it means one Wake gives one more check.
    FWoken = false;
}

/*
 * Gives the tests one event loop, made on first use, and ways to run it.
 */
#include "EventLoop.h"

THidEventLoop& TestLoop() {
    static THidEventLoop loop;
    return loop;
}

bool RunEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    THidEventLoop& loop = TestLoop();
    THidEventLoop::TTimer tick = 0;
    std::function<void()> again = [&] {
        tick = loop.PostAfter(std::chrono::milliseconds(2), again);
    };
    tick = loop.PostAfter(std::chrono::milliseconds(2), again);
    const bool met = loop.RunUntil(done, THidEventLoop::TClock::now() + limit);
    // Cancels the last tick, which captures locals of this call that end on return.
    loop.Cancel(tick);
    return met;
}

void RunPendingEvents() {
    TestLoop().ProcessPending();
}

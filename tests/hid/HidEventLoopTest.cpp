/*
 * Tests THidEventLoop, a single-thread loop that drains a queue of posted tasks and a set of
 * timers. Tasks run in the order posted. Timers run by due time and then by the order they were
 * set, and Cancel drops them. RunUntil asks done() before waiting and after each task, and returns
 * false once its deadline passes. ProcessPending runs only what is due at the moment it is called.
 * Other tests cover tasks posted from other threads, Wake to make a waiting loop ask done() again,
 * fair turns between timers and tasks that keep rearming, and a RunUntil nested inside a running
 * task.
 */
#include "hid/HidEventLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using TClock = THidEventLoop::TClock;

// Bounds a test that has already failed; never reached by one that passes.
TClock::time_point Generous() {
    // Thirty seconds past now.
    return TClock::now() + 30s;
}

TEST(HidEventLoopTest, RunsPostedTasksInTheOrderPosted) {
    THidEventLoop loop;
    std::string ran;
    for (char c : std::string("abcde")) {
        loop.Post([&ran, c] { ran += c; });
    }
    // RunUntil returns true because done() became true, not because the deadline passed.
    EXPECT_TRUE(loop.RunUntil([&] { return ran.size() == 5; }, Generous()));
    EXPECT_EQ(ran, "abcde");
}

TEST(HidEventLoopTest, AsksDoneBeforeWaitingAndAfterEachTask) {
    THidEventLoop loop;
    std::string ran;
    loop.Post([&] { ran += "a"; });
    loop.Post([&] { ran += "b"; });
    // Done before anything runs: nothing runs.
    EXPECT_TRUE(loop.RunUntil([] { return true; }));
    EXPECT_EQ(ran, "");
    // Done after the first task: the second stays queued.
    EXPECT_TRUE(loop.RunUntil([&] { return !ran.empty(); }, Generous()));
    EXPECT_EQ(ran, "a");
    // Runs the one task left queued, with no done() test needed.
    loop.ProcessPending();
    EXPECT_EQ(ran, "ab");
}

TEST(HidEventLoopTest, RunsTimersByDueTimeThenByOrderSet) {
    THidEventLoop loop;
    std::string ran;
    // Timers c and d share a 40 ms delay, and c is set first, so c must run before d.
    loop.PostAfter(40ms, [&] { ran += "c"; });
    loop.PostAfter(10ms, [&] { ran += "a"; });
    loop.PostAfter(40ms, [&] { ran += "d"; });
    loop.PostAfter(20ms, [&] { ran += "b"; });
    const auto began = TClock::now();
    EXPECT_TRUE(loop.RunUntil([&] { return ran.size() == 4; }, Generous()));
    EXPECT_EQ(ran, "abcd");
    // The last timer is due 40 ms after it was set, so at least that long has passed when all four
    // have run.
    EXPECT_GE(TClock::now() - began, 40ms);
}

TEST(HidEventLoopTest, ATimerDoesNotRunBeforeItIsDue) {
    THidEventLoop loop;
    bool ran = false;
    loop.PostAfter(1h, [&] { ran = true; });
    // ProcessPending does not wait for a timer that is an hour away.
    loop.ProcessPending();
    // With nothing else queued, RunUntil waits until its 30 ms deadline and returns false.
    EXPECT_FALSE(loop.RunUntil([&] { return ran; }, TClock::now() + 30ms));
    EXPECT_FALSE(ran);
}

TEST(HidEventLoopTest, ACancelledTimerNeverRuns) {
    THidEventLoop loop;
    std::string ran;
    const auto cancelled = loop.PostAfter(5ms, [&] { ran += "x"; });
    loop.PostAfter(30ms, [&] { ran += "b"; });
    // A task may cancel a timer due at the same turn.
    THidEventLoop::TTimer later = 0;
    loop.PostAfter(10ms, [&] {
        ran += "a";
        loop.Cancel(later);
    });
    later = loop.PostAfter(10ms, [&] { ran += "y"; });
    loop.Cancel(cancelled);
    loop.Cancel(cancelled); // twice, or unknown: ignored
    // 12345 was never returned by PostAfter, so this checks that Cancel ignores an unknown id.
    loop.Cancel(12345);
    EXPECT_TRUE(loop.RunUntil([&] { return ran.find('b') != std::string::npos; }, Generous()));
    // x was cancelled before the loop ran and y was cancelled by a, so only a at 10 ms and b at 30
    // ms remain.
    EXPECT_EQ(ran, "ab");
}

TEST(HidEventLoopTest, ReturnsFalseOnceTheDeadlinePasses) {
    THidEventLoop loop;
    const auto began = TClock::now();
    // done() never turns true, so the only way out is the deadline, which this call reaches after
    // 30 ms.
    EXPECT_FALSE(loop.RunUntil([] { return false; }, began + 30ms));
    EXPECT_GE(TClock::now() - began, 30ms);
    // A deadline already passed still asks done() first.
    EXPECT_TRUE(loop.RunUntil([] { return true; }, began));
}

// Tasks that keep posting more must not hold the loop past its deadline.
TEST(HidEventLoopTest, TheDeadlineEndsALoopThatNeverRunsDry) {
    THidEventLoop loop;
    // Each run posts the same function again, so the queue is never empty and only the deadline
    // can end RunUntil.
    std::function<void()> again = [&] { loop.Post(again); };
    loop.Post(again);
    EXPECT_FALSE(loop.RunUntil([] { return false; }, TClock::now() + 30ms));
}

// A timer that sets itself again at once must leave room for posted tasks, and the other way.
TEST(HidEventLoopTest, TimersAndTasksDoNotStarveEachOther) {
    THidEventLoop loop;
    // A zero-delay timer that rearms itself and a task that reposts itself would each keep the
    // other waiting forever if one of them always went first. Both the 5 ms timer and a task from
    // another thread must still get a turn.
    std::function<void()> rearm = [&] { loop.PostAfter(0ms, rearm); };
    loop.PostAfter(0ms, rearm);
    std::function<void()> repost = [&] { loop.Post(repost); };
    loop.Post(repost);
    bool timer = false;
    bool task = false;
    loop.PostAfter(5ms, [&] { timer = true; });
    std::thread poster([&] {
        std::this_thread::sleep_for(5ms);
        loop.Post([&] { task = true; });
    });
    EXPECT_TRUE(loop.RunUntil([&] { return timer && task; }, Generous()));
    poster.join();
}

TEST(HidEventLoopTest, ATaskMayRunANestedLoop) {
    THidEventLoop loop;
    std::vector<std::string> ran;
    bool innerDone = false;
    loop.Post([&] {
        ran.push_back("outer begins");
        loop.Post([&] { ran.push_back("posted inside"); });
        loop.PostAfter(5ms, [&] {
            ran.push_back("timer inside");
            innerDone = true;
        });
        // A RunUntil inside a running task takes over the same queues until its own done() is
        // true. Then the outer task goes on.
        EXPECT_TRUE(loop.RunUntil([&] { return innerDone; }, Generous()));
        ran.push_back("outer ends");
    });
    loop.Post([&] { ran.push_back("queued after"); });
    EXPECT_TRUE(loop.RunUntil([&] { return ran.size() == 5; }, Generous()));
    // The nested loop takes whatever is queued, in order, including what was there before.
    const std::vector<std::string> expected = {"outer begins", "queued after", "posted inside",
                                               "timer inside", "outer ends"};
    // "queued after" runs inside the nested loop, ahead of the task posted from within it, and the
    // outer loop does not run it a second time, which is why five entries end the run.
    EXPECT_EQ(ran, expected);
}

TEST(HidEventLoopTest, ProcessPendingRunsOnlyWhatIsDueNow) {
    THidEventLoop loop;
    int posted = 0;
    bool later = false;
    // Reposts itself on each run. A task posted during ProcessPending must wait for the next call,
    // so each call adds exactly one to posted.
    std::function<void()> again = [&] {
        ++posted;
        loop.Post(again);
    };
    loop.Post(again);
    loop.PostAfter(1h, [&] { later = true; });
    loop.ProcessPending();
    EXPECT_EQ(posted, 1);
    loop.ProcessPending();
    EXPECT_EQ(posted, 2);
    EXPECT_FALSE(later);
}

// Four threads post 500 tasks each while the test thread runs the loop. total and seen are touched
// only by tasks, so they stay on the loop thread.
TEST(HidEventLoopTest, TasksPostedFromOtherThreadsAllRunOnTheLoopThreadInOrderPerThread) {
    THidEventLoop loop;
    constexpr int Threads = 4;
    constexpr int PerThread = 500;
    std::vector<std::vector<int>> seen(Threads);
    std::atomic<bool> offThread = false;
    const auto loopThread = std::this_thread::get_id();
    int total = 0;
    std::vector<std::thread> posters;
    for (int t = 0; t < Threads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < PerThread; ++i) {
                loop.Post([&, t, i] {
                    // Becomes true if any single task runs anywhere but the thread that called
                    // RunUntil.
                    offThread = offThread || std::this_thread::get_id() != loopThread;
                    seen[t].push_back(i);
                    ++total;
                });
            }
        });
    }
    // Runs while the posters may still be posting, and ends once all 2000 tasks have run. The
    // threads are joined afterwards.
    EXPECT_TRUE(loop.RunUntil([&] { return total == Threads * PerThread; }, Generous()));
    for (std::thread& poster : posters) {
        poster.join();
    }
    EXPECT_FALSE(offThread);
    for (const std::vector<int>& one : seen) {
        ASSERT_EQ(one.size(), size_t(PerThread));
        // Tasks from one thread keep that thread's posting order even though threads interleave.
        EXPECT_TRUE(std::is_sorted(one.begin(), one.end()));
    }
}

// done() may turn true through another thread without a task; Wake makes the loop look again.
TEST(HidEventLoopTest, WakeMakesAWaitingLoopAskDoneAgain) {
    THidEventLoop loop;
    std::atomic<bool> flag = false;
    std::thread other([&] {
        std::this_thread::sleep_for(20ms);
        // The flag changes without a posted task, so only Wake can get the waiting loop to ask
        // done() again before its deadline.
        flag = true;
        loop.Wake();
    });
    EXPECT_TRUE(loop.RunUntil([&] { return flag.load(); }, Generous()));
    other.join();
}

} // namespace

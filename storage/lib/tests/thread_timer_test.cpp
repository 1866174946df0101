/*
 * Runs real timers with intervals of a few milliseconds and checks when their handlers are called,
 * when calls stop and how the threads end. Handlers run on the timer's own thread, so most tests
 * count calls in a locked counter, wait for an expected number and then sleep briefly to see that
 * no further call arrives.
 */
#include "storage/lib/thread_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace vovida;
using namespace std::chrono_literals;

namespace {

// Counts handler calls and lets a test wait for a number of them.
class CallCounter {
  public:
    // The count changes under the lock that WaitFor holds while testing it, so a call can't slip
    // in unnoticed between the test and the sleep.
    void Hit() {
        std::lock_guard<std::mutex> guard(Lock);
        ++Calls;
        Changed.notify_all();
    }
    // Counts all calls since the counter was made, so a caller that wants new ones adds Get().
    // Returns false once the limit has passed.
    bool WaitFor(int calls, std::chrono::milliseconds limit = 10s) {
        std::unique_lock<std::mutex> lock(Lock);
        return Changed.wait_for(lock, limit, [&] { return Calls >= calls; });
    }
    int Get() {
        std::lock_guard<std::mutex> guard(Lock);
        return Calls;
    }

  private:
    std::mutex Lock;
    std::condition_variable Changed;
    int Calls = 0;
};

}  // namespace

TEST(ThreadTimer, RunsExactlyWhileSettingsAllowIt) {
    TThreadTimer timer;
    EXPECT_EQ(timer.GetInterval(), 1000);
    EXPECT_FALSE(timer.GetEnabled());
    CallCounter counter;
    const TTimerEvent handler = [&](TThreadTimer* sender) {
        EXPECT_EQ(sender, &timer);
        counter.Hit();
    };
    timer.SetOnTimer(handler);
    EXPECT_FALSE(timer.IsRunning());
    timer.SetEnabled(true);
    EXPECT_TRUE(timer.IsRunning());
    EXPECT_EQ(timer.GetStartCount(), 1u);
    // An interval of 0 ends the thread but leaves the timer enabled, so setting 5 is enough for
    // the second start.
    timer.SetInterval(0);
    EXPECT_FALSE(timer.IsRunning());
    timer.SetInterval(5);
    EXPECT_TRUE(timer.IsRunning());
    EXPECT_EQ(timer.GetStartCount(), 2u);
    EXPECT_TRUE(counter.WaitFor(3));

    timer.SetInterval(5);  // the same interval: nothing happens
    EXPECT_EQ(timer.GetStartCount(), 2u);
    timer.SetEnabled(true);
    EXPECT_EQ(timer.GetStartCount(), 2u);
    timer.SetOnTimer(handler);  // the same handler: restarts
    EXPECT_EQ(timer.GetStartCount(), 3u);
    timer.SetOnTimer(nullptr);
    EXPECT_FALSE(timer.IsRunning());
}

TEST(ThreadTimer, NoNewCallAfterDisabling) {
    // Declared before the timer and so destroyed after it: the timer's destructor waits for a
    // handler that may still use the counter.
    CallCounter counter;
    TThreadTimer timer;
    timer.SetInterval(1);
    timer.SetOnTimer([&](TThreadTimer*) { counter.Hit(); });
    for (int round = 0; round < 10; ++round) {
        timer.SetEnabled(true);
        ASSERT_TRUE(counter.WaitFor(counter.Get() + 2));
        timer.SetEnabled(false);
        // At most the one call already under way may still finish.
        const int afterDisable = counter.Get();
        std::this_thread::sleep_for(20ms);
        EXPECT_LE(counter.Get(), afterDisable + 1);
        const int settled = counter.Get();
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(counter.Get(), settled);
    }
}

TEST(ThreadTimer, DestructorWaitsForTheHandlerUnderWay) {
    std::atomic<bool> started{false}, finished{false};
    {
        TThreadTimer timer;
        timer.SetInterval(1);
        timer.SetOnTimer([&](TThreadTimer* sender) {
            // Only the first call goes on to sleep and set finished; later ones return at once.
            if (started.exchange(true)) return;
            std::this_thread::sleep_for(50ms);
            // GetInterval takes the state lock, so the destructor must have released that lock
            // before it waits for this handler, or both would hang.
            EXPECT_EQ(sender->GetInterval(), 1);  // the timer is still there
            finished = true;
        });
        timer.SetEnabled(true);
        while (!started) std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(finished);
}

TEST(ThreadTimer, HandlerMayDisableOrDestroyItsOwnTimer) {
    {
        CallCounter counter;
        TThreadTimer timer;
        timer.SetInterval(1);
        timer.SetOnTimer([&](TThreadTimer* sender) {
            // Works because the timer calls its handler without holding the state lock, which
            // SetEnabled takes.
            sender->SetEnabled(false);
            counter.Hit();
        });
        timer.SetEnabled(true);
        ASSERT_TRUE(counter.WaitFor(1));
        std::this_thread::sleep_for(10ms);
        EXPECT_EQ(counter.Get(), 1);
        EXPECT_FALSE(timer.IsRunning());
    }
    {
        CallCounter counter;
        auto* timer = new TThreadTimer;
        timer->SetInterval(1);
        timer->SetOnTimer([&](TThreadTimer* sender) {
            // The destructor allows for the one thread it runs on instead of waiting for it. The
            // handler can still reach the counter afterwards because FireFromThread runs its own
            // copy of it.
            delete sender;
            counter.Hit();
        });
        timer->SetEnabled(true);
        ASSERT_TRUE(counter.WaitFor(1));
        std::this_thread::sleep_for(10ms);
        EXPECT_EQ(counter.Get(), 1);
    }
}

TEST(ThreadTimer, ExceptionEndsOnlyTheThread) {
    CallCounter counter;
    TThreadTimer timer;
    timer.SetInterval(1);
    timer.SetOnTimer([&](TThreadTimer*) {
        counter.Hit();
        // The thread's loop catches this and ends, and the settings stay as they were.
        throw std::runtime_error("handler failed");
    });
    timer.SetEnabled(true);
    ASSERT_TRUE(counter.WaitFor(1));
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(counter.Get(), 1);  // that thread has ended
    timer.SetInterval(2);         // a change of settings starts a new one
    EXPECT_TRUE(counter.WaitFor(2));
}

TEST(ThreadTimer, NegativeIntervalNeverFires) {
    CallCounter counter;
    TThreadTimer timer;
    timer.SetInterval(-1);
    timer.SetOnTimer([&](TThreadTimer*) { counter.Hit(); });
    timer.SetEnabled(true);
    // The thread exists but waits without a time limit until it is stopped, which the destructor
    // does.
    EXPECT_TRUE(timer.IsRunning());
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(counter.Get(), 0);
}

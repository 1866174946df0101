#include "storage/lib/thread_timer.h"

#include <chrono>
#include <thread>
#include <utility>

namespace vovida {

namespace timer_detail {

// What the timer and its threads share; it outlives both, so a thread may
// report its end after its timer is gone.
struct TimerShared {
    std::mutex Lock;                  // guards LiveThreads
    std::condition_variable Changed;  // signalled when LiveThreads drops
    int LiveThreads = 0;              // threads started and not yet ended
};

}  // namespace timer_detail

namespace {

// The timer whose handler the current thread is running, if any.
thread_local const timer_detail::TimerShared* tFiringTimer = nullptr;

}  // namespace

// ---------------------------------------------------------------------------
// TTimerThread

TTimerThread::TTimerThread(TThreadTimer* timer, std::int32_t interval,
                           std::shared_ptr<timer_detail::TimerShared> shared)
    : Timer(timer), Interval(interval), Shared(std::move(shared)) {}

std::shared_ptr<TTimerThread> TTimerThread::Start(
    TThreadTimer* timer, std::int32_t interval, std::shared_ptr<timer_detail::TimerShared> shared) {
    auto thread = std::make_shared<TTimerThread>(timer, interval, shared);
    {
        std::lock_guard<std::mutex> guard(shared->Lock);
        ++shared->LiveThreads;
    }
    try {
        std::thread([thread] { thread->Execute(); }).detach();
    } catch (...) {
        std::lock_guard<std::mutex> guard(shared->Lock);
        --shared->LiveThreads;
        shared->Changed.notify_all();
        throw;
    }
    return thread;
}

void TTimerThread::StopThread() {
    std::lock_guard<std::mutex> guard(Lock);
    Stopped = true;
    Wake.notify_all();
}

void TTimerThread::Execute() {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(Lock);
            const auto stopped = [this] { return Stopped; };
            if (Interval < 0) {
                Wake.wait(lock, stopped);
            } else {
                Wake.wait_for(lock, std::chrono::milliseconds(Interval), stopped);
            }
            if (Stopped) break;
        }
        // From here on the timer is not touched once the handler returns: the
        // handler may have destroyed it.
        tFiringTimer = Shared.get();
        bool failed = false;
        try {
            Timer->FireFromThread(this);
        } catch (...) {
            failed = true;
        }
        tFiringTimer = nullptr;
        if (failed) break;
    }
    std::lock_guard<std::mutex> guard(Shared->Lock);
    --Shared->LiveThreads;
    Shared->Changed.notify_all();
}

// ---------------------------------------------------------------------------
// TThreadTimer

TThreadTimer::TThreadTimer() : Shared(std::make_shared<timer_detail::TimerShared>()) {}

TThreadTimer::~TThreadTimer() {
    {
        std::lock_guard<std::mutex> guard(StateLock);
        Enabled = false;
        UpdateTimer();
    }
    // A handler that destroys its own timer is one live thread that can't end
    // before this returns; every other thread must.
    const int own = tFiringTimer == Shared.get() ? 1 : 0;
    std::unique_lock<std::mutex> lock(Shared->Lock);
    Shared->Changed.wait(lock, [&] { return Shared->LiveThreads <= own; });
}

bool TThreadTimer::GetEnabled() const {
    std::lock_guard<std::mutex> guard(StateLock);
    return Enabled;
}

void TThreadTimer::SetEnabled(bool value) {
    std::lock_guard<std::mutex> guard(StateLock);
    if (value == Enabled) return;
    Enabled = value;
    UpdateTimer();
}

std::int32_t TThreadTimer::GetInterval() const {
    std::lock_guard<std::mutex> guard(StateLock);
    return Interval;
}

void TThreadTimer::SetInterval(std::int32_t milliseconds) {
    std::lock_guard<std::mutex> guard(StateLock);
    if (milliseconds == Interval) return;
    Interval = milliseconds;
    UpdateTimer();
}

void TThreadTimer::SetOnTimer(TTimerEvent handler) {
    std::lock_guard<std::mutex> guard(StateLock);
    OnTimer = std::move(handler);
    UpdateTimer();
}

bool TThreadTimer::IsRunning() const {
    std::lock_guard<std::mutex> guard(StateLock);
    return Thread != nullptr;
}

std::uint32_t TThreadTimer::GetStartCount() const {
    std::lock_guard<std::mutex> guard(StateLock);
    return StartCount;
}

void TThreadTimer::UpdateTimer() {
    if (Thread) {
        Thread->StopThread();
        Thread.reset();
    }
    if (Interval != 0 && Enabled && OnTimer) {
        Thread = TTimerThread::Start(this, Interval, Shared);
        ++StartCount;
    }
}

void TThreadTimer::DoTimer() {
    TTimerEvent handler;
    {
        std::lock_guard<std::mutex> guard(StateLock);
        handler = OnTimer;
    }
    if (handler) handler(this);
}

void TThreadTimer::FireFromThread(const TTimerThread* thread) {
    TTimerEvent handler;
    {
        // Checked under the lock that every setting change takes, so a thread
        // replaced or stopped by a change that has returned never fires again.
        std::lock_guard<std::mutex> guard(StateLock);
        if (Thread.get() != thread) return;
        handler = OnTimer;
    }
    if (handler) handler(this);
}

}  // namespace vovida

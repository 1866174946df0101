// TThreadTimer, an interval timer whose handler runs on a background thread
// (the keep-alive ping of remote sessions), and TTimerThread, its worker.
//
// A timer runs exactly while its interval is not 0, it is enabled and it has a
// handler; every change of those settings starts the interval again from zero
// on a new thread. The handler runs on the timer's thread, never on the thread
// that set the timer up, and must take whatever locks its data needs.
//
// Guarantees:
//  - Once SetEnabled(false), SetInterval or SetOnTimer has returned, no handler
//    call of the old thread begins. A call already under way finishes.
//  - The destructor waits until every handler call under way has finished, so
//    the handler may use the timer and what its owner keeps alive while the
//    timer exists. Don't destroy a timer while holding a lock its handler takes.
//  - A handler may change or destroy its own timer; no thread ever joins itself.
//  - An exception that leaves the handler ends that timer thread quietly; the
//    timer starts a new one when its settings change.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace vovida {

class TThreadTimer;

// Called with the timer as sender.
using TTimerEvent = std::function<void(TThreadTimer* sender)>;

namespace timer_detail {
struct TimerShared;
}  // namespace timer_detail

// One background thread of a timer: waits for the interval, then lets the
// timer fire, until it is stopped. Stopped threads end by themselves.
class TTimerThread {
  public:
    // Starts a thread that fires timer every interval milliseconds (a negative
    // interval never fires).
    static std::shared_ptr<TTimerThread> Start(TThreadTimer* timer, std::int32_t interval,
                                               std::shared_ptr<timer_detail::TimerShared> shared);

    // Asks the thread to end; it does after its current wait or handler call.
    // Never waits for it. A stop request is never lost.
    void StopThread();

    TTimerThread(TThreadTimer* timer, std::int32_t interval,
                 std::shared_ptr<timer_detail::TimerShared> shared);
    TTimerThread(const TTimerThread&) = delete;
    TTimerThread& operator=(const TTimerThread&) = delete;

  private:
    void Execute();

    std::mutex Lock;                                    // guards Stopped
    std::condition_variable Wake;                       // signalled by StopThread
    bool Stopped = false;                               // a stop was requested
    TThreadTimer* const Timer;                          // the timer that started the thread
    const std::int32_t Interval;                        // milliseconds between firings
    std::shared_ptr<timer_detail::TimerShared> Shared;  // the timer's live-thread count
};

class TThreadTimer {
  public:
    // Interval 1000, disabled, no handler, no thread.
    TThreadTimer();
    // Disables the timer and waits for a handler call under way (except the
    // caller's own, when a handler destroys its timer).
    ~TThreadTimer();
    TThreadTimer(const TThreadTimer&) = delete;
    TThreadTimer& operator=(const TThreadTimer&) = delete;

    bool GetEnabled() const;
    // When the value differs, stores it and updates the thread.
    void SetEnabled(bool value);
    std::int32_t GetInterval() const;
    // When the value differs, stores it and updates the thread.
    void SetInterval(std::int32_t milliseconds);
    // Always stores the handler and updates the thread, so setting the same
    // handler again restarts the interval.
    void SetOnTimer(TTimerEvent handler);

    // Calls the handler with this timer as sender when one is set.
    void DoTimer();

    // True while a thread runs for the timer.
    bool IsRunning() const;
    // How many threads the timer has started so far (each restart is one).
    std::uint32_t GetStartCount() const;

  private:
    friend class TTimerThread;

    // Stops a running thread and, when interval, enabled state and handler
    // allow it, starts a new one. Requires StateLock.
    void UpdateTimer();
    // Called by thread: fires unless thread is no longer the timer's current one.
    void FireFromThread(const TTimerThread* thread);

    mutable std::mutex StateLock;                       // guards the fields below
    std::int32_t Interval = 1000;                       // milliseconds
    bool Enabled = false;                               // the owner wants the timer to run
    TTimerEvent OnTimer;                                // the handler, or empty
    std::shared_ptr<TTimerThread> Thread;               // the running thread, or none
    std::uint32_t StartCount = 0;                       // threads started so far
    std::shared_ptr<timer_detail::TimerShared> Shared;  // live threads of this timer
};

}  // namespace vovida

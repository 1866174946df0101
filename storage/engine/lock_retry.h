// Retrying a lock that another process may hold: the lock is tried again after a
// short sleep, a fixed number of times.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace vovida {

// Sleeps the calling thread for Milliseconds.
inline void SleepMilliseconds(std::uint32_t Milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

// Tries Lock up to RetryCount + 1 times, WaitTime milliseconds apart; whether a try
// succeeded.
template <class F>
bool TryLock(std::uint32_t RetryCount, std::uint16_t WaitTime, F&& Lock) {
    for (std::uint32_t retries = 0;;) {
        if (Lock()) return true;
        if (++retries > RetryCount) return false;
        SleepMilliseconds(WaitTime);
    }
}

}  // namespace vovida

// The lock and condition variable that the parallel decoder and its worker
// pool wait on. On Windows they are the system's slim reader/writer lock and
// condition variable, which wait on an address inside the process; the
// standard library's (winpthreads) wait on semaphores and events, each wait
// and wake a kernel object call (under Wine, a round trip to its server).
// Elsewhere they are the standard library's.
#pragma once

#include <condition_variable>
#include <mutex>

namespace mp3wave::mpeg {

#ifdef _WIN32

class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    void lock() noexcept;
    void unlock() noexcept;

private:
    friend class ConditionVariable;
    void* srwLock_ = nullptr;  // an SRWLOCK, which is one pointer, 0 when free
};

class ConditionVariable {
public:
    ConditionVariable() = default;
    ConditionVariable(const ConditionVariable&) = delete;
    ConditionVariable& operator=(const ConditionVariable&) = delete;
    // May return without a wake-up, as std::condition_variable::wait may.
    void wait(std::unique_lock<Mutex>& lock) noexcept;
    template <typename Predicate>
    void wait(std::unique_lock<Mutex>& lock, Predicate ready) {
        while (!ready()) wait(lock);
    }
    void notify_one() noexcept;
    void notify_all() noexcept;

private:
    void* variable_ = nullptr;  // a CONDITION_VARIABLE, which is one pointer, 0 when new
};

#else

using Mutex = std::mutex;
using ConditionVariable = std::condition_variable;

#endif

}  // namespace mp3wave::mpeg

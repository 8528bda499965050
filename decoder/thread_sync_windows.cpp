// The Windows lock and condition variable of thread_sync.h.
#include <windows.h>

#include "thread_sync.h"

namespace mp3wave::mpeg {
namespace {

static_assert(sizeof(SRWLOCK) == sizeof(void*) && alignof(SRWLOCK) <= alignof(void*));
static_assert(sizeof(CONDITION_VARIABLE) == sizeof(void*) && alignof(CONDITION_VARIABLE) <= alignof(void*));

PSRWLOCK LockOf(void** storage) { return reinterpret_cast<PSRWLOCK>(storage); }

}  // namespace

void Mutex::lock() noexcept { AcquireSRWLockExclusive(LockOf(&srwLock_)); }

void Mutex::unlock() noexcept { ReleaseSRWLockExclusive(LockOf(&srwLock_)); }

void ConditionVariable::wait(std::unique_lock<Mutex>& lock) noexcept {
    // With INFINITE the call returns only once woken (or spuriously), the
    // lock held again.
    SleepConditionVariableSRW(reinterpret_cast<PCONDITION_VARIABLE>(&variable_), LockOf(&lock.mutex()->srwLock_),
                              INFINITE, 0);
}

void ConditionVariable::notify_one() noexcept {
    WakeConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&variable_));
}

void ConditionVariable::notify_all() noexcept {
    WakeAllConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&variable_));
}

}  // namespace mp3wave::mpeg

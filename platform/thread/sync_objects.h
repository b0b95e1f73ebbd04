// Events and critical sections.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/thread/thread_types.h"

namespace platform {

// An auto-reset event: set() releases exactly one waiter (or the next one to wait, when
// nobody waits yet), and the event is unsignalled again afterwards. Created unsignalled.
class PLATFORM_THREAD_API AutoResetEvent {
  public:
    AutoResetEvent() = default;
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    void set();
    void reset();
    // Waits up to timeoutMs (INFINITE: no limit) for the event; true when it was signalled
    // (and is now reset), false on time-out.
    bool wait(DWORD timeoutMs = INFINITE);

  private:
    std::mutex mutex_;
    std::condition_variable signalled_;
    bool set_ = false;
};

} // namespace platform

// A critical section as the thread object's library offers it: recursive, so the owning thread
// may enter it again; every Acquire needs its Release. Also a BasicLockable (lock/unlock), so
// std::lock_guard can hold it.
class PLATFORM_THREAD_API TCriticalSection {
  public:
    TCriticalSection() = default;
    TCriticalSection(const TCriticalSection&) = delete;
    TCriticalSection& operator=(const TCriticalSection&) = delete;

    void Acquire() { mutex_.lock(); }
    void Release() { mutex_.unlock(); }
    void Enter() { Acquire(); }
    void Leave() { Release(); }
    void lock() { Acquire(); }
    void unlock() { Release(); }

  private:
    std::recursive_mutex mutex_;
};

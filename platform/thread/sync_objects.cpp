// Auto-reset event over a condition variable.
#include "platform/thread/sync_objects.h"

#include <chrono>

namespace platform {

// The signal is a flag under a mutex, so a set() before anyone waits is kept, while repeated calls
// still release one waiter.
void AutoResetEvent::set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    signalled_.notify_one();
}

void AutoResetEvent::reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool AutoResetEvent::wait(DWORD timeoutMs) {
    std::unique_lock lock(mutex_);
    if (timeoutMs == INFINITE)
        signalled_.wait(lock, [&] { return set_; });
    else if (!signalled_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return set_; }))
        return false;
    // Cleared under the lock that saw it true, so no second waiter passes.
    set_ = false;
    return true;
}

} // namespace platform

// The tick counter over the monotonic clock.
#include "platform/thread/tick_count.h"

#include <atomic>
#include <ctime>

namespace platform {
namespace {

std::atomic<TickSourceFn*> tickSource{nullptr};

DWORD monotonicTicks() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<DWORD>(ms); // keep the low 32 bits: the counter wraps
}

} // namespace

void setTickCountSource(TickSourceFn* source) {
    tickSource.store(source, std::memory_order_release);
}

} // namespace platform

extern "C" DWORD GetTickCount() {
    platform::TickSourceFn* source = platform::tickSource.load(std::memory_order_acquire);
    return source ? source() : platform::monotonicTicks();
}

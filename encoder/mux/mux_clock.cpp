// Clock arithmetic of the multiplexer: 27 MHz ticks against 33-bit 90 kHz time stamps.
#include <cmath>

#include "encoder/mux/mux_types.h"

namespace tarvik {

namespace {

constexpr double kTwoTo32 = 4294967296.0;
constexpr uint64_t kExtensionModulus = 300;

} // namespace

MuxClock TicksToClock(double ticks, bool withExtension) {
    MuxClock clock;
    if (!(ticks > 0.0)) {
        return clock; // negative or NaN times stand for time zero
    }
    // A 33-bit base covers 26.5 hours; anything beyond wraps as the stream field would.
    const double base = std::floor(ticks / kMuxTicksPer90kHz);
    const uint64_t b = static_cast<uint64_t>(std::fmod(base, 2.0 * kTwoTo32));
    clock.highBit = static_cast<uint32_t>(b >> 32) & 1u;
    clock.base = static_cast<uint32_t>(b);
    if (withExtension) {
        const double whole = std::floor(ticks);
        clock.extension =
            static_cast<uint32_t>(std::fmod(whole, static_cast<double>(kExtensionModulus)));
    }
    return clock;
}

double ClockToTicks(const MuxClock& clock) {
    return (clock.highBit * kTwoTo32 + clock.base) * kMuxTicksPer90kHz + clock.extension;
}

MuxClock AddClock(const MuxClock& a, const MuxClock& b, bool withExtension) {
    return TicksToClock(ClockToTicks(a) + ClockToTicks(b), withExtension);
}

bool ClockNotBefore(const MuxClock& a, const MuxClock& b) {
    return ClockToTicks(b) >= ClockToTicks(a);
}

int32_t ClockDiff(const MuxClock& a, const MuxClock& b) {
    const auto diff = static_cast<int64_t>(ClockToTicks(a) - ClockToTicks(b));
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(diff)));
}

} // namespace tarvik

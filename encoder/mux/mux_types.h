// Clock arithmetic of the program-stream multiplexer over the units the encoders announce.
#pragma once

#include <cstdint>

#include "encoder/mux_units.h"

namespace tarvik {

constexpr int32_t kMuxPictureI = 1;
constexpr int32_t kMuxPictureB = 3;

// Ticks of the 27 MHz system clock per 90 kHz time-stamp unit.
constexpr double kMuxTicksPer90kHz = 300.0;

// Ticks (27 MHz, possibly fractional) to a clock. The extension is kept only when
// withExtension (the MPEG-2 kinds); a base of 2^32 or more sets the high bit.
MuxClock TicksToClock(double ticks, bool withExtension);
double ClockToTicks(const MuxClock& clock);
MuxClock AddClock(const MuxClock& a, const MuxClock& b, bool withExtension);
// True when b is at or after a.
bool ClockNotBefore(const MuxClock& a, const MuxClock& b);
// a - b in ticks, wrapped to 32 bits.
int32_t ClockDiff(const MuxClock& a, const MuxClock& b);

} // namespace tarvik

// Time stamps and access units of the program-stream multiplexer, and the clock arithmetic.
#pragma once

#include <cstdint>

namespace tarvik {

// A 33-bit 90 kHz clock base with its 27 MHz remainder, as the stream headers carry it.
struct MuxClock {
    uint32_t highBit = 0;   // bit 32 of the 90 kHz base
    uint32_t base = 0;      // low 32 bits of the 90 kHz base
    uint32_t extension = 0; // 27 MHz remainder 0..299; 0 in the MPEG-1 kinds

    bool operator==(const MuxClock&) const = default;
};

// One coded audio frame as its encoder announces it.
struct MuxAudioUnit {
    uint32_t length = 0; // bytes not yet sent
    int32_t type = 0;
    MuxClock pts;
};

// One coded picture as the video encoder announces it.
struct MuxVideoUnit {
    uint32_t length = 0;     // bytes not yet sent
    int32_t pictureType = 0; // 1 I, 2 P, 3 B
    MuxClock dts;
    MuxClock pts;
};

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

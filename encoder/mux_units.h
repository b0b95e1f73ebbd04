// Time stamps and access units the encoders hand to the multiplexer.
#pragma once

#include <cstdint>

namespace tarvik {

// A 33-bit 90 kHz clock base with its 27 MHz remainder.
struct MuxClock {
    uint32_t highBit = 0;   // bit 32 of the base
    uint32_t base = 0;      // low 32 bits of the base
    uint32_t extension = 0; // 0..299; 0 in the MPEG-1 kinds
};

// One coded audio frame.
struct MuxAudioUnit {
    uint32_t length = 0; // bytes not yet sent
    int32_t type = 0;
    MuxClock pts;
};

// One coded picture.
struct MuxVideoUnit {
    uint32_t length = 0;     // bytes not yet sent
    int32_t pictureType = 0; // 1 I, 2 P, 3 B
    MuxClock dts;
    MuxClock pts;
};

} // namespace tarvik

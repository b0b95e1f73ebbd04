// Replay of one elementary stream through a system target decoder input buffer
// (ISO/IEC 11172-1 2.4.2, ISO/IEC 13818-1 2.5.2): bytes enter when their pack arrives and
// leave with their access unit at its decoding time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// One access unit in stream order; times in 27 MHz ticks as the decoder sees them.
struct StdUnit {
    int64_t size = 0;
    double decodeTicks = 0.0;
    double ptsTicks = 0.0;
};

// One packet of the stream in multiplex order.
struct StdPacket {
    double scrTicks = 0.0; // arrival of the pack
    int64_t bytes = 0;
    bool hasPts = false;
    double ptsTicks = 0.0;
};

struct StdReplay {
    int64_t peakBytes = 0;  // highest buffer fullness right after a packet arrived
    int32_t underflows = 0; // time-stamped units whose first byte arrived after decoding
    int64_t bytesDelivered = 0;
    std::vector<std::string> errors; // time stamps that do not match the units
};

// A packet's bytes arrive at once at its SCR, which is never later than the real
// arrival, so the fullness found is an upper bound. Units are removed whole at their
// decoding time. A packet in which a unit begins must carry that first unit's PTS (within
// ptsTolerance ticks), and only such packets may carry one.
StdReplay ReplayStdBuffer(const std::vector<StdUnit>& units, const std::vector<StdPacket>& packets,
                          double ptsTolerance);

} // namespace testsupport

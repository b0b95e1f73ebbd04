// Replay of one elementary stream through a system target decoder input buffer
// (ISO/IEC 11172-1 2.4.2, ISO/IEC 13818-1 2.5.2): bytes enter when their pack arrives and
// leave with their access unit at its decoding time. And a replay of a program stream's
// video against its time stamps and against the VBV of ISO/IEC 13818-2 annex C.
#pragma once

#include <cstddef>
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
    int32_t late = 0;       // units whose last byte arrived after decoding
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

namespace testsupport {

// One picture of a program stream's video, in coding order: where its bytes sit, when the
// multiplex delivered them, when it is decoded, and what its vbv_delay says.
struct PictureDelivery {
    int type = 0;              // picture_coding_type: 1 I, 2 P, 3 B
    std::size_t firstByte = 0; // its unit in the video elementary stream, the sequence and
    std::size_t endByte = 0;   // GOP headers before it included; endByte is one past the last
    double firstScrTicks = 0;  // 27 MHz SCR of the packs that carry its first and last byte
    double lastScrTicks = 0;
    double decodeTicks = 0;  // 27 MHz: its DTS, or its PTS where it has no DTS
    bool stamped = false;    // a packet carried its time stamps (others follow the grid)
    int vbvDelay = 0xFFFF;   // 90 kHz ticks
    double vbvFullness = -1; // bits the VBV holds right before the picture is removed, from
                             // vbv_delay and the bit rate; -1 for vbv_delay 0xFFFF
};

struct VideoDeliveryReplay {
    std::vector<PictureDelivery> pictures;
    int late = 0;              // pictures whose last byte came in a pack after their decoding
    double worstLateTicks = 0; // the latest of them (27 MHz), 0 when none is late
    double bitRate = 0;        // bit/s, from the sequence header
    double vbvBufferBits = 0;
    double pictureRate = 0;
    std::size_t esBytes = 0;
    // From the vbv_delay of every picture (MPEG-2 streams; MPEG-1 ones write 0xFFFF):
    int vbvUnderflows = 0;           // a picture not wholly in the buffer when it is removed
    int vbvOverflows = 0;            // the buffer holding more than vbv_buffer_size
    int vbvOffGrid = 0;              // decoding times that vbv_delay gives off the picture period
    int vbvUnknown = 0;              // pictures with vbv_delay 0xFFFF, which are not checked
    std::vector<std::string> errors; // unreadable streams, stamps off the picture grid
};

// Replays the video of a whole program stream: each packet's bytes arrive with its pack's
// SCR, and every picture is decoded at its DTS (time stamps on the exact grid of the picture
// rate from the first picture's). For vbv_delay, the elementary stream enters the VBV at
// the sequence's bit rate: picture n is removed vbv_delay after its picture start code
// arrived, so the removal times must step by one picture period (within the flooring of
// two vbv_delays), every picture must have arrived whole, and the buffer must never hold
// more than vbv_buffer_size.
VideoDeliveryReplay ReplayVideoDelivery(const std::vector<std::uint8_t>& programStream);

// The video elementary stream's rate over the pictures' duration (bit/s).
inline double ElementaryRate(const VideoDeliveryReplay& r) {
    return r.pictures.empty() ? 0.0
                              : 8.0 * static_cast<double>(r.esBytes) * r.pictureRate /
                                    static_cast<double>(r.pictures.size());
}

} // namespace testsupport

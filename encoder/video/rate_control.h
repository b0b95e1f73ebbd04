// Rate control of the video encoder: the bit budget per GOP and picture.
#pragma once

#include <cstdint>

namespace tarvik {

struct VideoState;

class RateControl {
  public:
    explicit RateControl(const VideoState& video) : video_(video) {}

    // At every start of a sequence.
    void InitSequence();
    // At each I picture, before its headers: the P and B pictures of the new GOP.
    void InitGop(int32_t np, int32_t nb);
    // The vbv_delay of the current picture in 90 kHz ticks (0..65535), asked right after
    // its picture start code.
    uint32_t VbvDelay();

    // Percentages of a picture's target below which it is padded, and up to which.
    int32_t lowPercent = 30;
    int32_t stuffingPercent = 90;

  private:
    const VideoState& video_;
};

} // namespace tarvik

// Rate control of the video encoder: the bit budget per GOP and picture.
#pragma once

#include <cstdint>

namespace tarvik {

struct VideoState;

// The spatial activity of the 16x16 source macroblock whose top-left luminance sample is
// at topLeft.
double MacroblockActivity(const uint8_t* topLeft);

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
    // Before the first slice of every picture.
    void InitPicture();
    // The quantiser the picture's first slice header carries.
    int32_t StartMquant();
    // The mquant of macroblock j (raster index) of the current picture, from its activity.
    int32_t CalcMquant(int32_t j, double activity);
    // After the last slice of a picture, in this order; UpdatePicture only with constant
    // bit rate.
    void EndOfPictureBits();
    void UpdatePicture();
    void PictureStatistics();

    // Percentages of a picture's target below which it is padded, and up to which.
    int32_t lowPercent = 30;
    int32_t stuffingPercent = 90;

  private:
    const VideoState& video_;
};

} // namespace tarvik

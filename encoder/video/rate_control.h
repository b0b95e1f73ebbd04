// Constant-bit-rate control of the video encoder: a bit target per picture from the GOP
// budget, a quantiser per macroblock from a virtual buffer and the macroblock's activity,
// zero-bit stuffing of pictures far below target, and the vbv_delay of each picture.
#pragma once

#include <cstdint>

namespace tarvik {

struct VideoState;

// Where the rate control reads the bits written to the video stream since the sequence
// start and appends its stuffing.
class RateBits {
  public:
    virtual double Bits() const = 0;
    // Appends words 32-bit zero words, then zero bits up to the next byte boundary.
    // False, with nothing written, when the stream buffer cannot take them.
    virtual bool PutStuffing(int64_t words) = 0;

  protected:
    ~RateBits() = default;
};

class RateControl {
  public:
    explicit RateControl(VideoState& video);
    RateControl(const RateControl&) = delete;
    RateControl& operator=(const RateControl&) = delete;

    // At every start of a sequence: budget, complexities, buffers and VBV timing afresh.
    void InitSequence();
    // At each I picture, before its headers: the P and B pictures of the new GOP.
    void InitGop(int32_t np, int32_t nb);
    // Before the first slice of the current picture (type from the picture values).
    void InitPicture();
    // The quantiser of the picture's first slice, even, 2..62.
    int32_t StartMquant();
    // Spatial activity of the 16x16 source luminance whose top-left sample is at mb, in a
    // plane of the coded width: the least 8x8 variance of its frame blocks (and of its
    // field blocks when the sequence is interlaced), plus 1.
    double MacroblockActivity(const uint8_t* mb) const;
    // The mquant of macroblock j (raster index) with the given activity, even, 2..62.
    int32_t CalcMquant(int32_t j, double activity);
    // After the last slice: pads a picture far below its target with zero bits, then
    // updates complexities and buffers. False when the stuffing finds no room in the
    // stream buffer (the picture cannot be completed). The padding grows to leastBits and
    // stays within mostBits, the bounds of the video buffer (whole 32-bit words).
    bool UpdatePicture(int64_t leastBits = 0, int64_t mostBits = INT64_MAX);
    // The vbv_delay of the current picture in 90 kHz ticks (0..65535), asked right after
    // its picture start code.
    uint32_t VbvDelay();
    // The VBV of the sequence header: its size in bits from vbv_buffer_size (units of
    // 16384 bits), and what it holds when the first picture is decoded (7/8 of it), which
    // the vbv_delays count from.
    static int64_t VbvBufferBits(int32_t vbvBufferSize);
    static int64_t VbvStartBits(int32_t vbvBufferSize);
    // End-of-picture reports; their texts go nowhere.
    void EndOfPictureBits() const;
    void PictureStatistics() const;

    // Test seam: read bits from, and write stuffing to, bits instead of the video stream
    // (null returns to the stream).
    void UseBitsForTest(RateBits* bits);

    // Percentages of a picture's target below which it is padded, and up to which.
    int32_t lowPercent = 30;
    int32_t stuffingPercent = 90;

    // State, in bits unless said otherwise.
    double R = 0;      // left for the rest of the GOP
    double T = 0;      // target of the current picture
    double d = 0;      // virtual buffer fullness used for the current picture
    double actsum = 0; // activities of the current picture's macroblocks
    int32_t Np = 0;    // P pictures left in the GOP
    int32_t Nb = 0;    // B pictures left in the GOP
    double S = 0;      // bits at the picture's start; after it, the picture's size
    double Q = 0;      // sum of the current picture's macroblock quantisers
    int32_t mquant0 = 0;
    double nextIpDelay = 0;  // display time of the previous I or P picture, 90 kHz ticks
    double decodingTime = 0; // of the current picture, 90 kHz ticks
    int32_t r = 0;           // reaction parameter
    // Complexities and per-type buffer fullness: 64-bit, as products with the picture
    // counts and the bit rate outgrow 32 bits for large pictures.
    int64_t Xi = 0, Xp = 0, Xb = 0;
    int64_t d0i = 0, d0p = 0, d0b = 0;
    double avgAct = 400;

  private:
    class StreamBits final : public RateBits {
      public:
        explicit StreamBits(VideoState& video) : video_(video) {}
        double Bits() const override;
        bool PutStuffing(int64_t words) override;

      private:
        VideoState& video_;
    };

    double Bits() const { return bits_->Bits(); }
    double MacroblockCount() const;

    VideoState& video_;
    StreamBits stream_;
    RateBits* bits_;
};

} // namespace tarvik

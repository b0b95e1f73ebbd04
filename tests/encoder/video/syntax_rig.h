// A video encoder set up as the engine sets it up for one output form, for tests that
// call the stream syntax writers directly and read back what they wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "encoder/components.h"
#include "encoder/video/video_state.h"

namespace tarvik::test {

struct SyntaxForm {
    int32_t streamKind = MUX_TYPE_VCD;
    int32_t width = 352;
    int32_t height = 288;
    double frameRate = 25.0;
};

// The coding values the engine gives a stream of this kind and rate.
VideoCodingValues EngineCodingValues(int32_t streamKind, double frameRate);
int32_t FrameRateCode(double frameRate);

class SyntaxRig {
  public:
    // Started unless start is false; Start writes the sequence headers.
    explicit SyntaxRig(const SyntaxForm& form, bool start = true);
    ~SyntaxRig();
    SyntaxRig(const SyntaxRig&) = delete;
    SyntaxRig& operator=(const SyntaxRig&) = delete;

    VideoEncoder& encoder() { return *encoder_; }
    VideoState& state() { return encoder_->StateForTest(); }
    // Bits written since Start.
    int64_t BitCount() { return static_cast<int64_t>(state().writer->BitCount()); }
    // Ends the writing: pads to a byte and takes every byte written since Start.
    std::vector<uint8_t> TakeAll();

    bool started = false;

  private:
    VideoEncoder* encoder_ = nullptr;
};

// Bits [from, to) of bytes as '0'/'1' text.
std::string BitsOf(const std::vector<uint8_t>& bytes, int64_t from, int64_t to);

} // namespace tarvik::test

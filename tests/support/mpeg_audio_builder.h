// Hand-made MPEG-1 audio Layer II frames for tests.
#pragma once

#include <cstdint>
#include <vector>

namespace testsupport {

// One silent Layer II frame: the header (no CRC, stereo) and every bit allocation zero, so
// nothing follows the header but zero bits. bitrateIndex 1..14, sampleRateIndex 0 (44.1 kHz),
// 1 (48 kHz) or 2 (32 kHz); a padding frame is one byte longer.
std::vector<std::uint8_t> SilentLayer2Frame(int bitrateIndex, int sampleRateIndex, bool padding);

// Frames in a row at the nominal rate: the padding bit is set where the frame lengths would
// otherwise fall behind 144 x bit rate / sample rate.
class SilentLayer2Stream {
  public:
    SilentLayer2Stream(int bitrateIndex, int sampleRateIndex);
    std::vector<std::uint8_t> Next();

  private:
    int bitrateIndex_;
    int sampleRateIndex_;
    std::int64_t remainder_ = 0;
};

} // namespace testsupport

// Hand-made MPEG-1 audio Layer II frames (ISO/IEC 11172-3 2.4.1).
#include "tests/support/mpeg_audio_builder.h"

#include <stdexcept>

namespace testsupport {

namespace {

// Builds silent MPEG-1 Layer II frames from a bit-rate index and a sample-rate index into the
// tables here. SilentLayer2Frame makes one frame of the right length with a valid header and zeros
// after it. SilentLayer2Stream calls it repeatedly and decides by a running remainder which frames
// get the padding byte.
constexpr int kKbps[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr int kSampleRates[3] = {44100, 48000, 32000};
// Layer II frames are 1152 samples: 144 bytes per bit/s per sample/s.
constexpr std::int64_t kBytesPerFrameFactor = 144;

// Index 0 has a table entry but is refused, because a rate of zero gives no frame length.
void Check(int bitrateIndex, int sampleRateIndex) {
    if (bitrateIndex < 1 || bitrateIndex > 14 || sampleRateIndex < 0 || sampleRateIndex > 2) {
        throw std::invalid_argument("no such Layer II frame");
    }
}

} // namespace

std::vector<std::uint8_t> SilentLayer2Frame(int bitrateIndex, int sampleRateIndex, bool padding) {
    Check(bitrateIndex, sampleRateIndex);
    // Integer division drops the fraction: at index 8 and 44.1 kHz, 18432000 / 44100 gives 417
    // bytes, or 418 with padding.
    const std::int64_t bytes =
        kBytesPerFrameFactor * kKbps[bitrateIndex] * 1000 / kSampleRates[sampleRateIndex] +
        (padding ? 1 : 0);
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(bytes), 0);
    frame[0] = 0xFF;
    frame[1] = 0xFD; // sync, ID 1 (MPEG-1), layer 10 (II), protection_bit 1 (no CRC)
    frame[2] =
        static_cast<std::uint8_t>((bitrateIndex << 4) | (sampleRateIndex << 2) | (padding ? 2 : 0));
    frame[3] = 0x00; // stereo, no emphasis
    return frame;
}

SilentLayer2Stream::SilentLayer2Stream(int bitrateIndex, int sampleRateIndex)
    : bitrateIndex_(bitrateIndex), sampleRateIndex_(sampleRateIndex) {
    Check(bitrateIndex, sampleRateIndex);
}

std::vector<std::uint8_t> SilentLayer2Stream::Next() {
    const std::int64_t numerator = kBytesPerFrameFactor * kKbps[bitrateIndex_] * 1000;
    const std::int64_t rate = kSampleRates[sampleRateIndex_];
    // Between calls remainder_ stays below rate, so one subtraction is enough. At 128 kbit/s and
    // 44.1 kHz it gains 42300 a frame: the first frame is unpadded, the second reaches 84600, is
    // padded and leaves 40500. At 48 kHz the division is exact and no frame is padded.
    remainder_ += numerator % rate;
    const bool padding = remainder_ >= rate;
    if (padding) {
        remainder_ -= rate;
    }
    return SilentLayer2Frame(bitrateIndex_, sampleRateIndex_, padding);
}

} // namespace testsupport

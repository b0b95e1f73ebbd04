// The coded stream through ffmpeg's strict decoder: every sample comes back, and with the
// model favouring the low subbands two sines come back at 60 dB or better.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/encoder/audio/audio_rig.h"
#include "tests/support/ffmpeg_audio_decode.h"
#include "tests/support/temp_files.h"

namespace tarvik::test {
namespace {

// Subbands 0-2 (up to 2067 Hz at 44.1 kHz) first, then the rest falling with frequency.
void FavourLowSubbands(int32_t, const int16_t*, int32_t, double smr[kAudioSubbands]) {
    for (int32_t sb = 0; sb < kAudioSubbands; ++sb) {
        smr[sb] = sb < 3 ? 120.0 : 30.0 - sb;
    }
}

// Signal-to-noise ratio in dB of decoded against reference on one channel, with decoded
// delayed by delay samples, over the samples from first to last.
double SnrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded,
             int channel, size_t delay, size_t first, size_t last) {
    double signal = 0.0;
    double noise = 0.0;
    for (size_t i = first; i < last; ++i) {
        const double r = reference[2 * i + channel];
        const double d = decoded[2 * (i + delay) + channel];
        signal += r * r;
        noise += (r - d) * (r - d);
    }
    return noise == 0.0 ? 200.0 : 10.0 * std::log10(signal / noise);
}

TEST(AudioLayer2Decode, SinesComeBackAtSixtyDecibels) {
    constexpr size_t kFrames = 40;
    const std::vector<int16_t> pcm = StereoSines(44100, 1000.0, 1700.0, 16000.0, kFrames * 1152);
    RecordingMux mux;
    EncoderPtr encoder = MakeStartedEncoder(mux, 44100);
    ASSERT_TRUE(encoder);
    encoder->State().coder.smrFunction = FavourLowSubbands;
    ASSERT_TRUE(PushAll(*encoder, pcm, 3528));
    encoder->Finish();
    const std::vector<uint8_t> bytes = TakeCodedBytes(*encoder);
    ASSERT_EQ(mux.units.size(), kFrames);

    testsupport::TempDir dir;
    const std::string path = dir.writeFile("sines.mp2", std::string(bytes.begin(), bytes.end()));
    const auto decoded = testsupport::DecodeAudioStrictToS16(path, "mp3", dir.path());
    ASSERT_TRUE(decoded.started);
    ASSERT_EQ(decoded.exitCode, 0) << decoded.errors;
    EXPECT_EQ(decoded.errors, "");
    ASSERT_EQ(decoded.pcm.size(), kFrames * 1152 * 2);

    // The filter banks delay the signal; take the delay that fits best.
    size_t bestDelay = 0;
    double best = -1e9;
    for (size_t delay = 0; delay < 1152; ++delay) {
        const double snr = SnrDb(pcm, decoded.pcm, 0, delay, 1152, 1152 + 4096);
        if (snr > best) {
            best = snr;
            bestDelay = delay;
        }
    }
    const size_t first = 2 * 1152;
    const size_t last = (kFrames - 2) * 1152;
    EXPECT_GE(SnrDb(pcm, decoded.pcm, 0, bestDelay, first, last), 60.0) << "delay " << bestDelay;
    EXPECT_GE(SnrDb(pcm, decoded.pcm, 1, bestDelay, first, last), 60.0) << "delay " << bestDelay;
}

} // namespace
} // namespace tarvik::test

// Shared pieces of the audio encoder tests.
#include "tests/encoder/audio/audio_rig.h"

#include <cmath>

namespace tarvik::test {

// Pairs the unit with the ticks of the latest SecondsToClock call, so the time stamp must be made
// before its unit is added; with no call yet, 0.0 is recorded.
bool RecordingMux::AddAudioUnit(const MuxAudioUnit& unit) {
    units.push_back({unit.length, unit.type, lastTicks_});
    return true;
}

void RecordingMux::SecondsToClock(double ticks, MuxClock& out) {
    lastTicks_ = ticks;
    out = MuxClock{};
    // The cast drops the fraction: 750 ticks give base 2.
    out.base = static_cast<uint32_t>(ticks / 300.0);
}

EncoderPtr MakeStartedEncoder(RecordingMux& mux, int32_t sampleRate, int32_t bitRateIndex,
                              double frameRate) {
    EncoderPtr encoder(MakeComponent<AudioLayer2Encoder>());
    if (!encoder) {
        return nullptr;
    }
    // The encoder is handed the address of the caller's mux, so the mux must outlive it.
    encoder->SetMux(&mux);
    encoder->SetSampleRate(sampleRate);
    encoder->SetBitRate(bitRateIndex, frameRate);
    if (!encoder->Start()) {
        return nullptr;
    }
    return encoder;
}

std::vector<int16_t> StereoSines(int32_t sampleRate, double leftHz, double rightHz,
                                 double amplitude, std::size_t frames) {
    std::vector<int16_t> pcm(frames * 2);
    const double twoPi = 2.0 * std::acos(-1.0);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        pcm[2 * i] = static_cast<int16_t>(std::lround(amplitude * std::sin(twoPi * leftHz * t)));
        pcm[2 * i + 1] =
            static_cast<int16_t>(std::lround(amplitude * std::sin(twoPi * rightHz * t)));
    }
    return pcm;
}

std::vector<int16_t> StereoNoise(uint32_t seed, std::size_t frames, int32_t amplitude) {
    std::vector<int16_t> pcm(frames * 2);
    uint32_t x = seed;
    for (int16_t& v : pcm) {
        x = x * 1664525u + 1013904223u;
        // The high 16 bits are folded into 2 * amplitude + 1 values centred on zero: amplitude
        // 12000 gives 0 to 24000, shifted to -12000 to 12000.
        v = static_cast<int16_t>(static_cast<int32_t>(x >> 16) % (2 * amplitude + 1) - amplitude);
    }
    return pcm;
}

bool PushAll(AudioLayer2Encoder& encoder, const std::vector<int16_t>& values,
             std::size_t blockValues) {
    bool running = true;
    // Counts single values, not stereo frames, and blockValues must be above zero or the loop
    // never advances. The last block may be short: 48385 values in blocks of 3528 make 13 full
    // blocks and one of 2521.
    for (std::size_t at = 0; at < values.size(); at += blockValues) {
        const std::size_t n = std::min(blockValues, values.size() - at);
        AudioBlockDesc block{values.data() + at, static_cast<int32_t>(n)};
        if (!encoder.PushSamples(block, running) || !running) {
            return false;
        }
    }
    return true;
}

std::vector<uint8_t> TakeCodedBytes(AudioLayer2Encoder& encoder) {
    std::vector<uint8_t> out;
    uint8_t chunk[65536];
    for (;;) {
        const int32_t n = encoder.ReadCodedBytes(chunk, sizeof chunk);
        // A negative result ends the loop just as zero does, so the bytes read before it are still
        // returned.
        if (n <= 0) {
            break;
        }
        out.insert(out.end(), chunk, chunk + n);
    }
    return out;
}

} // namespace tarvik::test

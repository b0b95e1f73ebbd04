// Decodes a source's audio into interleaved stereo signed 16-bit samples at a chosen rate:
// mono is copied to both channels, more channels are mixed down.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "outside/ffmpeg_util.h"

namespace outside {

class AudioReader {
  public:
    // Opens path's best decodable audio stream; null when there is none.
    static std::unique_ptr<AudioReader> open(const std::string& path);
    // A source without sound: spent from the start, with no rate of its own (sourceRate 0).
    static std::unique_ptr<AudioReader> silence();
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    int32_t sourceRate() const { return sourceRate_; }
    // Fixes the output rate; called once, before the first take.
    void setOutputRate(int32_t hz) { outRate_ = hz; }

    // Copies up to frames stereo sample frames (2 values each) into out and returns how many
    // it copied; fewer only once the source is spent.
    size_t take(int16_t* out, size_t frames);
    // Whether every sample has been taken.
    bool spent();

  private:
    AudioReader() = default;
    bool refill(); // decodes and converts more; false once nothing more will come
    bool convert(const AVFrame* frame);
    bool makeResampler(const AVFrame* frame);
    void drainResampler();

    ProbedStream source_;
    CodecPtr decoder_;
    PacketPtr packet_;
    FramePtr frame_;
    ResamplerPtr resampler_;
    AVChannelLayout inLayout_{};
    int inRate_ = 0, inFormat_ = -1;
    int32_t sourceRate_ = 0, outRate_ = 0;
    bool flushed_ = false, ended_ = false, drained_ = false;
    std::vector<int16_t> queue_; // converted samples not yet taken, from queueHead_
    size_t queueHead_ = 0;
};

} // namespace outside

// Decodes a source's video into 24-bit bottom-up frames at a caller's frame rate: output frame
// k is the source frame on show at k / fps, until the end of the source's last frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "outside/ffmpeg_util.h"

namespace outside {

class VideoReader {
  public:
    enum class OpenResult { ok, unreadable, tooLarge };
    // Opens path's video stream as probeStream picks it; the size is fixed here, so every frame
    // has the same bytes even when the stream changes size later (it is scaled to this size).
    // The decoder runs frame threads where the codec has them, else slice threads, and the
    // scaler slices; threads 1 keeps both on the calling thread. The frames are the same.
    static std::unique_ptr<VideoReader> open(const std::string& path, int threads,
                                             OpenResult& result);
    ~VideoReader();

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    // 0.0 when the source does not say.
    double sourceFrameRate() const { return sourceFps_; }
    // Header plus padded rows.
    int32_t frameBytes() const { return frameBytes_; }

    // Whether output frame k exists at fps; decodes ahead as far as it needs to.
    bool hasFrame(int64_t k, double fps);
    // Writes output frame k (header, bottom-up B,G,R rows, zero padding) into out, which holds
    // frameBytes(); false when the frame does not exist or cannot be converted.
    bool readFrame(int64_t k, double fps, uint8_t* out);

  private:
    VideoReader() = default;
    struct Timed {
        FramePtr frame;
        double start = 0.0;    // seconds from the first frame
        double duration = 0.0; // seconds on show when nothing follows
    };
    bool decodeNext(Timed& into);
    void advanceTo(double t);
    bool convert(const AVFrame* frame, uint8_t* out);

    ProbedStream source_;
    CodecPtr decoder_;
    PacketPtr packet_;
    int32_t width_ = 0, height_ = 0, frameBytes_ = 0;
    double sourceFps_ = 0.0;
    double timeBase_ = 0.0;
    bool flushed_ = false; // the decoder has been told the input ended
    bool ended_ = false;   // and has given its last frame
    bool started_ = false;
    double origin_ = 0.0;
    double nextStart_ = 0.0; // where a frame without a time stamp starts
    Timed current_, next_;
    bool haveCurrent_ = false, haveNext_ = false;

    int threads_ = 1;
    ScalerPtr scaler_;
    int scalerSpace_ = -1, scalerRange_ = -1;
    AVPixelFormat scalerFormat_ = AV_PIX_FMT_NONE;
    int scalerW_ = 0, scalerH_ = 0;
    FramePtr topDown_; // the scaler's output: packed B,G,R rows, top row first
};

} // namespace outside

// Shared FFmpeg ground of the outside media classes: owning handles, the quiet log, the
// source probe that MediaInfo and MediaData agree on, and the bitmap sizes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace outside {

struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct OutputFormatFreer {
    void operator()(AVFormatContext* c) const { avformat_free_context(c); }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScalerFreer {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct ResamplerFreer {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using OutputFormatPtr = std::unique_ptr<AVFormatContext, OutputFormatFreer>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFreer>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerFreer>;

// FFmpeg's log goes nowhere: the library's callers have their own logs and stderr belongs to
// the program. Safe to call from any thread, any number of times.
void silenceFfmpegLog();

// An opened source file with the stream of one kind that reading uses: the best stream of
// that kind that has a decoder.
struct ProbedStream {
    FormatPtr format;
    int index = -1;
    const AVCodec* decoder = nullptr;
    AVStream* stream() const { return format->streams[index]; }
};

// Opens path and picks its best stream of type with a decoder; nullopt when the file cannot be
// opened or has no such stream.
std::optional<ProbedStream> probeStream(const std::string& path, AVMediaType type);

// Whether path is a file FFmpeg reads that holds no stream of type at all (as opposed to one it
// cannot decode).
bool hasNoStreamOf(const std::string& path, AVMediaType type);

// The stream's own frame rate, 0.0 when unknown.
double streamFrameRate(AVFormatContext* format, AVStream* stream);
// Frames at the stream's own rate: its frame count when the container gives one, else its
// duration (or the file's) times the rate, rounded; when neither is known, its packets counted
// by reading the file to its end (so the format context is spent afterwards).
int64_t streamFrameCount(AVFormatContext* format, AVStream* stream, double fps);

// Bytes of one bottom-up 24-bit row padded to 4 bytes, and of a whole frame with its 40-byte
// header; nullopt when the frame's bytes do not fit an int.
constexpr int64_t dibRowBytes(int64_t width) {
    return (3 * width + 3) & ~int64_t{3};
}
std::optional<int32_t> dibFrameBytes(int64_t width, int64_t height);
inline constexpr int32_t kDibHeaderBytes = 40;

// Writes the 40-byte bitmap information header of a 24-bit bottom-up frame.
void writeDibHeader(uint8_t* out, int32_t width, int32_t height);

// How the media classes use the processor, read from the environment when a source or an
// output is opened. ZOLVANE_MEDIA_THREADS sets the threads of FFmpeg's decoders and scalers (by
// default the online processors, at most 16; scalers take at most 4 of them); 1 runs everything
// on the calling thread, read-ahead included. ZOLVANE_MEDIA_READAHEAD=0 turns read-ahead alone off.
// Neither changes a result.
struct MediaThreading {
    int threads = 1;
    bool readAhead = false;
};
MediaThreading mediaThreading();

// A packed frame of format (one plane) whose rows lie stride bytes apart in one reference-counted
// buffer, with slack bytes after the last row; null when memory runs out.
FramePtr makePackedFrame(AVPixelFormat format, int width, int height, int stride, int slack);

// A scaler from one frame geometry and format to another with flags, running on threads (at
// most 4) slices of the picture at once (the slices are cut by output rows, so the pixels do
// not depend on the count). Null when FFmpeg refuses the conversion.
ScalerPtr makeScaler(int srcW, int srcH, AVPixelFormat srcFormat, int dstW, int dstH,
                     AVPixelFormat dstFormat, int flags, int threads);

} // namespace outside

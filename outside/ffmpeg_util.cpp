// FFmpeg ground shared by the outside media classes.
#include "outside/ffmpeg_util.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace outside {

// Gives the media classes common ground for probing sources, measuring bitmap frames, choosing
// thread counts and building frames and scalers. Both probing functions quiet the log before
// opening a file and hand the context to an owning pointer at once, so early returns release it.
// The sizes and headers rest on dibRowBytes, so they agree on row padding. Apart from the
// once-only log setting, the functions here share no state.
void silenceFfmpegLog() {
    // A level, not a callback: a callback would dangle in a libavutil that outlives this
    // module when someone else in the process keeps FFmpeg loaded.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

std::optional<ProbedStream> probeStream(const std::string& path, AVMediaType type) {
    silenceFfmpegLog();
    AVFormatContext* raw = nullptr;
    // On failure FFmpeg frees the context and nulls the pointer, so there is nothing to release.
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
        return std::nullopt;
    ProbedStream probed;
    probed.format.reset(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0)
        return std::nullopt;
    const AVCodec* decoder = nullptr;
    // Because a decoder is asked for, streams without one are passed over. The two -1 values mean
    // no wanted stream and no related one.
    const int index = av_find_best_stream(raw, type, -1, -1, &decoder, 0);
    if (index < 0 || !decoder)
        return std::nullopt;
    probed.index = index;
    probed.decoder = decoder;
    return probed;
}

bool hasNoStreamOf(const std::string& path, AVMediaType type) {
    silenceFfmpegLog();
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
        return false;
    FormatPtr format(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0)
        return false;
    // Compares only the stream's kind, so a stream with no decoder still counts as present. A file
    // that cannot be read gave false above, so true means the absence was established.
    for (unsigned i = 0; i < raw->nb_streams; ++i)
        if (raw->streams[i]->codecpar->codec_type == type)
            return false;
    return true;
}

double streamFrameRate(AVFormatContext* format, AVStream* stream) {
    const AVRational rate = av_guess_frame_rate(format, stream, nullptr);
    // An unknown rate comes back as 0/1; returning 0.0 keeps it away from callers' arithmetic.
    if (rate.num <= 0 || rate.den <= 0)
        return 0.0;
    return av_q2d(rate);
}

int64_t streamFrameCount(AVFormatContext* format, AVStream* stream, double fps) {
    if (stream->nb_frames > 0)
        return stream->nb_frames;
    double seconds = 0.0;
    // Ticks times the time base give seconds: 450000 ticks of 1/90000 s are 5 s, or 125 frames at
    // 25 fps.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    else if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        seconds = static_cast<double>(format->duration) / AV_TIME_BASE;
    if (seconds > 0.0 && fps > 0.0)
        return std::llround(seconds * fps);
    // A raw stream says neither: its packets are counted, one picture each, without decoding.
    AVPacket* packet = av_packet_alloc();
    if (!packet)
        return 0;
    int64_t count = 0;
    while (av_read_frame(format, packet) >= 0) {
        // The file's other streams pass through the same loop and must not be counted.
        if (packet->stream_index == stream->index)
            ++count;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return count;
}

std::optional<int32_t> dibFrameBytes(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0 || width > INT_MAX || height > INT_MAX)
        return std::nullopt;
    const int64_t row = dibRowBytes(width);
    // Dividing instead of multiplying avoids overflow. For 30000 x 30000 the row is 90000 bytes,
    // above the limit of 71582, so the result is nullopt; 640 x 480 gives 40 + 1920 * 480 =
    // 921640.
    if (row > (INT_MAX - kDibHeaderBytes) / height)
        return std::nullopt;
    return static_cast<int32_t>(kDibHeaderBytes + row * height);
}

void writeDibHeader(uint8_t* out, int32_t width, int32_t height) {
    // memcpy lets out have any alignment; values are stored in the machine's byte order.
    auto put32 = [&](int at, uint32_t v) { std::memcpy(out + at, &v, 4); };
    auto put16 = [&](int at, uint16_t v) { std::memcpy(out + at, &v, 2); };
    // Fields not set below stay zero, among them the compression field, where zero means plain
    // RGB.
    std::memset(out, 0, kDibHeaderBytes);
    put32(0, kDibHeaderBytes);                                     // biSize
    put32(4, static_cast<uint32_t>(width));                        // biWidth
    put32(8, static_cast<uint32_t>(height));                       // biHeight: positive, bottom-up
    put16(12, 1);                                                  // biPlanes
    put16(14, 24);                                                 // biBitCount
    put32(20, static_cast<uint32_t>(dibRowBytes(width) * height)); // biSizeImage
}

MediaThreading mediaThreading() {
    constexpr long kMaxThreads = 16;
    MediaThreading t;
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    // Clamped to 1..16: an error value of -1 gives 1, and 64 processors give 16.
    t.threads = static_cast<int>(online < 1 ? 1 : online > kMaxThreads ? kMaxThreads : online);
    if (const char* text = std::getenv("ZOLVANE_MEDIA_THREADS"); text && *text) {
        char* end = nullptr;
        const long n = std::strtol(text, &end, 10);
        // The whole text must be a number in range; "8x", "0" or "17" leave the default in place.
        if (*end == '\0' && n >= 1 && n <= kMaxThreads)
            t.threads = static_cast<int>(n);
    }
    const char* ahead = std::getenv("ZOLVANE_MEDIA_READAHEAD");
    // Only the exact text "0" turns read-ahead off, and a single thread rules it out whatever the
    // variable says.
    t.readAhead = t.threads > 1 && !(ahead && std::strcmp(ahead, "0") == 0);
    return t;
}

FramePtr makePackedFrame(AVPixelFormat format, int width, int height, int stride, int slack) {
    FramePtr f(av_frame_alloc());
    if (!f)
        return nullptr;
    // The frame owns this buffer through buf[0], so freeing the frame drops the reference. The
    // bytes are not initialised.
    f->buf[0] = av_buffer_alloc(static_cast<size_t>(stride) * static_cast<size_t>(height) +
                                static_cast<size_t>(slack));
    if (!f->buf[0])
        return nullptr;
    f->data[0] = f->buf[0]->data;
    f->linesize[0] = stride;
    f->format = format;
    f->width = width;
    f->height = height;
    return f;
}

ScalerPtr makeScaler(int srcW, int srcH, AVPixelFormat srcFormat, int dstW, int dstH,
                     AVPixelFormat dstFormat, int flags, int threads) {
    // A frame's conversion takes a few milliseconds: past a few slices the hand-over to more
    // threads costs more than it gains, the more so on a busy machine.
    constexpr int kMaxScalerThreads = 4;
    // Caps the request, so 16 becomes 4, while 1 stays 1 and keeps the work on one thread.
    threads = threads < kMaxScalerThreads ? threads : kMaxScalerThreads;
    ScalerPtr s(sws_alloc_context());
    if (!s)
        return nullptr;
    SwsContext* c = s.get();
    // These options must be set before the context is initialised; if one is refused, s frees the
    // context on return.
    if (av_opt_set_int(c, "srcw", srcW, 0) < 0 || av_opt_set_int(c, "srch", srcH, 0) < 0 ||
        av_opt_set_int(c, "src_format", srcFormat, 0) < 0 ||
        av_opt_set_int(c, "dstw", dstW, 0) < 0 || av_opt_set_int(c, "dsth", dstH, 0) < 0 ||
        av_opt_set_int(c, "dst_format", dstFormat, 0) < 0 ||
        av_opt_set_int(c, "sws_flags", flags, 0) < 0 ||
        av_opt_set_int(c, "threads", threads, 0) < 0)
        return nullptr;
    if (sws_init_context(c, nullptr, nullptr) < 0)
        return nullptr;
    return s;
}

} // namespace outside

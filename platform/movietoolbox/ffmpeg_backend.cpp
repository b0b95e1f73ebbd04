// Real movies on FFmpeg: the container is read through the toolbox's import slots, pictures
// are decoded in presentation order, and sound is decoded and converted to the export format.
#include "platform/movietoolbox/toolbox_internal.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::mtb {
namespace {

constexpr int kIoBufferBytes = 64 * 1024;
// Without a movie header the toolbox counts time in 1/600 s, which divides every common
// frame rate (24, 25, 30 and their NTSC variants at 1001 are close enough for drawing).
constexpr TimeScale kDefaultScale = 600;
// A sound export of a later start begins decoding this long before it, so a decoder that
// needs a few packets to settle after a seek is settled when the wanted sound comes.
constexpr double kSoundPreRollSeconds = 0.5;

int readPacket(void* opaque, uint8_t* buf, int size) {
    DWORD got = 0;
    if (!fileRead(static_cast<HANDLE>(opaque), buf, DWORD(size), &got))
        return AVERROR(EIO);
    return got == 0 ? AVERROR_EOF : int(got);
}

int64_t seekPacket(void* opaque, int64_t offset, int whence) {
    auto file = static_cast<HANDLE>(opaque);
    if (whence & AVSEEK_SIZE) {
        const int64_t here = fileSeek(file, 0, FILE_CURRENT);
        const int64_t end = fileSeek(file, 0, FILE_END);
        if (here < 0 || fileSeek(file, here, FILE_BEGIN) != here)
            return AVERROR(EIO);
        return end < 0 ? AVERROR(EIO) : end;
    }
    whence &= ~AVSEEK_FORCE;
    const DWORD method = whence == SEEK_SET   ? FILE_BEGIN
                         : whence == SEEK_CUR ? FILE_CURRENT
                         : whence == SEEK_END ? FILE_END
                                              : DWORD(-1);
    if (method == DWORD(-1))
        return AVERROR(EINVAL);
    const int64_t pos = fileSeek(file, offset, method);
    return pos < 0 ? AVERROR(EIO) : pos;
}

// A container opened on its own handle.
class Demuxer {
  public:
    static std::unique_ptr<Demuxer> open(const std::string& path) {
        auto d = std::unique_ptr<Demuxer>(new Demuxer);
        d->file_ = fileCreate(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        if (d->file_ == INVALID_HANDLE_VALUE)
            return nullptr;
        auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
        if (!buffer)
            return nullptr;
        d->io_ = avio_alloc_context(buffer, kIoBufferBytes, 0, d->file_, readPacket, nullptr,
                                    seekPacket);
        if (!d->io_) {
            av_free(buffer);
            return nullptr;
        }
        d->fmt = avformat_alloc_context();
        if (!d->fmt)
            return nullptr;
        d->fmt->pb = d->io_;
        d->fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (avformat_open_input(&d->fmt, path.c_str(), nullptr, nullptr) < 0) {
            d->fmt = nullptr; // freed by the failed open
            return nullptr;
        }
        if (avformat_find_stream_info(d->fmt, nullptr) < 0)
            return nullptr;
        return d;
    }

    ~Demuxer() {
        avformat_close_input(&fmt);
        if (io_) {
            av_freep(&io_->buffer);
            avio_context_free(&io_);
        }
        if (file_ != INVALID_HANDLE_VALUE)
            fileClose(file_);
    }

    AVFormatContext* fmt = nullptr;

  private:
    Demuxer() = default;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    AVIOContext* io_ = nullptr;
};

AVCodecContext* openDecoder(AVStream* st) {
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec)
        return nullptr;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx)
        return nullptr;
    if (avcodec_parameters_to_context(ctx, st->codecpar) < 0) {
        avcodec_free_context(&ctx);
        return nullptr;
    }
    ctx->pkt_timebase = st->time_base;
    ctx->thread_count = 0; // as many as useful
    if (avcodec_open2(ctx, codec, nullptr) < 0)
        avcodec_free_context(&ctx);
    return ctx;
}

// Packets of one stream into a decoder, frames out, in presentation order.
class StreamDecoder {
  public:
    StreamDecoder(std::unique_ptr<Demuxer> demuxer, int index)
        : demuxer_(std::move(demuxer)), index_(index), st_(demuxer_->fmt->streams[index]),
          dec_(openDecoder(st_)), pkt_(av_packet_alloc()) {}
    ~StreamDecoder() {
        av_packet_free(&pkt_);
        avcodec_free_context(&dec_);
    }
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    bool ok() const { return dec_ && pkt_; }
    AVStream* stream() const { return st_; }
    AVCodecContext* codec() const { return dec_; }

    // The next frame, or false at the end.
    bool next(AVFrame* f) {
        for (;;) {
            const int r = avcodec_receive_frame(dec_, f);
            if (r == 0)
                return true;
            if (r == AVERROR_EOF)
                return false;
            // EAGAIN, or a damaged frame the decoder dropped: feed it more.
            if (demuxDone_)
                return false;
            if (av_read_frame(demuxer_->fmt, pkt_) < 0) {
                demuxDone_ = true;
                avcodec_send_packet(dec_, nullptr);
                continue;
            }
            if (pkt_->stream_index == index_)
                avcodec_send_packet(dec_, pkt_); // a packet the decoder refuses is skipped
            av_packet_unref(pkt_);
        }
    }

    void seek(int64_t ts) {
        av_seek_frame(demuxer_->fmt, index_, ts, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(dec_);
        demuxDone_ = false;
    }

  private:
    std::unique_ptr<Demuxer> demuxer_;
    int index_;
    AVStream* st_;
    AVCodecContext* dec_;
    AVPacket* pkt_;
    bool demuxDone_ = false;
};

int64_t frameTs(const AVFrame* f) {
    if (f->best_effort_timestamp != AV_NOPTS_VALUE)
        return f->best_effort_timestamp;
    return f->pts != AV_NOPTS_VALUE ? f->pts : 0;
}

// Keeps the frame shown at the last drawn time and the one after it, so that increasing
// times only decode forward.
class Pictures {
  public:
    Pictures(std::unique_ptr<Demuxer> demuxer, int index, TimeScale scale)
        : dec_(std::move(demuxer), index), scale_(scale), cur_(av_frame_alloc()),
          next_(av_frame_alloc()) {
        if (ok()) {
            haveCur_ = dec_.next(cur_);
            haveNext_ = haveCur_ && dec_.next(next_);
            firstTs_ = haveCur_ ? frameTs(cur_) : 0;
        }
    }
    ~Pictures() {
        sws_freeContext(sws_);
        av_frame_free(&cur_);
        av_frame_free(&next_);
    }

    bool ok() const { return dec_.ok() && cur_ && next_; }

    void draw(TimeValue t, uint8_t* argb, int w, int h) {
        if (!ok())
            return;
        if (!haveCur_ || (after(cur_, t) && frameTs(cur_) != firstTs_)) {
            dec_.seek(av_rescale_q(t, AVRational{1, scale_}, dec_.stream()->time_base));
            haveCur_ = dec_.next(cur_);
            haveNext_ = haveCur_ && dec_.next(next_);
            ++generation_;
        }
        while (haveNext_ && !after(next_, t)) {
            std::swap(cur_, next_);
            haveNext_ = dec_.next(next_);
            ++generation_;
        }
        if (!haveCur_)
            return;
        if (drawnGeneration_ == generation_ && drawnInto_ == argb)
            return;
        convert(cur_, argb, w, h);
        drawnGeneration_ = generation_;
        drawnInto_ = argb;
    }

  private:
    // Whether the frame starts after movie time t.
    bool after(const AVFrame* f, TimeValue t) const {
        return av_compare_ts(frameTs(f), dec_.stream()->time_base, t, AVRational{1, scale_}) > 0;
    }

    void convert(const AVFrame* f, uint8_t* argb, int w, int h) {
        sws_ = sws_getCachedContext(sws_, f->width, f->height, AVPixelFormat(f->format), w, h,
                                    AV_PIX_FMT_ARGB, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!sws_)
            return;
        uint8_t* dst[4] = {argb, nullptr, nullptr, nullptr};
        int dstStride[4] = {w * 4, 0, 0, 0};
        sws_scale(sws_, f->data, f->linesize, 0, f->height, dst, dstStride);
    }

    StreamDecoder dec_;
    TimeScale scale_;
    AVFrame* cur_;
    AVFrame* next_;
    bool haveCur_ = false;
    bool haveNext_ = false;
    int64_t firstTs_ = 0;
    uint64_t generation_ = 1;
    uint64_t drawnGeneration_ = 0;
    const uint8_t* drawnInto_ = nullptr;
    SwsContext* sws_ = nullptr;
};

// Sound from a start frame at the output rate, positioned by the first decoded frame's time
// and counted continuously after it; silence fills a late start.
class Sound : public PcmSource {
  public:
    Sound(std::unique_ptr<Demuxer> demuxer, int index, int rate, int channels, int64_t start)
        : dec_(std::move(demuxer), index), rate_(rate), channels_(channels),
          // A mono source becomes stereo as L = R, not through the mixer's attenuation.
          convertChannels_(channels == 2 && index >= 0 && dec_.codec() &&
                                   dec_.codec()->ch_layout.nb_channels == 1
                               ? 1
                               : channels),
          start_(start), frame_(av_frame_alloc()) {}

    ~Sound() override {
        swr_free(&swr_);
        av_frame_free(&frame_);
    }

    bool init() {
        if (!dec_.ok() || !frame_)
            return false;
        AVCodecContext* c = dec_.codec();
        AVChannelLayout in{}, out{};
        if (c->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&in, c->ch_layout.nb_channels);
        else if (av_channel_layout_copy(&in, &c->ch_layout) < 0)
            return false;
        av_channel_layout_default(&out, convertChannels_);
        const int r = swr_alloc_set_opts2(&swr_, &out, AV_SAMPLE_FMT_S16, rate_, &in, c->sample_fmt,
                                          c->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
        if (r < 0 || swr_init(swr_) < 0)
            return false;
        if (start_ > 0) {
            const double seconds = std::max(0.0, double(start_) / rate_ - kSoundPreRollSeconds);
            dec_.seek(int64_t(seconds / av_q2d(dec_.stream()->time_base)));
        }
        return true;
    }

    uint32_t read(int16_t* out, uint32_t frames) override {
        uint32_t produced = 0;
        while (produced < frames) {
            if (silence_ > 0) {
                const auto n = uint32_t(std::min<int64_t>(silence_, frames - produced));
                std::memset(out + size_t(produced) * channels_, 0,
                            size_t(n) * channels_ * sizeof(int16_t));
                produced += n;
                silence_ -= n;
                continue;
            }
            const size_t avail = (fifo_.size() - fifoPos_) / convertChannels_;
            if (avail == 0) {
                if (!refill())
                    break;
                continue;
            }
            const auto n = uint32_t(std::min<size_t>(avail, frames - produced));
            int16_t* dst = out + size_t(produced) * channels_;
            const int16_t* src = fifo_.data() + fifoPos_;
            if (convertChannels_ == channels_) {
                std::memcpy(dst, src, size_t(n) * channels_ * sizeof(int16_t));
            } else {
                for (uint32_t i = 0; i < n; ++i)
                    dst[2 * i] = dst[2 * i + 1] = src[i];
            }
            fifoPos_ += size_t(n) * convertChannels_;
            produced += n;
        }
        return produced;
    }

  private:
    bool refill() {
        fifo_.clear();
        fifoPos_ = 0;
        while (fifo_.empty() && silence_ == 0) {
            if (flushed_)
                return false;
            const bool got = dec_.next(frame_);
            const uint8_t** in = got ? const_cast<const uint8_t**>(frame_->extended_data) : nullptr;
            const int inCount = got ? frame_->nb_samples : 0;
            if (!got)
                flushed_ = true;
            const int room = swr_get_out_samples(swr_, inCount);
            if (room < 0)
                return false;
            buffer_.resize(size_t(room) * convertChannels_);
            uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(buffer_.data())};
            const int n = swr_convert(swr_, outPlanes, room, in, inCount);
            if (got && !positioned_) {
                positioned_ = true;
                const int64_t ts = frame_->pts != AV_NOPTS_VALUE ? frame_->pts : frameTs(frame_);
                const int64_t first =
                    av_rescale_q(ts, dec_.stream()->time_base, AVRational{1, rate_});
                if (first > start_)
                    silence_ = first - start_;
                else
                    skip_ = start_ - first;
            }
            if (n <= 0)
                continue;
            size_t take = size_t(n);
            size_t from = 0;
            if (skip_ > 0) {
                from = size_t(std::min<int64_t>(skip_, n));
                skip_ -= int64_t(from);
                take -= from;
            }
            fifo_.assign(buffer_.begin() + ptrdiff_t(from * convertChannels_),
                         buffer_.begin() + ptrdiff_t((from + take) * convertChannels_));
            if (silence_ > 0) {
                // The late start's silence goes first; keep what was decoded for after it.
                return true;
            }
        }
        return true;
    }

    StreamDecoder dec_;
    int rate_;
    int channels_;
    int convertChannels_;
    int64_t start_;
    AVFrame* frame_;
    SwrContext* swr_ = nullptr;
    bool positioned_ = false;
    bool flushed_ = false;
    int64_t silence_ = 0;
    int64_t skip_ = 0;
    std::vector<int16_t> buffer_;
    std::vector<int16_t> fifo_;
    size_t fifoPos_ = 0;
};

int32_t saturate32(double v) {
    if (!(v > 0))
        return 0;
    return v >= 2147483647.0 ? 0x7FFFFFFF : int32_t(v);
}

class FfmpegMovie : public MovieSource {
  public:
    explicit FfmpegMovie(std::string path) : path_(std::move(path)) {}

    bool open(HANDLE file) {
        auto demuxer = Demuxer::open(path_);
        if (!demuxer)
            return false;
        AVFormatContext* fmt = demuxer->fmt;
        videoIndex_ = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        soundIndex_ = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (videoIndex_ < 0 && soundIndex_ < 0)
            return false;
        if (videoIndex_ >= 0) {
            const AVCodecParameters* p = fmt->streams[videoIndex_]->codecpar;
            width = std::clamp(p->width, 0, 0x7FFF);
            height = std::clamp(p->height, 0, 0x7FFF);
            if (width == 0 || height == 0)
                width = height = 0;
        }
        if (soundIndex_ >= 0) {
            const AVCodecParameters* p = fmt->streams[soundIndex_]->codecpar;
            soundRate = p->sample_rate;
            soundChannels = p->ch_layout.nb_channels;
            if (soundRate <= 0 || soundChannels <= 0) {
                soundIndex_ = -1;
                soundRate = soundChannels = 0;
            }
        }
        if (!readMovieHeader(file, &timeScale, &duration)) {
            timeScale = kDefaultScale;
            const double seconds =
                fmt->duration == AV_NOPTS_VALUE ? 0.0 : double(fmt->duration) / AV_TIME_BASE;
            duration = saturate32(std::round(seconds * kDefaultScale));
        }
        probe_ = std::move(demuxer); // becomes the drawing demuxer
        return true;
    }

    void draw(TimeValue t, uint8_t* argb, int w, int h) override {
        if (videoIndex_ < 0)
            return;
        if (!pictures_) {
            auto demuxer = probe_ ? std::move(probe_) : Demuxer::open(path_);
            if (!demuxer)
                return;
            pictures_ = std::make_unique<Pictures>(std::move(demuxer), videoIndex_, timeScale);
        }
        pictures_->draw(t, argb, w, h);
    }

    std::unique_ptr<PcmSource> openSound(int rate, int channels, int64_t startFrame,
                                         OSErr* err) override {
        if (soundIndex_ < 0) {
            *err = soundSupportNotAvailableErr;
            return nullptr;
        }
        auto demuxer = Demuxer::open(path_);
        if (!demuxer) {
            *err = ioErr;
            return nullptr;
        }
        auto sound =
            std::make_unique<Sound>(std::move(demuxer), soundIndex_, rate, channels, startFrame);
        if (!sound->init()) {
            *err = invalidMovie;
            return nullptr;
        }
        return sound;
    }

  private:
    std::string path_;
    int videoIndex_ = -1;
    int soundIndex_ = -1;
    std::unique_ptr<Demuxer> probe_;
    std::unique_ptr<Pictures> pictures_;
};

} // namespace

std::unique_ptr<MovieSource> openFfmpegMovie(const std::string& path, HANDLE file, OSErr* err) {
    auto movie = std::make_unique<FfmpegMovie>(path);
    if (!movie->open(file)) {
        *err = noMovieFound;
        return nullptr;
    }
    return movie;
}

} // namespace platform::mtb

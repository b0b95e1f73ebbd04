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
#include <dlfcn.h>
#include <limits>
#include <optional>

namespace platform::mtb {
namespace {

// Keeps the loaded library that holds address loaded for the rest of the process.
void pinLibraryOf(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname)
        return;
    if (void* lib = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE))
        dlclose(lib); // the no-delete mark stays
}

// FFmpeg's libraries, and libraries they load (crypto, fingerprinting), set up process-wide
// state when they are loaded that they never free. Unloaded with the toolbox, they would leave
// that state behind at every unload and set it up anew at the next load; pinned at the first
// load, they set it up once.
const bool ffmpegPinned = [] {
    pinLibraryOf(reinterpret_cast<const void*>(&avformat_open_input));
    pinLibraryOf(reinterpret_cast<const void*>(&avcodec_open2));
    pinLibraryOf(reinterpret_cast<const void*>(&av_frame_alloc));
    pinLibraryOf(reinterpret_cast<const void*>(&sws_scale));
    pinLibraryOf(reinterpret_cast<const void*>(&swr_convert));
    return true;
}();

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
            if (pkt_->stream_index == index_) {
                if (pkt_->dts != AV_NOPTS_VALUE)
                    fedDts_ = pkt_->dts;
                avcodec_send_packet(dec_, pkt_); // a packet the decoder refuses is skipped
            }
            av_packet_unref(pkt_);
        }
    }

    // To the key frame at or before ts (stream units), with the decoder emptied.
    void seek(int64_t ts) {
        av_seek_frame(demuxer_->fmt, index_, ts, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(dec_);
        demuxDone_ = false;
        fedDts_ = std::numeric_limits<int64_t>::min();
    }

    // The decode time of the last packet fed to the decoder since the last seek.
    int64_t fedDts() const { return fedDts_; }

  private:
    std::unique_ptr<Demuxer> demuxer_;
    int index_;
    AVStream* st_;
    AVCodecContext* dec_;
    AVPacket* pkt_;
    bool demuxDone_ = false;
    int64_t fedDts_ = std::numeric_limits<int64_t>::min();
};

int64_t frameTs(const AVFrame* f) {
    if (f->best_effort_timestamp != AV_NOPTS_VALUE)
        return f->best_effort_timestamp;
    return f->pts != AV_NOPTS_VALUE ? f->pts : 0;
}

// The end of a stream's media in seconds: its duration as the demuxer reads it (from the
// media header, or summed over the fragments), but no later than its sample index reaches (the
// last sample's time plus one sample's length and the pictures held back for reordering),
// which is what the file really holds where a header may promise more. The index counts only
// with sampleTables, where the demuxer built it from the file's sample tables whole (other
// demuxers add to it while they read). 0 when nothing is known. Counted in double, as a
// damaged file's times may lie anywhere in 64 bits.
double streamEndSeconds(AVStream* st, bool sampleTables) {
    const double unit = av_q2d(st->time_base);
    double end = 0;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
        const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        end = (double(start) + double(st->duration)) * unit;
    }
    if (const int entries = avformat_index_get_entries_count(st); sampleTables && entries > 0) {
        const auto first = double(avformat_index_get_entry(st, 0)->timestamp);
        const auto last = double(avformat_index_get_entry(st, entries - 1)->timestamp);
        const double step = entries > 1 ? std::trunc((last - first) / (entries - 1)) : 0;
        const int held = std::max(st->codecpar->video_delay, 0);
        const double indexEnd = (last + step * (1 + held)) * unit;
        end = end > 0 ? std::min(end, indexEnd) : indexEnd;
    }
    return end > 0 ? end : 0.0;
}

// Keeps the frame shown at the last drawn time and the one after it, so that increasing
// times only decode forward; a time far ahead, or behind, starts again from the key frame at
// or before it.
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
    // Whether the stream has a picture at all.
    bool decodedAny() const { return ok() && haveCur_; }

    void draw(TimeValue t, uint8_t* argb, int w, int h) {
        if (!ok())
            return;
        if (!haveCur_ || (after(cur_, t) && frameTs(cur_) != firstTs_) || farAhead(t))
            seekTo(t);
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
    // How far ahead of the decoded pictures a time must lie before a seek is tried: closer
    // times decode forward, which costs less than emptying the decoder.
    static constexpr double kShortDistanceSeconds = 1.0;
    // Tries at finding a key frame shown no later than the time asked for, each from further
    // back; the last starts at the beginning of the stream.
    static constexpr int kSeekTries = 6;

    int64_t toStream(TimeValue t) const {
        return av_rescale_q(t, AVRational{1, scale_}, dec_.stream()->time_base);
    }

    // Whether the key frame at or before t (by the stream's index) comes after every packet
    // the decoder has had, so that starting there skips the pictures in between. Without an
    // index the pictures are decoded forward.
    bool farAhead(TimeValue t) const {
        if (!haveNext_ || after(next_, t))
            return false;
        AVStream* st = dec_.stream();
        const int64_t target = toStream(t);
        const auto shortDistance = int64_t(kShortDistanceSeconds / av_q2d(st->time_base));
        if (target - frameTs(next_) <= shortDistance)
            return false;
        const int key = av_index_search_timestamp(st, target, AVSEEK_FLAG_BACKWARD);
        if (key < 0)
            return false;
        return avformat_index_get_entry(st, key)->timestamp > dec_.fedDts();
    }

    // Starts decoding at the key frame at or before t. A key frame decoded at or before t may
    // still be shown after it (pictures reordered around it): then the key frame before that
    // one is taken, and so on, so the pictures are those a decode from the start gives.
    void seekTo(TimeValue t) {
        AVStream* st = dec_.stream();
        const int64_t second =
            std::max<int64_t>(1, av_rescale_q(1, AVRational{1, 1}, st->time_base));
        int64_t target = toStream(t);
        for (int attempt = 0;; ++attempt) {
            dec_.seek(target);
            haveCur_ = dec_.next(cur_);
            haveNext_ = haveCur_ && dec_.next(next_);
            ++generation_;
            if (!haveCur_ || !after(cur_, t) || frameTs(cur_) == firstTs_ ||
                attempt + 1 == kSeekTries)
                return;
            // Just before the key frame the seek went to, by the index; without one, further
            // back each time; at the last try, the start.
            const int key = av_index_search_timestamp(st, target, AVSEEK_FLAG_BACKWARD);
            if (attempt + 2 == kSeekTries)
                target = streamStart();
            else if (key > 0)
                target = avformat_index_get_entry(st, key)->timestamp - 1;
            else
                target = std::min(target, frameTs(cur_)) - (second << attempt);
        }
    }

    int64_t streamStart() const {
        AVStream* st = dec_.stream();
        if (st->start_time != AV_NOPTS_VALUE)
            return st->start_time;
        return avformat_index_get_entries_count(st) > 0 ? avformat_index_get_entry(st, 0)->timestamp
                                                        : 0;
    }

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

    // noErr, or why the file is no movie: noMovieFound when it holds no picture or sound
    // track, invalidMovie when its tracks yield no picture (or, without video, no sound), as
    // when the file ends before its media.
    OSErr open(HANDLE file) {
        auto demuxer = Demuxer::open(path_);
        if (!demuxer)
            return noMovieFound;
        AVFormatContext* fmt = demuxer->fmt;
        videoIndex_ = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        soundIndex_ = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (videoIndex_ >= 0) {
            const AVCodecParameters* p = fmt->streams[videoIndex_]->codecpar;
            width = std::clamp(p->width, 0, 0x7FFF);
            height = std::clamp(p->height, 0, 0x7FFF);
            if (width == 0 || height == 0) {
                width = height = 0;
                videoIndex_ = -1; // a picture track without pictures
            }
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
        if (videoIndex_ < 0 && soundIndex_ < 0)
            return noMovieFound;

        bool fragmented = false;
        // A movie header means a QuickTime or ISO file: its demuxer reads the sample tables.
        sampleTables_ = readMovieHeader(file, &timeScale, &duration, &fragmented);
        for (int index : {videoIndex_, soundIndex_})
            if (index >= 0)
                mediaSeconds =
                    std::max(mediaSeconds, streamEndSeconds(fmt->streams[index], sampleTables_));
        if (sampleTables_) {
            // The fragments after the header, which the demuxer has read, hold the rest of
            // the movie.
            if (fragmented || duration == 0)
                duration = std::max(duration, saturate32(std::round(mediaSeconds * timeScale)));
        } else {
            timeScale = kDefaultScale;
            const double seconds =
                fmt->duration == AV_NOPTS_VALUE ? 0.0 : double(fmt->duration) / AV_TIME_BASE;
            duration = saturate32(std::round(seconds * kDefaultScale));
        }

        if (videoIndex_ >= 0 && sampleTables_)
            videoStarts_ = sampleStarts(fmt->streams[videoIndex_]);
        // A header can promise media the file does not hold (a file cut short after it):
        // decode the first picture, or without pictures the first sound, before answering.
        if (videoIndex_ >= 0) {
            pictures_ = std::make_unique<Pictures>(std::move(demuxer), videoIndex_, timeScale);
            return pictures_->decodedAny() ? noErr : invalidMovie;
        }
        StreamDecoder sound(std::move(demuxer), soundIndex_);
        AVFrame* frame = av_frame_alloc();
        const bool decoded = frame && sound.ok() && sound.next(frame);
        av_frame_free(&frame);
        return decoded ? noErr : invalidMovie;
    }

    void draw(TimeValue t, uint8_t* argb, int w, int h) override {
        if (pictures_)
            pictures_->draw(t, argb, w, h);
    }

    bool videoSample(TimeValue t, bool forward, bool edgeOK, TimeValue* start,
                     TimeValue* length) const override {
        if (videoIndex_ < 0)
            return false;
        if (!videoStarts_) {
            // Without sample tables the demuxer knows the samples only once it has read them.
            auto demuxer = Demuxer::open(path_);
            videoStarts_ = demuxer ? scannedStarts(*demuxer) : std::vector<TimeValue>();
        }
        return sampleIn(*videoStarts_, duration, t, forward, edgeOK, start, length);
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
    TimeValue toMovie(int64_t ts, AVRational base) const {
        return TimeValue(
            std::clamp<int64_t>(av_rescale_q(ts, base, AVRational{1, timeScale}), 0, 0x7FFFFFFF));
    }

    // Start times of the video samples in movie units, the first at 0, from the sample index.
    std::vector<TimeValue> sampleStarts(AVStream* st) const {
        std::vector<int64_t> ts;
        for (int i = 0, n = avformat_index_get_entries_count(st); i < n; ++i) {
            const AVIndexEntry* e = avformat_index_get_entry(st, i);
            if (!(e->flags & AVINDEX_DISCARD_FRAME)) // samples an edit leaves out
                ts.push_back(e->timestamp);
        }
        return rebased(ts, st->time_base);
    }

    // The same from the video packets of the whole file.
    std::vector<TimeValue> scannedStarts(Demuxer& d) const {
        std::vector<int64_t> ts;
        AVPacket* pkt = av_packet_alloc();
        while (pkt && av_read_frame(d.fmt, pkt) >= 0) {
            const int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            if (pkt->stream_index == videoIndex_ && t != AV_NOPTS_VALUE)
                ts.push_back(t);
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        return rebased(ts, d.fmt->streams[videoIndex_]->time_base);
    }

    std::vector<TimeValue> rebased(std::vector<int64_t>& ts, AVRational base) const {
        std::sort(ts.begin(), ts.end());
        std::vector<TimeValue> starts;
        if (ts.empty())
            return starts;
        starts.reserve(ts.size());
        for (int64_t t : ts)
            starts.push_back(toMovie(t - ts.front(), base));
        return starts;
    }

    std::string path_;
    int videoIndex_ = -1;
    int soundIndex_ = -1;
    bool sampleTables_ = false;
    std::unique_ptr<Pictures> pictures_;
    mutable std::optional<std::vector<TimeValue>> videoStarts_;
};

} // namespace

std::unique_ptr<MovieSource> openFfmpegMovie(const std::string& path, HANDLE file, OSErr* err) {
    auto movie = std::make_unique<FfmpegMovie>(path);
    if (const OSErr e = movie->open(file)) {
        *err = e;
        return nullptr;
    }
    return movie;
}

} // namespace platform::mtb

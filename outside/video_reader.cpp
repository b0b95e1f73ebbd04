// Video decoding, frame timing and conversion to bottom-up 24-bit frames.
#include "outside/video_reader.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

namespace outside {

namespace {

// Far below any frame interval, far above the rounding of k / fps and of time stamps in
// seconds: two instants this close are the same instant.
constexpr double kSameInstant = 1e-6;

// The scaler's coefficient table for a signalled matrix; unsignalled YUV is BT.601.
int scalerColorSpace(AVColorSpace space) {
    switch (space) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_FCC:
        return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    default:
        return SWS_CS_ITU601;
    }
}

bool isFullRangeFormat(AVPixelFormat f) {
    return f == AV_PIX_FMT_YUVJ420P || f == AV_PIX_FMT_YUVJ422P || f == AV_PIX_FMT_YUVJ444P ||
           f == AV_PIX_FMT_YUVJ440P || f == AV_PIX_FMT_YUVJ411P;
}

} // namespace

std::unique_ptr<VideoReader> VideoReader::open(const std::string& path, int threads,
                                               OpenResult& result) {
    result = OpenResult::unreadable;
    std::optional<ProbedStream> probed = probeStream(path, AVMEDIA_TYPE_VIDEO);
    if (!probed)
        return nullptr;
    AVStream* stream = probed->stream();
    const AVCodecParameters* par = stream->codecpar;
    if (par->width <= 0 || par->height <= 0)
        return nullptr;
    std::optional<int32_t> bytes = dibFrameBytes(par->width, par->height);
    if (!bytes) {
        result = OpenResult::tooLarge;
        return nullptr;
    }

    std::unique_ptr<VideoReader> r(new VideoReader);
    r->decoder_.reset(avcodec_alloc_context3(probed->decoder));
    r->packet_.reset(av_packet_alloc());
    if (!r->decoder_ || !r->packet_ || avcodec_parameters_to_context(r->decoder_.get(), par) < 0)
        return nullptr;
    r->decoder_->pkt_timebase = stream->time_base;
    // FFmpeg's frame and slice threads give the frames of its single-thread decode.
    r->decoder_->thread_count = threads;
    r->decoder_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    r->threads_ = threads;
    if (avcodec_open2(r->decoder_.get(), probed->decoder, nullptr) < 0)
        return nullptr;
    // Only this stream's packets are read.
    for (unsigned i = 0; i < probed->format->nb_streams; ++i)
        if (static_cast<int>(i) != probed->index)
            probed->format->streams[i]->discard = AVDISCARD_ALL;

    r->width_ = par->width;
    r->height_ = par->height;
    r->frameBytes_ = *bytes;
    r->sourceFps_ = streamFrameRate(probed->format.get(), stream);
    r->timeBase_ = av_q2d(stream->time_base);
    r->source_ = std::move(*probed);
    result = OpenResult::ok;
    return r;
}

VideoReader::~VideoReader() = default;

bool VideoReader::decodeNext(Timed& into) {
    AVCodecContext* dec = decoder_.get();
    FramePtr frame(av_frame_alloc());
    if (!frame)
        return false;
    while (!ended_) {
        const int got = avcodec_receive_frame(dec, frame.get());
        if (got == 0)
            break;
        if (got == AVERROR_EOF) {
            ended_ = true;
            return false;
        }
        if (got != AVERROR(EAGAIN))
            continue; // a damaged frame: the decoder goes on with the next
        if (flushed_) {
            ended_ = true; // a decoder that neither gives nor ends after the flush
            return false;
        }
        const int read = av_read_frame(source_.format.get(), packet_.get());
        if (read < 0) {
            avcodec_send_packet(dec, nullptr);
            flushed_ = true;
            continue;
        }
        if (packet_->stream_index == source_.index)
            avcodec_send_packet(dec, packet_.get()); // damaged packets are skipped
        av_packet_unref(packet_.get());
    }
    if (ended_)
        return false;

    const int64_t stamp = frame->best_effort_timestamp;
    double at = stamp != AV_NOPTS_VALUE ? static_cast<double>(stamp) * timeBase_ : -1.0;
    if (!started_) {
        origin_ = at >= 0.0 ? at : 0.0;
        started_ = true;
    }
    at = stamp != AV_NOPTS_VALUE ? at - origin_ : nextStart_;
    double duration =
        frame->pkt_duration > 0 ? static_cast<double>(frame->pkt_duration) * timeBase_ : 0.0;
    if (duration <= 0.0)
        duration = sourceFps_ > 0.0 ? 1.0 / sourceFps_ : 0.04;
    into.frame = std::move(frame);
    into.start = at;
    into.duration = duration;
    nextStart_ = at + duration;
    return true;
}

void VideoReader::advanceTo(double t) {
    if (!haveCurrent_) {
        haveCurrent_ = decodeNext(current_);
        if (!haveCurrent_)
            return;
    }
    for (;;) {
        if (!haveNext_)
            haveNext_ = decodeNext(next_);
        if (!haveNext_ || next_.start > t + kSameInstant)
            return;
        current_ = std::move(next_);
        haveNext_ = false;
    }
}

bool VideoReader::hasFrame(int64_t k, double fps) {
    if (k < 0 || !(fps > 0.0))
        return false;
    const double t = static_cast<double>(k) / fps;
    advanceTo(t);
    if (!haveCurrent_)
        return false;
    if (haveNext_)
        return true; // current is on show until next starts, which is after t
    return t + kSameInstant < current_.start + current_.duration;
}

bool VideoReader::readFrame(int64_t k, double fps, uint8_t* out) {
    if (!hasFrame(k, fps))
        return false;
    return convert(current_.frame.get(), out);
}

bool VideoReader::convert(const AVFrame* frame, uint8_t* out) {
    const AVPixelFormat format = static_cast<AVPixelFormat>(frame->format);
    if (frame->width <= 0 || frame->height <= 0 || format == AV_PIX_FMT_NONE)
        return false;
    const int space = scalerColorSpace(frame->colorspace);
    const int range = frame->color_range == AVCOL_RANGE_JPEG || isFullRangeFormat(format) ? 1 : 0;
    if (!scaler_ || format != scalerFormat_ || frame->width != scalerW_ ||
        frame->height != scalerH_ || space != scalerSpace_ || range != scalerRange_) {
        // A frame of another size is scaled to the size fixed at open.
        scaler_ = makeScaler(frame->width, frame->height, format, width_, height_, AV_PIX_FMT_BGR24,
                             SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, threads_);
        if (!scaler_)
            return false;
        // RGB sources have no matrix: the call then fails harmlessly.
        sws_setColorspaceDetails(scaler_.get(), sws_getCoefficients(space), range,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        scalerFormat_ = format;
        scalerW_ = frame->width;
        scalerH_ = frame->height;
        scalerSpace_ = space;
        scalerRange_ = range;
    }
    if (!topDown_) {
        // Rows aligned for the scaler's vector code; the last row gets slack for its over-read.
        topDown_ = makePackedFrame(AV_PIX_FMT_BGR24, width_, height_, FFALIGN(width_ * 3, 64), 64);
        if (!topDown_)
            return false;
    }
    // The frame form of the call is the one that runs the scaler's slice threads.
    if (sws_scale_frame(scaler_.get(), topDown_.get(), frame) < 0)
        return false;

    writeDibHeader(out, width_, height_);
    const size_t row = static_cast<size_t>(width_) * 3;
    const size_t stride = static_cast<size_t>(dibRowBytes(width_));
    uint8_t* pixels = out + kDibHeaderBytes;
    for (int32_t y = 0; y < height_; ++y) {
        uint8_t* to = pixels + static_cast<size_t>(height_ - 1 - y) * stride;
        std::memcpy(to, topDown_->data[0] + static_cast<ptrdiff_t>(y) * topDown_->linesize[0], row);
        std::memset(to + row, 0, stride - row);
    }
    return true;
}

} // namespace outside

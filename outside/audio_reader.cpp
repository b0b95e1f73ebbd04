// Audio decoding and conversion to stereo 16-bit PCM.
#include "outside/audio_reader.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace outside {

// The layout may own a heap-allocated channel map, so it is released by hand.
AudioReader::~AudioReader() {
    av_channel_layout_uninit(&inLayout_);
}

// Any failure returns null. The demuxer moves into the reader only at the end, so until then
// probed still owns it and releases it on an early return.
std::unique_ptr<AudioReader> AudioReader::open(const std::string& path) {
    std::optional<ProbedStream> probed = probeStream(path, AVMEDIA_TYPE_AUDIO);
    if (!probed)
        return nullptr;
    AVStream* stream = probed->stream();
    std::unique_ptr<AudioReader> r(new AudioReader);
    r->decoder_.reset(avcodec_alloc_context3(probed->decoder));
    r->packet_.reset(av_packet_alloc());
    r->frame_.reset(av_frame_alloc());
    if (!r->decoder_ || !r->packet_ || !r->frame_ ||
        avcodec_parameters_to_context(r->decoder_.get(), stream->codecpar) < 0)
        return nullptr;
    r->decoder_->pkt_timebase = stream->time_base;
    if (avcodec_open2(r->decoder_.get(), probed->decoder, nullptr) < 0)
        return nullptr;
    if (r->decoder_->sample_rate <= 0)
        return nullptr;
    // Lets the demuxer skip the other streams' packets; refill() still checks the index of each
    // packet it gets.
    for (unsigned i = 0; i < probed->format->nb_streams; ++i)
        if (static_cast<int>(i) != probed->index)
            probed->format->streams[i]->discard = AVDISCARD_ALL;
    r->sourceRate_ = r->decoder_->sample_rate;
    r->outRate_ = r->sourceRate_;
    r->source_ = std::move(*probed);
    return r;
}

// With ended_ set, refill() never touches the decoder, which is null here; take() then yields 0
// frames and spent() is true at once.
std::unique_ptr<AudioReader> AudioReader::silence() {
    std::unique_ptr<AudioReader> r(new AudioReader);
    r->ended_ = r->drained_ = true; // nothing to decode, nothing to drain
    return r;
}

// Members change only after swr_init succeeds, so a failure leaves the previous resampler and the
// format it was built for in place.
bool AudioReader::makeResampler(const AVFrame* frame) {
    AVChannelLayout in{};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
        av_channel_layout_default(&in, frame->ch_layout.nb_channels > 0
                                           ? frame->ch_layout.nb_channels
                                           : decoder_->ch_layout.nb_channels);
    else if (av_channel_layout_copy(&in, &frame->ch_layout) < 0)
        return false;
    if (in.nb_channels <= 0)
        return false;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* raw = nullptr;
    if (swr_alloc_set_opts2(&raw, &stereo, AV_SAMPLE_FMT_S16, outRate_, &in,
                            static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                            nullptr) < 0) {
        av_channel_layout_uninit(&in);
        return false;
    }
    ResamplerPtr swr(raw);
    if (in.nb_channels == 1) {
        // The resampler's own mono mix lowers the level by 3 dB; a mono source is heard
        // unchanged on both sides.
        const double both[2] = {1.0, 1.0};
        // One gain per output side, both read from the single input channel; the matrix has to be
        // set before swr_init.
        swr_set_matrix(swr.get(), both, 1);
    }
    if (swr_init(swr.get()) < 0) {
        av_channel_layout_uninit(&in);
        return false;
    }
    // The plain assignment hands over any channel map that in owns, so in is not released on this
    // path.
    av_channel_layout_uninit(&inLayout_);
    inLayout_ = in;
    inRate_ = frame->sample_rate;
    inFormat_ = frame->format;
    resampler_ = std::move(swr);
    return true;
}

// Null input makes the resampler give up its delayed samples. The loop asks again until nothing
// more comes out.
void AudioReader::drainResampler() {
    if (!resampler_)
        return;
    for (;;) {
        const int room = swr_get_out_samples(resampler_.get(), 0);
        if (room <= 0)
            break;
        const size_t at = queue_.size();
        queue_.resize(at + 2 * static_cast<size_t>(room));
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(queue_.data() + at)};
        const int n = swr_convert(resampler_.get(), out, room, nullptr, 0);
        queue_.resize(at + 2 * static_cast<size_t>(std::max(n, 0)));
        if (n <= 0)
            break;
    }
}

// True means only that nothing failed: an empty frame adds no samples, and a resampler may hold
// its input back, so callers check the queue again.
bool AudioReader::convert(const AVFrame* frame) {
    if (frame->nb_samples <= 0 || frame->sample_rate <= 0)
        return true;
    // A layout without channel order stands for the default layout of its channel count.
    const bool sameChannels = frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC
                                  ? frame->ch_layout.nb_channels == inLayout_.nb_channels
                                  : av_channel_layout_compare(&frame->ch_layout, &inLayout_) == 0;
    if (!resampler_ || frame->sample_rate != inRate_ || frame->format != inFormat_ ||
        !sameChannels) {
        // The source changed its format: what the old resampler holds comes out first.
        drainResampler();
        if (!makeResampler(frame))
            return false;
    }
    // An upper bound in stereo frames, including samples still delayed inside. With room 1056 and
    // n 1024, the queue grows by 2112 values and is then cut back to 2048 new ones.
    const int room = swr_get_out_samples(resampler_.get(), frame->nb_samples);
    if (room < 0)
        return false;
    const size_t at = queue_.size();
    queue_.resize(at + 2 * static_cast<size_t>(room));
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(queue_.data() + at)};
    const int n = swr_convert(resampler_.get(), out, room,
                              const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    queue_.resize(at + 2 * static_cast<size_t>(std::max(n, 0)));
    return n >= 0;
}

// Takes frames from the decoder first and reads a packet only when it asks for more. Any read
// failure counts as the end of input: the null packet starts the decoder's flush, and flushed_
// turns a later EAGAIN into the end.
bool AudioReader::refill() {
    AVCodecContext* dec = decoder_.get();
    while (!ended_) {
        const int got = avcodec_receive_frame(dec, frame_.get());
        if (got == 0) {
            const bool ok = convert(frame_.get());
            av_frame_unref(frame_.get());
            if (ok)
                return true;
            continue; // a frame the resampler cannot take is dropped
        }
        if (got == AVERROR_EOF || (got == AVERROR(EAGAIN) && flushed_)) {
            ended_ = true;
            break;
        }
        if (got != AVERROR(EAGAIN))
            continue;
        const int read = av_read_frame(source_.format.get(), packet_.get());
        if (read < 0) {
            avcodec_send_packet(dec, nullptr);
            flushed_ = true;
            continue;
        }
        if (packet_->stream_index == source_.index)
            avcodec_send_packet(dec, packet_.get());
        av_packet_unref(packet_.get());
    }
    // Runs once, after the last frame, to queue the resampler's tail; later calls return false.
    if (!drained_) {
        drained_ = true;
        const size_t before = queue_.size();
        drainResampler();
        return queue_.size() > before;
    }
    return false;
}

// Returns fewer than the requested frames only when refill() has nothing left. queueHead_ counts
// int16_t values, two per frame: with 2304 values queued and the head at 304, 1000 frames remain.
size_t AudioReader::take(int16_t* out, size_t frames) {
    size_t done = 0;
    while (done < frames) {
        const size_t queued = (queue_.size() - queueHead_) / 2;
        if (queued == 0) {
            queue_.clear();
            queueHead_ = 0;
            if (!refill())
                break;
            continue;
        }
        const size_t n = std::min(queued, frames - done);
        std::memcpy(out + 2 * done, queue_.data() + queueHead_, n * 2 * sizeof(int16_t));
        queueHead_ += 2 * n;
        done += n;
    }
    return done;
}

// May decode ahead to find out; what it decodes stays queued for the next take(). It loops because
// refill() can succeed without adding samples.
bool AudioReader::spent() {
    while (queue_.size() == queueHead_) {
        queue_.clear();
        queueHead_ = 0;
        if (!refill())
            return true;
    }
    return false;
}

} // namespace outside

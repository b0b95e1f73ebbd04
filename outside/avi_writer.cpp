// AVI output through FFmpeg's AVI muxer and the listed encoders only.
#include "outside/avi_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace outside {

namespace {

// Turns bottom-up 24-bit frames and stereo PCM into an AVI file. AviWriter::open builds the muxer,
// file, streams, encoder and scaler in openAll, and abandon undoes a partial setup. Each put
// either flips, converts and encodes the picture or stores it raw, then adds the samples that go
// with it. frames_ and samples_ count what has been put in and supply the timestamps. open_ is
// true only between a written header and close, which flushes the encoder, writes the trailer and
// releases the muxer.
constexpr int32_t fourcc(char a, char b, char c, char d) {
    // The first character lands in the lowest byte: M, J, P, G (4D, 4A, 50, 47 hex) become
    // 0x47504A4D. Going through uint8_t keeps a negative char from spreading its sign into the
    // higher bytes.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(a)) |
                                static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
                                static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
                                static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

// Lossless codecs keep the RGB pixels; lossy ones take 4:2:0.
constexpr AviCodec kCodecs[] = {
    {"Full Frames (Uncompressed)", 0, nullptr, AV_PIX_FMT_BGR24, false},
    {"XviD MPEG-4 Codec", fourcc('X', 'V', 'I', 'D'), "mpeg4", AV_PIX_FMT_YUV420P, true},
    {"DivX 5 compatible MPEG-4", fourcc('D', 'X', '5', '0'), "mpeg4", AV_PIX_FMT_YUV420P, true},
    {"Microsoft MPEG-4 V3", fourcc('M', 'P', '4', '3'), "msmpeg4", AV_PIX_FMT_YUV420P, true},
    {"Motion JPEG", fourcc('M', 'J', 'P', 'G'), "mjpeg", AV_PIX_FMT_YUVJ420P, true},
    {"Huffyuv Lossless", fourcc('H', 'F', 'Y', 'U'), "huffyuv", AV_PIX_FMT_RGB24, false},
    {"FFV1 Lossless", fourcc('F', 'F', 'V', '1'), "ffv1", AV_PIX_FMT_BGR0, false},
};

// The fixed quality of the lossy codecs: quantiser 3 of 31, visually close to the source at a
// fraction of the uncompressed size.
constexpr int kFixedQuantiser = 3;

// The PCM track: interleaved stereo, 16 bits.
constexpr int kChannels = 2;

} // namespace

std::span<const AviCodec> aviCodecs() {
    return kCodecs;
}

const AviCodec* findAviCodec(int32_t id) {
    // Id 0 matches the uncompressed entry, so a null result means an unknown id, not "no
    // compression".
    for (const AviCodec& c : kCodecs)
        if (c.id == id)
            return &c;
    return nullptr;
}

HRESULT AviWriter::open(const AviSettings& settings, std::unique_ptr<AviWriter>& out) {
    silenceFfmpegLog();
    std::unique_ptr<AviWriter> w(new AviWriter);
    w->settings_ = settings;
    const HRESULT hr = w->openAll();
    if (FAILED(hr)) {
        // The destructor's close does nothing while open_ is false, so a half-built writer has to
        // be cleaned up here. out is left untouched.
        w->abandon();
        return hr;
    }
    out = std::move(w);
    return S_OK;
}

void AviWriter::abandon() {
    // Freeing an output context does not close its I/O handle, so that is closed first, while mux_
    // can still reach it.
    if (mux_ && mux_->pb)
        avio_closep(&mux_->pb);
    mux_.reset();
    if (fileCreated_)
        std::remove(settings_.path.c_str());
    fileCreated_ = false;
    open_ = false;
}

HRESULT AviWriter::openAll() {
    const AviSettings& s = settings_;
    const AviCodec& codec = *s.codec;
    const AVRational rate = av_d2q(s.fps, 100000);
    // av_d2q can return a zero numerator or denominator for extreme rates, and the inversion below
    // would make that an unusable frame time. For 25 fps the rate is 25/1 and the frame time 1/25
    // s.
    if (rate.num <= 0 || rate.den <= 0)
        return E_INVALIDARG;
    frameTime_ = av_inv_q(rate);

    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, av_guess_format("avi", nullptr, nullptr), nullptr,
                                       s.path.c_str()) < 0 ||
        !raw)
        return E_FAIL;
    // mux_ owns the context from here; raw remains as a plain alias, and the streams created below
    // belong to the context too.
    mux_.reset(raw);
    // The file first: whatever fails after this point removes it again.
    if (avio_open(&raw->pb, s.path.c_str(), AVIO_FLAG_WRITE) < 0)
        return E_FAIL;
    // Set only once the file has been opened, so abandon does not remove a path that could not be
    // opened for writing.
    fileCreated_ = true;
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!frame_ || !packet_)
        return E_OUTOFMEMORY;

    video_ = avformat_new_stream(raw, nullptr);
    if (!video_)
        return E_OUTOFMEMORY;
    // Only a request: the muxer may pick another time base when the header is written, which is
    // why packet times are rescaled later.
    video_->time_base = av_inv_q(rate);
    video_->avg_frame_rate = rate;
    if (codec.encoder) {
        const AVCodec* enc = avcodec_find_encoder_by_name(codec.encoder);
        if (!enc)
            return E_FAIL;
        encoder_.reset(avcodec_alloc_context3(enc));
        if (!encoder_)
            return E_OUTOFMEMORY;
        AVCodecContext* e = encoder_.get();
        e->width = s.width;
        e->height = s.height;
        e->pix_fmt = codec.format;
        e->time_base = av_inv_q(rate);
        e->framerate = rate;
        // The tag tells apart entries that share an encoder: XVID and DX50 both run mpeg4 and
        // differ only in this FourCC.
        e->codec_tag = static_cast<unsigned>(codec.id);
        e->max_b_frames = 0; // every frame leaves the encoder at once, in order
        if (codec.lossy) {
            e->colorspace = AVCOL_SPC_SMPTE170M;
            e->color_range =
                codec.format == AV_PIX_FMT_YUVJ420P ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
            if (s.fixedQuality) {
                e->flags |= AV_CODEC_FLAG_QSCALE;
                // Quality is given in lambda units, hence the factor on the quantiser; it takes
                // effect only together with the QSCALE flag.
                e->global_quality = FF_QP2LAMBDA * kFixedQuantiser;
            }
        }
        // Must be decided before the encoder opens, since that is when it places its headers in
        // extradata or in the stream.
        if (raw->oformat->flags & AVFMT_GLOBALHEADER)
            e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(e, enc, nullptr) < 0)
            return E_FAIL;
        // Copied after opening so that extradata produced by the encoder reaches the stream.
        if (avcodec_parameters_from_context(video_->codecpar, e) < 0)
            return E_FAIL;
        video_->codecpar->codec_tag = static_cast<unsigned>(codec.id);

        frame_->format = codec.format;
        frame_->width = s.width;
        frame_->height = s.height;
        if (av_frame_get_buffer(frame_.get(), 0) < 0)
            return E_OUTOFMEMORY;
        // Rows are packed without padding here: a width of 5 gives 15 bytes, against 16 in the
        // incoming frame.
        topDown_ = makePackedFrame(AV_PIX_FMT_BGR24, s.width, s.height, s.width * 3, 0);
        if (!topDown_)
            return E_OUTOFMEMORY;
        // The scaler's slice threads, which the frame form of the call below runs, for the
        // conversions to YUV; a copy between RGB orders is quicker on one.
        const bool rgb = av_pix_fmt_desc_get(codec.format)->flags & AV_PIX_FMT_FLAG_RGB;
        scaler_ = makeScaler(s.width, s.height, AV_PIX_FMT_BGR24, s.width, s.height, codec.format,
                             SWS_BICUBIC | SWS_ACCURATE_RND, rgb ? 1 : mediaThreading().threads);
        if (!scaler_)
            return E_FAIL;
    } else {
        // Uncompressed: the bottom-up padded rows are the AVI's own frame layout.
        AVCodecParameters* par = video_->codecpar;
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->codec_id = AV_CODEC_ID_RAWVIDEO;
        par->codec_tag = 0;
        par->format = AV_PIX_FMT_BGR24;
        par->bits_per_coded_sample = 24;
        par->width = s.width;
        par->height = s.height;
    }

    if (s.audio) {
        audio_ = avformat_new_stream(raw, nullptr);
        if (!audio_)
            return E_OUTOFMEMORY;
        AVCodecParameters* par = audio_->codecpar;
        par->codec_type = AVMEDIA_TYPE_AUDIO;
        par->codec_id = AV_CODEC_ID_PCM_S16LE;
        par->codec_tag = 1; // WAVE_FORMAT_PCM
        av_channel_layout_default(&par->ch_layout, kChannels);
        par->sample_rate = s.sampleRate;
        par->format = AV_SAMPLE_FMT_S16;
        par->bits_per_coded_sample = 16;
        par->block_align = 2 * kChannels;
        // Widened to 64 bits before multiplying. At 44100 Hz this is 1411200 bits per second, with
        // 4 bytes per stereo sample frame.
        par->bit_rate = int64_t{s.sampleRate} * 16 * kChannels;
        audio_->time_base = AVRational{1, s.sampleRate};
    }

    // The muxer marks raw RGB as top-down unless told the rows come bottom-up, as ours do.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "flipped_raw_rgb", "1", 0);
    const int written = avformat_write_header(raw, &options);
    // The muxer leaves options it did not use in the dictionary, so it is freed whether or not the
    // header was written.
    av_dict_free(&options);
    if (written < 0)
        return E_FAIL;
    // From here on close has a trailer to write; before the header was written that would be
    // invalid.
    open_ = true;
    return S_OK;
}

AviWriter::~AviWriter() {
    close();
}

HRESULT AviWriter::writeVideo(AVFrame* frame) {
    // A null frame puts the encoder into draining mode, after which it accepts no more pictures.
    if (avcodec_send_frame(encoder_.get(), frame) < 0)
        return E_FAIL;
    for (;;) {
        const int got = avcodec_receive_packet(encoder_.get(), packet_.get());
        // EAGAIN means the encoder wants another frame, EOF that a flush is complete; both end the
        // loop normally.
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return S_OK;
        if (got < 0)
            return E_FAIL;
        packet_->stream_index = video_->index;
        av_packet_rescale_ts(packet_.get(), encoder_->time_base, video_->time_base);
        // The muxer takes over the packet's reference and leaves it blank, so packet_ can be
        // reused at once.
        if (av_interleaved_write_frame(mux_.get(), packet_.get()) < 0)
            return E_FAIL;
    }
}

HRESULT AviWriter::put(const uint8_t* pixels, const int16_t* samples, int32_t count) {
    if (!open_)
        return E_UNEXPECTED;
    const int32_t w = settings_.width, h = settings_.height;
    const int64_t stride = dibRowBytes(w);
    if (encoder_) {
        // The encoder may still hold a reference to the previous picture; without this the new
        // pixels could overwrite data it is reading.
        if (av_frame_make_writable(frame_.get()) < 0 || av_frame_make_writable(topDown_.get()) < 0)
            return E_FAIL;
        // Rows put top-down first: the scaler's RGB to YUV path does not take a negative
        // row step reliably.
        const size_t row = static_cast<size_t>(w) * 3;
        // The last source row goes first: with 480 rows, y = 0 copies source row 479. Only the
        // pixel bytes are copied, not the padding.
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(topDown_->data[0] + static_cast<ptrdiff_t>(y) * topDown_->linesize[0],
                        pixels + static_cast<size_t>(stride) * (h - 1 - y), row);
        if (sws_scale_frame(scaler_.get(), frame_.get(), topDown_.get()) < 0)
            return E_FAIL;
        // The encoder's time base is one frame, so the running frame number is the timestamp.
        frame_->pts = frames_;
        if (FAILED(writeVideo(frame_.get())))
            return E_FAIL;
    } else {
        if (av_new_packet(packet_.get(), static_cast<int>(stride * h)) < 0)
            return E_OUTOFMEMORY;
        // The caller's layout, padding included, is stored unchanged, so pixels must hold stride *
        // h bytes.
        std::memcpy(packet_->data, pixels, static_cast<size_t>(stride * h));
        packet_->stream_index = video_->index;
        packet_->pts = packet_->dts = av_rescale_q(frames_, frameTime_, video_->time_base);
        packet_->duration = av_rescale_q(1, frameTime_, video_->time_base);
        packet_->flags |= AV_PKT_FLAG_KEY;
        if (av_interleaved_write_frame(mux_.get(), packet_.get()) < 0)
            return E_FAIL;
    }
    ++frames_;

    if (audio_ && count > 0) {
        // count is in values, not sample frames: 3528 values take 7056 bytes and advance samples_
        // by 1764, one frame's worth at 44100 Hz and 25 fps.
        if (av_new_packet(packet_.get(), count * static_cast<int>(sizeof(int16_t))) < 0)
            return E_OUTOFMEMORY;
        std::memcpy(packet_->data, samples, static_cast<size_t>(count) * sizeof(int16_t));
        packet_->stream_index = audio_->index;
        packet_->pts = packet_->dts =
            av_rescale_q(samples_, AVRational{1, settings_.sampleRate}, audio_->time_base);
        packet_->duration = count / kChannels;
        packet_->flags |= AV_PKT_FLAG_KEY;
        samples_ += count / kChannels;
        if (av_interleaved_write_frame(mux_.get(), packet_.get()) < 0)
            return E_FAIL;
    }
    return S_OK;
}

HRESULT AviWriter::close() {
    if (!open_)
        return S_OK;
    // Cleared first, so a second call or the destructor does not repeat the work even when a step
    // below fails.
    open_ = false;
    HRESULT hr = S_OK;
    // A failed flush is remembered but does not stop the trailer and the closing of the file.
    if (encoder_ && FAILED(writeVideo(nullptr)))
        hr = E_FAIL;
    if (av_write_trailer(mux_.get()) < 0)
        hr = E_FAIL;
    // The index is written and the header patched: the file's size, not the write position.
    finalBytes_ = frames_ > 0 ? avio_size(mux_->pb) : 0;
    if (avio_closep(&mux_->pb) < 0)
        hr = E_FAIL;
    // This also frees the streams, leaving video_ and audio_ dangling; open_ being false keeps put
    // from using them.
    mux_.reset();
    fileCreated_ = false;
    return hr;
}

int64_t AviWriter::bytesWritten() const {
    // Header bytes are not reported before the first frame, even though they may already be
    // written.
    if (frames_ == 0)
        return 0;
    if (!open_ || !mux_ || !mux_->pb)
        return finalBytes_;
    // Packets the muxer still holds for interleaving are not counted yet.
    return avio_tell(mux_->pb);
}

} // namespace outside

// The encoder engine: per-format presets, record checks, the per-picture drive and the
// continuation files of VCD and SVCD output.
#include "encoder/engine.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <utility>

#include "encoder/stream_time.h"

namespace tarvik {
namespace {

constexpr int32_t kGopLength = 15;
// Layer II bitrate_index 11: 224 kbit/s.
constexpr int32_t kDefaultAudioBitRateIndex = 11;
constexpr double kBytesPerMiB = 1048576.0;

constexpr const char* kTextChroma = "Tarvik: Invalid chroma format (Only 444 or 420 allowed)";
constexpr const char* kTextDimension = "Tarvik: Invalid dimension (must be multiple of 16)";
constexpr const char* kTextDimensionRange = "Tarvik: Invalid dimension (too small or too large)";
constexpr const char* kTextFrameRate = "Tarvik: Invalid frame rate.";
constexpr const char* kTextAudioOverflow = "Tarvik: Too much audio samples.";
constexpr const char* kTextSampleRate = "Tarvik: Invalid sample rate (32000, 44100 or 48000)";
constexpr const char* kTextFormat = "Tarvik: Invalid format.";
constexpr const char* kTextNoAudio =
    "Tarvik: No audio samples arrived: the program stream was not written.";
constexpr const char* kTextNotWritten = "Tarvik: Unable to write the program stream.";

struct FormatPreset {
    int32_t format;
    int32_t videoKbps;
    bool videoKbpsFixed; // the preset rate even when the record names one
    double muxFactor;
    int32_t vbvBufferSize;
    int32_t streamKind;
};

constexpr FormatPreset kPresets[] = {
    {ENC_FORMAT_VCD, 1150, true, 1.014, 20, MUX_TYPE_VCD},
    {ENC_FORMAT_SVCD, 2376, true, 1.056, 112, MUX_TYPE_SVCD},
    {ENC_FORMAT_MPEG1, 1150, false, 1.014, 20, MUX_TYPE_MPEG1},
    {ENC_FORMAT_MPEG2, 2376, false, 1.014, 112, MUX_TYPE_MPEG2},
};

const FormatPreset* FindPreset(int32_t format) {
    for (const FormatPreset& preset : kPresets) {
        if (preset.format == format) {
            return &preset;
        }
    }
    return nullptr;
}

bool IsMpeg1Kind(int32_t kind) {
    return kind == MUX_TYPE_MPEG1 || kind == MUX_TYPE_VCD;
}

// Largest coded sizes. MPEG-1 carries 12-bit sizes (4095, so 4080 in macroblocks) and
// slice start codes 0x101..0x1AF, 175 macroblock rows (2800 lines). MPEG-2 adds two size
// extension bits (16383, so 16368).
constexpr int32_t kMinSize = 16;
constexpr int32_t kMpeg1MaxWidth = 4080;
constexpr int32_t kMpeg1MaxHeight = 2800;
constexpr int32_t kMpeg2MaxSize = 16368;
// MPEG-2 frame pictures of a non-progressive sequence have an even count of macroblock
// rows, so the coded height is the height rounded up to 32 lines. Rows past 175 need
// slice_vertical_position_extension, which the syntax carries only for a vertical_size
// above 2800 lines: heights whose coded height passes 2800 while they do not cannot be
// coded.
constexpr int32_t kSliceExtensionHeight = 2800;

bool SliceRowsAddressable(bool mpeg1, int32_t height) {
    const int32_t codedHeight = mpeg1 ? height : 32 * ((height + 31) / 32);
    return codedHeight <= kSliceExtensionHeight || height > kSliceExtensionHeight;
}

// ISO/IEC 11172-2 pel aspect ratios: code 12 is CCIR 601 525-line (1.0950), 8 CCIR 601
// 625-line (0.9157). MPEG-2 forms carry the 4:3 display aspect, code 2.
constexpr int32_t kPelAspect525 = 12;
constexpr int32_t kPelAspect625 = 8;
constexpr int32_t kDisplayAspect4To3 = 2;

int32_t AspectRatioCode(bool mpeg1, int32_t width, int32_t height) {
    if (!mpeg1) {
        return kDisplayAspect4To3;
    }
    const bool ntscVcdSize = width == 352 && (height == 240 || height == 480);
    return ntscVcdSize ? kPelAspect525 : kPelAspect625;
}

// The coding values of the two syntax set-ups; the frame-rate columns are filled later.
VideoCodingValues SyntaxSetup(int32_t kind, double frameRate) {
    VideoCodingValues v;
    const bool mpeg1 = IsMpeg1Kind(kind);
    v.streamKind = kind;
    v.initialVbvDelay = 0;
    v.progressiveSequence = mpeg1 ? 1 : 0;
    v.frameRate = frameRate;
    v.progressiveFrame = mpeg1 ? 1 : 0;
    v.intraDcPrecision = mpeg1 ? 0 : 1;
    v.constantBitRate = 1;
    v.vbvDelayAllOnes = mpeg1 ? 1 : 0;
    v.vbvBufferSize = mpeg1 ? 20 : 112;
    v.fixedQuantiserScale = 4;
    v.constrainedParameters = mpeg1 ? 1 : 0;
    return v;
}

} // namespace

int32_t MuxPullTable::PullAudio(uint8_t* dst, int32_t count) {
    return audio_ != nullptr ? audio_->ReadCodedBytes(dst, count) : 0;
}

int32_t MuxPullTable::PullVideo(uint8_t* dst, int32_t count) {
    return video_ != nullptr ? video_->ReadCodedBytes(dst, count) : 0;
}

EncoderEngine::EncoderEngine(EncoderComponentFactory factory) : factory_(std::move(factory)) {}

EncoderEngine::~EncoderEngine() {
    if (video_ != nullptr) {
        video_->FreeWriter();
    }
    if (audio_ != nullptr) {
        audio_->FreeWriter();
    }
    pull_.Link(nullptr, nullptr);
    DestroyComponent(std::exchange(audio_, nullptr));
    DestroyComponent(std::exchange(video_, nullptr));
    DestroyComponent(std::exchange(mux_, nullptr));
}

bool EncoderEngine::Create() {
    if (!factory_.makeMux || !factory_.makeAudio || !factory_.makeVideo) {
        return false;
    }
    mux_ = factory_.makeMux();
    if (mux_ == nullptr) {
        return false;
    }
    audio_ = factory_.makeAudio();
    if (audio_ == nullptr) {
        return false;
    }
    audio_->SetMux(mux_);
    video_ = factory_.makeVideo();
    if (video_ == nullptr) {
        return false;
    }
    video_->SetMux(mux_);
    pull_.Link(audio_, video_);
    // Without a pool every pass runs on the calling thread, with the same output.
    pool_.reset(new (std::nothrow) WorkerPool(EncoderThreadCount()));
    audio_->SetWorkers(pool_.get());
    video_->SetWorkers(pool_.get());
    // The audio units of a call reach the multiplexer before its pictures do.
    video_->SetBeforeAnnounce([this] { SettleAudio(); });
    return true;
}

int32_t EncoderEngine::Threads() const {
    return pool_ != nullptr ? pool_->Threads() : 1;
}

void EncoderEngine::SettleAudio() {
    if (!audio_->Settle()) {
        audioRunning_ = false;
    }
}

void EncoderEngine::SetMessageSink(EncoderMessageSink* sink) {
    sink_ = sink;
}

void EncoderEngine::Report(const char* text) {
    if (sink_ != nullptr) {
        sink_->OnMessage(text);
    }
}

double EncoderEngine::GetOutputSizeMiB() {
    return mux_->GetOutputSizeMiB();
}

bool EncoderEngine::Init(EncoderParams& params) {
    // A refused record must not leave an earlier stream looking alive.
    audioRunning_ = false;
    videoRunning_ = false;
    streaming_ = false;

    // 1. Sample rate.
    const int32_t rate = params.sampleRate;
    if (rate != 32000 && rate != 44100 && rate != 48000) {
        Report(kTextSampleRate);
        return false;
    }
    audio_->SetSampleRate(rate);

    // 2. Presets.
    const FormatPreset* preset = FindPreset(params.format);
    if (preset == nullptr) {
        Report(kTextFormat);
        return false;
    }
    if (preset->videoKbpsFixed || params.videoBitRate == 0) {
        params.videoBitRate = preset->videoKbps;
    }
    if (params.audioBitRateIndex == 0) {
        params.audioBitRateIndex = kDefaultAudioBitRateIndex;
    }
    params.muxFactor = preset->muxFactor;
    params.vbvBufferSize = preset->vbvBufferSize;

    // 3. Chroma format before the picture size.
    // 4:4:4 is refused: the coders write 4:2:0 macroblocks only.
    if (params.chromaFormat != 1) {
        Report(kTextChroma);
        return false;
    }
    if (params.width % 16 != 0 || params.height % 16 != 0) {
        Report(kTextDimension);
        return false;
    }
    const bool mpeg1 = IsMpeg1Kind(preset->streamKind);
    const int32_t maxWidth = mpeg1 ? kMpeg1MaxWidth : kMpeg2MaxSize;
    const int32_t maxHeight = mpeg1 ? kMpeg1MaxHeight : kMpeg2MaxSize;
    if (params.width < kMinSize || params.height < kMinSize || params.width > maxWidth ||
        params.height > maxHeight || !SliceRowsAddressable(mpeg1, params.height)) {
        Report(kTextDimensionRange);
        return false;
    }

    // 4. Output names.
    currentName_ = params.path;
    basePath_ = params.path;

    // 5. Frame rate.
    const StandardFrameRate* fps = FindFrameRate(params.frameRate);
    if (fps == nullptr) {
        Report(kTextFrameRate);
        return false;
    }

    // 6. Video bit rate in bit/s: an integer product, then a double.
    videoBitRate_ = static_cast<double>(int64_t{params.videoBitRate} * 1000);

    // 7.
    video_->Init(params.chromaFormat, videoBitRate_, fps->frameRateCode, params.width,
                 params.height, kGopLength, params.frameLimit);
    video_->PostInit();

    // 8.
    frameRate_ = params.frameRate;
    audio_->SetBitRate(params.audioBitRateIndex, frameRate_);

    // 9.
    fileNumber_ = 1;
    sizeAtFileStartMiB_ = 0.0;

    // 10.
    mux_->Init(&pull_, params.muxFactor, params.audioBitRateIndex, videoBitRate_, params.path,
               fps->frameRateCode, kGopLength);

    // 11. Stream kind and syntax set-up.
    streamKind_ = preset->streamKind;
    coding_ = SyntaxSetup(streamKind_, frameRate_);
    coding_.transferCharacteristics = fps->colourCoding;
    coding_.colourPrimaries = fps->colourCoding;
    coding_.videoFormat = fps->videoFormat;
    coding_.aspectRatioCode = AspectRatioCode(mpeg1, params.width, params.height);
    if (mpeg1) {
        mux_->SetupMpeg1(streamKind_, 20);
    } else {
        mux_->SetupMpeg2(streamKind_, true);
    }

    // 12.
    video_->SetCodingParams(coding_);
    // The rate control keeps every picture in time for the multiplex's decoding times. The
    // multiplex fills its first packs with video alone, at more than the video's bit rate,
    // until the first audio frame is due about when the first picture is decoded; that lead
    // pays for the first pack (the system header) and for the audio packets that later
    // come between video packets, so its start delay can be taken as it stands.
    video_->SetMultiplexDelay(mux_->VideoStartDelay());

    // 13.
    streaming_ = StartStreams();
    return streaming_;
}

bool EncoderEngine::StartStreams() {
    videoRunning_ = video_->Start();
    audioRunning_ = audio_->Start();
    videoPictureNumber_ = 0;
    audioValues_ = 0;
    return videoRunning_ && audioRunning_;
}

void EncoderEngine::FinishStreams() {
    if (audioRunning_) {
        audio_->Finish();
    }
    if (videoRunning_) {
        video_->Finish();
    }
    mux_->Finish();
    streaming_ = false;
}

bool EncoderEngine::Finish() {
    if (!streaming_) {
        return false;
    }
    // The multiplexer opens a file only once both streams have a unit, so pictures without
    // a single audio sample leave nothing behind: that is a failure, not an empty success.
    const bool silent = videoPictureNumber_ > 0 && audioValues_ == 0;
    // An output failure that a step met was reported by that EncodeFrame already.
    const bool failedBefore = mux_->OutputFailed();
    FinishStreams();
    if (silent) {
        Report(kTextNoAudio);
        return false;
    }
    if (!failedBefore && mux_->OutputFailed()) {
        Report(kTextNotWritten);
        return false;
    }
    return true;
}

bool EncoderEngine::EncodeFrame(const VideoFrameDesc& video, const AudioBlockDesc& audio) {
    if (!streaming_) {
        return false;
    }
    if (!audio_->PushSamples(audio, audioRunning_)) {
        FinishStreams();
        Report(kTextAudioOverflow);
        return false;
    }
    audioValues_ += audio.count;
    if (!audioRunning_) {
        FinishStreams();
        return false;
    }
    const bool taken = video_->TakeFrame(video, videoRunning_, videoPictureNumber_);
    if (taken) {
        ++videoPictureNumber_;
    }
    SettleAudio();
    if (!taken || !videoRunning_ || !audioRunning_) {
        FinishStreams();
        return false;
    }
    if (streamKind_ == MUX_TYPE_VCD || streamKind_ == MUX_TYPE_SVCD) {
        if (GetOutputSizeMiB() - sizeAtFileStartMiB_ >= splitThresholdMiB_ && !NextFile()) {
            return false;
        }
    }
    return mux_->Step();
}

bool EncoderEngine::NextFile() {
    if (!streaming_) {
        return false;
    }
    FinishStreams();
    ++fileNumber_;
    currentName_ = ContinuationName(basePath_, fileNumber_);
    mux_->SetOutputPath(currentName_);
    sizeAtFileStartMiB_ = GetOutputSizeMiB();
    const bool started = StartStreams();
    // Even when a stream did not start, the one that did must still be finished, and the
    // next EncodeFrame takes the failure path that does it.
    streaming_ = true;
    return started;
}

EncoderEngine* CreateEncoderEngine(const EncoderComponentFactory& factory) {
    return MakeComponent<EncoderEngine>(factory);
}

EncoderEngine* CreateEncoderEngine() {
    return CreateEncoderEngine(ProductionComponentFactory());
}

std::string ContinuationName(const std::string& base, int32_t number) {
    std::string name = base;
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        name.erase(dot);
    }
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "_%02d.mpg", static_cast<int>(number));
    return name + suffix;
}

} // namespace tarvik

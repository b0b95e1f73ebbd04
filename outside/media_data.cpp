// MediaData: frames and their audio in step, at the caller's rates.
#include <cmath>

#include "outside/media_classes.h"

namespace outside {

namespace {

// 25 frames per second when neither the caller nor the source gives a rate.
constexpr double kFallbackFps = 25.0;
// The rate of the silence that stands for a missing sound track when the caller sets none.
constexpr int32_t kSilenceRate = 48000;
// Frames read ahead of the caller: enough to keep the decoder busy while the caller works on a
// frame, few enough to stay small at large sizes.
constexpr size_t kAheadFrames = 4;

bool validRate(double v) {
    return std::isfinite(v) && v > 0.0;
}

} // namespace

void MediaData::FinalRelease() {
    ahead_.reset();
}

HRESULT MediaData::OpenVideo(BSTR path) {
    const MediaThreading threading = mediaThreading();
    VideoReader::OpenResult result;
    auto video = VideoReader::open(platform::utf8FromBstr(path), threading.threads, result);
    if (!video)
        return E_FAIL;
    ahead_.reset();
    video_ = std::move(video);
    readAhead_ = threading.readAhead;
    videoStep_ = 0;
    audioStep_ = 0;
    return S_OK;
}

HRESULT MediaData::OpenAudio(BSTR path) {
    const std::string file = platform::utf8FromBstr(path);
    auto audio = AudioReader::open(file);
    if (!audio && hasNoStreamOf(file, AVMEDIA_TYPE_AUDIO))
        audio = AudioReader::silence();
    if (!audio)
        return E_FAIL;
    audio_ = std::move(audio);
    audioStep_ = 0;
    return S_OK;
}

HRESULT MediaData::SetFrameRate(double framesPerSecond) {
    if (!validRate(framesPerSecond))
        return E_INVALIDARG;
    if (videoStep_ > 0 || audioStep_ > 0)
        return E_UNEXPECTED; // the frames and blocks already given follow the old rate
    // Only a first step that failed can lie behind: the video ended before it or its frame
    // could not be converted, and the reader stands where the caller's own calls leave it.
    endAhead();
    fps_ = framesPerSecond;
    return S_OK;
}

HRESULT MediaData::SetSampleRate(LONG hz) {
    if (hz <= 0)
        return E_INVALIDARG;
    if (audioStep_ > 0)
        return E_UNEXPECTED;
    rate_ = hz;
    return S_OK;
}

double MediaData::frameRate() const {
    if (fps_ > 0.0)
        return fps_;
    if (video_ && video_->sourceFrameRate() > 0.0)
        return video_->sourceFrameRate();
    return kFallbackFps;
}

void MediaData::startAhead() {
    if (ahead_ || !readAhead_ || !video_)
        return;
    ahead_ = FrameAhead::start(*video_, frameRate(), videoStep_, kAheadFrames);
    if (!ahead_)
        readAhead_ = false;
}

void MediaData::endAhead() {
    if (ahead_)
        readAhead_ = false; // the reader goes on from where the thread left it
    ahead_.reset();
}

bool MediaData::videoLeft(int64_t step) {
    if (!video_)
        return false;
    startAhead();
    if (ahead_) {
        if (std::optional<bool> known = ahead_->hasFrame(step))
            return *known;
        // The thread cannot tell: the reader is handed back and asked directly, while the
        // frames it has read stay to be taken.
        ahead_->stop();
    }
    return video_->hasFrame(step, frameRate());
}

HRESULT MediaData::GetFrameBufferSize(LONG* bytes) {
    if (!bytes)
        return E_POINTER;
    *bytes = 0;
    if (!video_)
        return E_UNEXPECTED;
    *bytes = video_->frameBytes();
    return S_OK;
}

HRESULT MediaData::ReadVideoFrame(BYTE* buffer) {
    if (!buffer)
        return E_POINTER;
    if (!video_)
        return E_UNEXPECTED;
    startAhead();
    if (ahead_) {
        switch (ahead_->take(videoStep_, buffer)) {
        case FrameAhead::Take::frame:
            ++videoStep_;
            return S_OK;
        case FrameAhead::Take::failed:
            endAhead(); // a later call converts the frame again itself
            return E_FAIL;
        case FrameAhead::Take::none:
            endAhead();
            break;
        }
    }
    if (!video_->readFrame(videoStep_, frameRate(), buffer))
        return E_FAIL;
    ++videoStep_;
    return S_OK;
}

HRESULT MediaData::ReadAudioFrame(int16_t** samples, LONG* count) {
    if (!samples || !count)
        return E_POINTER;
    *samples = nullptr;
    *count = 0;
    if (!audio_)
        return E_UNEXPECTED;
    const double fps = frameRate();
    const int32_t source = audio_->sourceRate() > 0 ? audio_->sourceRate() : kSilenceRate;
    const double rate = rate_ > 0 ? rate_ : source;
    if (audioStep_ == 0)
        audio_->setOutputRate(static_cast<int32_t>(rate));
    // Block k ends where block k+1 starts, so the blocks never drift from the frames.
    const auto edge = [&](int64_t k) {
        return static_cast<int64_t>(std::floor(static_cast<double>(k) * rate / fps));
    };
    const int64_t frames = edge(audioStep_ + 1) - edge(audioStep_);
    if (frames > INT32_MAX / 2)
        return E_FAIL;
    const bool videoGoesOn = videoLeft(audioStep_);
    if (!videoGoesOn && audio_->spent())
        return E_FAIL;

    block_.reserve(2); // a valid pointer even for an empty block
    block_.assign(2 * static_cast<size_t>(frames), 0);
    size_t got = audio_->take(block_.data(), static_cast<size_t>(frames));
    // Silence pads the block while frames remain; past the video the rest is given as it is.
    if (!videoGoesOn)
        block_.resize(2 * got);
    ++audioStep_;
    *samples = block_.data();
    *count = static_cast<LONG>(block_.size());
    return S_OK;
}

} // namespace outside

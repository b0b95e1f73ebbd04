// MediaData: frames and their audio in step, at the caller's rates.
#include <cmath>

#include "outside/media_classes.h"

namespace outside {

namespace {

// 25 frames per second when neither the caller nor the source gives a rate.
constexpr double kFallbackFps = 25.0;

bool validRate(double v) {
    return std::isfinite(v) && v > 0.0;
}

} // namespace

HRESULT MediaData::OpenVideo(BSTR path) {
    VideoReader::OpenResult result;
    auto video = VideoReader::open(platform::utf8FromBstr(path), result);
    if (!video)
        return E_FAIL;
    video_ = std::move(video);
    videoStep_ = 0;
    audioStep_ = 0;
    return S_OK;
}

HRESULT MediaData::OpenAudio(BSTR path) {
    auto audio = AudioReader::open(platform::utf8FromBstr(path));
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
    if (audioStep_ == 0)
        audio_->setOutputRate(rate_ > 0 ? rate_ : audio_->sourceRate());
    const double rate = rate_ > 0 ? rate_ : audio_->sourceRate();
    // Block k ends where block k+1 starts, so the blocks never drift from the frames.
    const auto edge = [&](int64_t k) {
        return static_cast<int64_t>(std::floor(static_cast<double>(k) * rate / fps));
    };
    const int64_t frames = edge(audioStep_ + 1) - edge(audioStep_);
    if (frames > INT32_MAX / 2)
        return E_FAIL;
    const bool videoLeft = video_ && video_->hasFrame(audioStep_, fps);
    if (!videoLeft && audio_->spent())
        return E_FAIL;

    block_.reserve(2); // a valid pointer even for an empty block
    block_.assign(2 * static_cast<size_t>(frames), 0);
    size_t got = audio_->take(block_.data(), static_cast<size_t>(frames));
    // Silence pads the block while frames remain; past the video the rest is given as it is.
    if (!videoLeft)
        block_.resize(2 * got);
    ++audioStep_;
    *samples = block_.data();
    *count = static_cast<LONG>(block_.size());
    return S_OK;
}

} // namespace outside

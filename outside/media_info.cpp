// MediaInfo: what a source holds, as MediaData will read it.
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "outside/media_classes.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace outside {

namespace {

// Opens the file a second time, apart from the probe in MediaInfo::Open, and adds one line per
// finding; a failure ends the text early but keeps the file name. The frame count comes from the
// caller, so it is not worked out again here.
std::string describe(const std::string& path, int64_t frames) {
    std::string text = "File: " + std::filesystem::path(path).filename().string() + "\n";
    AVFormatContext* raw = nullptr;
    silenceFfmpegLog();
    // On failure FFmpeg frees the context itself, so ownership passes to the FormatPtr only after
    // success; raw stays in use as a plain alias.
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
        return text + "The file cannot be read.\n";
    FormatPtr format(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0)
        return text + "The file cannot be read.\n";
    // Reused for every line and appended before the next one overwrites it; snprintf cuts a text
    // too long for it.
    char line[256];
    std::snprintf(line, sizeof line, "Format: %s\n",
                  raw->iformat->long_name ? raw->iformat->long_name : raw->iformat->name);
    text += line;
    if (raw->duration != AV_NOPTS_VALUE && raw->duration > 0) {
        // From FFmpeg's microseconds to hundredths of a second, cut off rather than rounded:
        // 3725500000 becomes 372550, shown as 01:02:05.50.
        const int64_t centis = raw->duration / (AV_TIME_BASE / 100);
        std::snprintf(line, sizeof line, "Duration: %02d:%02d:%02d.%02d\n",
                      static_cast<int>(centis / 360000), static_cast<int>(centis / 6000 % 60),
                      static_cast<int>(centis / 100 % 60), static_cast<int>(centis % 100));
        text += line;
    }
    const AVCodec* decoder = nullptr;
    const int v = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (v >= 0 && decoder) {
        AVStream* s = raw->streams[v];
        const double fps = streamFrameRate(raw, s);
        std::snprintf(line, sizeof line, "Video: %s, %dx%d, %.3f fps, %lld frames\n",
                      avcodec_get_name(s->codecpar->codec_id), s->codecpar->width,
                      s->codecpar->height, fps, static_cast<long long>(frames));
    } else {
        std::snprintf(line, sizeof line, "Video: none that can be decoded\n");
    }
    text += line;
    // Cleared so that the video's decoder cannot pass for one of the audio stream.
    decoder = nullptr;
    const int a = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (a >= 0 && decoder) {
        AVStream* s = raw->streams[a];
        std::snprintf(line, sizeof line, "Audio: %s, %d Hz, %d channels\n",
                      avcodec_get_name(s->codecpar->codec_id), s->codecpar->sample_rate,
                      s->codecpar->ch_layout.nb_channels);
    } else {
        std::snprintf(line, sizeof line, "Audio: none that can be decoded\n");
    }
    text += line;
    return text;
}

} // namespace

// Results of an earlier Open are cleared before probing, and opened_ is set even for an unreadable
// file, so the getters then answer S_OK with zeros instead of E_UNEXPECTED.
HRESULT MediaInfo::Open(BSTR path) {
    const std::string file = platform::utf8FromBstr(path);
    opened_ = true;
    frames_ = width_ = height_ = 0;
    fps_ = 0.0;
    std::optional<ProbedStream> probed = probeStream(file, AVMEDIA_TYPE_VIDEO);
    if (!probed) {
        text_ = describe(file, 0);
        return S_OK;
    }
    AVStream* s = probed->stream();
    fps_ = streamFrameRate(probed->format.get(), s);
    const int64_t frames = streamFrameCount(probed->format.get(), s, fps_);
    // Held to what a LONG can carry: 3000000000 frames would be given as 2147483647, while the
    // text below gets the full count.
    frames_ = static_cast<LONG>(std::min<int64_t>(frames, INT32_MAX));
    width_ = s->codecpar->width > 0 ? s->codecpar->width : 0;
    height_ = s->codecpar->height > 0 ? s->codecpar->height : 0;
    // A size with one side missing counts as none: 1920x0 becomes 0x0, so testing either side is
    // enough.
    if (width_ == 0 || height_ == 0)
        width_ = height_ = 0;
    text_ = describe(file, frames);
    return S_OK;
}

HRESULT MediaInfo::GetInfoText(BSTR* text) {
    if (!text)
        return E_POINTER;
    *text = nullptr;
    if (!opened_)
        return E_UNEXPECTED;
    *text = platform::bstrFromUtf8(text_);
    // With a file opened there is always some text, so a null string is reported as lack of
    // memory.
    return *text ? S_OK : E_OUTOFMEMORY;
}

namespace {
// Shared by the numeric getters. Before the first Open it still writes zero, so the caller's
// variable is defined even when the call fails. T is deduced from both value and out, so field and
// parameter types must match exactly.
template <class T> HRESULT give(bool opened, T value, T* out) {
    if (!out)
        return E_POINTER;
    *out = opened ? value : T{};
    return opened ? S_OK : E_UNEXPECTED;
}
} // namespace

HRESULT MediaInfo::GetFrameCount(LONG* frames) {
    return give(opened_, frames_, frames);
}
HRESULT MediaInfo::GetFrameRate(double* framesPerSecond) {
    return give(opened_, fps_, framesPerSecond);
}
HRESULT MediaInfo::GetWidth(LONG* width) {
    return give(opened_, width_, width);
}
HRESULT MediaInfo::GetHeight(LONG* height) {
    return give(opened_, height_, height);
}

} // namespace outside

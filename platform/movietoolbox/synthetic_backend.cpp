// Synthetic movies for exact tests: a text descriptor sets every property, the picture and
// sound are computed from the frame number (syntheticPixel, syntheticSample).
//
// Descriptor: a first line "movietoolbox-synthetic 1", then one setting per line:
//   scale N          time units per second (0 allowed)
//   duration N       length in time units
//   size W H         picture size; 0 0 = no video
//   frame N          length of one video frame in time units
//   sound RATE CH    sound format; "sound none" = no sound
//   fail SEL CODE    the call with selector SEL (hex or decimal) answers CODE
//   chunk N          bytes per PCM write of the exporter
//   reopen N         the exporter closes and reopens its file N times during an export
//   delay N          milliseconds of pause after each PCM write of the exporter
//   block N          largest block in bytes an export into memory fills
// Text after '#' is a comment.
#include "platform/movietoolbox/toolbox_internal.h"

#include <algorithm>
#include <sstream>

namespace platform::mtb {
namespace {

constexpr char kMagic[] = "movietoolbox-synthetic 1";

struct Descriptor {
    TimeScale scale = 600;
    TimeValue duration = 600;
    int width = 64;
    int height = 48;
    TimeValue frame = 24;
    int rate = 44100;
    int channels = 2;
    std::vector<std::pair<uint32_t, OSErr>> failures;
    ExportKnobs knobs;
};

bool parseLines(const std::string& text, Descriptor* d) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line.rfind(kMagic, 0) != 0)
        return false;
    while (std::getline(in, line)) {
        if (auto hash = line.find('#'); hash != std::string::npos)
            line.resize(hash);
        std::istringstream fields(line);
        std::string key;
        if (!(fields >> key))
            continue;
        bool ok = true;
        if (key == "scale") {
            ok = bool(fields >> d->scale);
        } else if (key == "duration") {
            ok = bool(fields >> d->duration);
        } else if (key == "size") {
            ok = bool(fields >> d->width >> d->height) && d->width >= 0 && d->height >= 0 &&
                 d->width <= 0x7FFF && d->height <= 0x7FFF;
        } else if (key == "frame") {
            ok = bool(fields >> d->frame) && d->frame > 0;
        } else if (key == "sound") {
            std::string rate;
            ok = bool(fields >> rate);
            if (ok && rate == "none") {
                d->rate = d->channels = 0;
            } else if (ok) {
                d->rate = std::stoi(rate);
                ok = bool(fields >> d->channels) && d->rate > 0 && d->channels >= 1 &&
                     d->channels <= 2;
            }
        } else if (key == "fail") {
            std::string sel;
            int code = 0;
            ok = bool(fields >> sel >> code);
            if (ok)
                d->failures.emplace_back(uint32_t(std::stoul(sel, nullptr, 0)), OSErr(code));
        } else if (key == "chunk") {
            ok = bool(fields >> d->knobs.chunkBytes);
        } else if (key == "reopen") {
            ok = bool(fields >> d->knobs.reopens);
        } else if (key == "delay") {
            ok = bool(fields >> d->knobs.delayMs);
        } else if (key == "block") {
            ok = bool(fields >> d->knobs.blockBytes);
        } else {
            ok = false;
        }
        if (!ok)
            return false;
    }
    return true;
}

bool parse(const std::string& text, Descriptor* d) {
    try {
        return parseLines(text, d);
    } catch (const std::exception&) { // a number that does not parse
        return false;
    }
}

class SyntheticSound : public PcmSource {
  public:
    SyntheticSound(int sourceRate, int sourceChannels, int rate, int channels, int64_t start)
        : sourceRate_(sourceRate), sourceChannels_(sourceChannels), rate_(rate),
          channels_(channels), next_(start) {}

    // The sound has no end of its own: the exporter stops at the movie's duration.
    uint32_t read(int16_t* out, uint32_t frames) override {
        for (uint32_t i = 0; i < frames; ++i, ++next_) {
            // The source frame shown at this output frame (nearest earlier).
            const auto f = uint32_t(next_ * sourceRate_ / rate_);
            const int16_t left = syntheticSample(f, 0);
            const int16_t right = sourceChannels_ == 2 ? syntheticSample(f, 1) : left;
            if (channels_ == 2) {
                out[2 * i] = left;
                out[2 * i + 1] = right;
            } else {
                out[i] = sourceChannels_ == 2 ? int16_t((int32_t(left) + right) / 2) : left;
            }
        }
        return frames;
    }

  private:
    int sourceRate_, sourceChannels_, rate_, channels_;
    int64_t next_;
};

class SyntheticMovie : public MovieSource {
  public:
    explicit SyntheticMovie(const Descriptor& d) : d_(d) {
        timeScale = d.scale;
        duration = d.duration;
        width = d.width;
        height = d.height;
        soundRate = d.rate;
        soundChannels = d.channels;
    }

    void draw(TimeValue t, uint8_t* argb, int w, int h) override {
        // The frame whose interval holds t; the last one at the end.
        TimeValue shown = duration > 0 ? std::min(t, duration - 1) : 0;
        const auto n = uint32_t(std::max<TimeValue>(shown, 0) / d_.frame);
        for (int y = 0; y < h; ++y) {
            uint8_t* row = argb + size_t(y) * size_t(w) * 4;
            for (int x = 0; x < w; ++x) {
                const SyntheticRgb p = syntheticPixel(n, x, y);
                row[4 * x] = 0xFF;
                row[4 * x + 1] = p.r;
                row[4 * x + 2] = p.g;
                row[4 * x + 3] = p.b;
            }
        }
    }

    std::unique_ptr<PcmSource> openSound(int rate, int channels, int64_t startFrame,
                                         OSErr* err) override {
        if (soundRate == 0) {
            *err = soundSupportNotAvailableErr;
            return nullptr;
        }
        return std::make_unique<SyntheticSound>(soundRate, soundChannels, rate, channels,
                                                startFrame);
    }

    // A sample every `frame` units from 0 while it starts before the end.
    bool videoSample(TimeValue t, bool forward, bool edgeOK, TimeValue* start,
                     TimeValue* length) const override {
        if (width == 0 || height == 0 || duration <= 0)
            return false;
        const int64_t f = d_.frame;
        const int64_t count = (int64_t(duration) + f - 1) / f;
        int64_t k;
        if (forward) {
            k = t < 0 ? 0 : t / f;
            if (t >= 0 && (k * f < t || (!edgeOK && k * f == t)))
                ++k;
        } else {
            if (t < 0)
                return false;
            k = std::min<int64_t>(t / f, count - 1);
            if (!edgeOK && k * f == t)
                --k;
        }
        if (k < 0 || k >= count)
            return false;
        *start = TimeValue(k * f);
        *length = TimeValue(std::min<int64_t>(f, duration - k * f));
        return true;
    }

    ExportKnobs exportKnobs() const override { return d_.knobs; }

    OSErr failureOf(uint32_t selector) const override {
        for (const auto& [sel, code] : d_.failures)
            if (sel == selector)
                return code;
        return noErr;
    }

  private:
    Descriptor d_;
};

} // namespace

bool isSyntheticDescriptor(const std::string& head) {
    return head.rfind(kMagic, 0) == 0;
}

OSErr syntheticFailureOf(const std::string& text, uint32_t selector) {
    Descriptor d;
    if (!parse(text, &d))
        return noErr;
    return SyntheticMovie(d).failureOf(selector);
}

std::unique_ptr<MovieSource> openSyntheticMovie(const std::string& text, OSErr* err) {
    Descriptor d;
    if (!parse(text, &d)) {
        *err = noMovieFound;
        return nullptr;
    }
    return std::make_unique<SyntheticMovie>(d);
}

} // namespace platform::mtb

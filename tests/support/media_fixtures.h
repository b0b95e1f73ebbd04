// Source clips for the media-reader tests, made by the ffmpeg command-line tool from one table
// of kinds, and the command-line tool's own decode of them as the reference.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace testsupport {

enum class SourceKind {
    rgbLossless, // FFV1 RGB in AVI with stereo 48 kHz PCM: frames and audio read back exactly
    yuv420p,     // FFV1 4:2:0 in Matroska, no matrix signalled, no frame count in the file
    yuvBt709,    // the same with BT.709 signalled
    oddSize,     // 321 x 181: rows carry padding
    fps50,       // 50 frames per second
    mono,        // mono 44.1 kHz PCM
    noAudio,
    shortAudio, // audio ends long before the video
    sizeChange, // Motion JPEG whose pictures grow half-way through
};

struct SourceSpec {
    SourceKind kind;
    const char* name;
    int width, height; // of the first picture
    double fps;
    double seconds;
    int sampleRate; // 0: no audio
    int channels;
    double audioSeconds;
    bool rgb; // the pictures are stored as RGB, so they decode to exact BGR
};

inline void PrintTo(const SourceSpec& s, std::ostream* os) {
    *os << s.name;
}

std::span<const SourceSpec> sourceKinds();
const SourceSpec& sourceSpec(SourceKind kind);

// The clip of that kind in folder, made on first use (safe against other test processes making
// it at the same time); throws std::runtime_error when ffmpeg fails.
std::string sourceClip(SourceKind kind, const std::string& folder);

// A clip like rgbLossless of any size, rate, length and stereo sample rate (testsrc2 and two
// tones, FFV1 RGB and PCM in AVI), in folder, made on first use.
std::string patternClip(const std::string& folder, int width, int height, double fps,
                        double seconds, int sampleRate);

// folder/fileName made on first use by `ffmpeg <args> <file>` (the output's format from args or
// the name), safe against other test processes making it at the same time; throws
// std::runtime_error when ffmpeg fails.
std::string ffmpegClip(const std::string& folder, const std::string& fileName,
                       const std::string& args);

// ffmpeg's decode of path's video as top-down bgr24 frames, each width*3*height bytes;
// swsFlags (ffmpeg's -sws_flags) picks its scaler's interpolation when not empty.
std::vector<uint8_t> ffmpegBgr24(const std::string& path, const std::string& swsFlags = {});
// ffmpeg's decode of path's video as 4:2:0 planes (Y, U, V), frame after frame; vf is a filter
// graph (ffmpeg's -vf) applied first when not empty.
std::vector<uint8_t> ffmpegYuv420(const std::string& path, const std::string& vf = {});
// PSNR of plane 0 (Y), 1 (U) or 2 (V) over the frames two 4:2:0 decodes of width x height
// share; 99 when they are equal, NaN when they share no frame.
double yuv420PlanePsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width,
                       int height, int plane);
// ffmpeg's decode of every picture of path's first video track, each once as the decoder gives
// it (none repeated or dropped to fill a frame rate), as A, R, G, B rows.
struct DecodedPictures {
    int width = 0, height = 0;
    std::vector<double> seconds; // presentation time of each picture
    std::string argb;            // the pictures one after another
    // The B, G, R rows of the picture shown at time t: the last one that starts at or before
    // t, the first one before them all.
    std::string bgrAt(double t) const;
};
DecodedPictures ffmpegPictures(const std::string& path);
// ffmpeg's decode of path's audio as interleaved s16 with that channel count and rate.
std::vector<int16_t> ffmpegS16(const std::string& path, int channels, int rate);
// A `key=value` field of ffprobe's first stream of type ("v" or "a"), e.g. "width".
std::string ffprobeField(const std::string& path, const char* type, const std::string& key);
// The pictures ffprobe decodes from path's first video stream; -1 when it names no count.
int ffprobeFrameCount(const std::string& path);

} // namespace testsupport

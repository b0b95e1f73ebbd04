// Source clips made by the ffmpeg command-line tool, and its reference decodes.
#include "tests/support/media_fixtures.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "tests/support/run_command.h"

namespace testsupport {

namespace {

// Generates small test clips by running ffmpeg and decodes clips back through the same tools as
// reference data. A row of this table, or a spec built by patternClip, goes to make, which
// assembles the command line; madeOnce wraps that step so that a finished file is reused by name.
// The decoding functions run ffmpeg or ffprobe, capture standard output and turn it into bytes,
// samples, times or fields. State is kept in the clip folder, not in memory, so a clip outlives
// the process that made it.
constexpr SourceSpec kKinds[] = {
    {SourceKind::rgbLossless, "rgb_lossless", 160, 120, 25.0, 10.0, 48000, 2, 10.0, true},
    {SourceKind::yuv420p, "yuv420p", 176, 144, 25.0, 2.0, 44100, 2, 2.0, false},
    {SourceKind::yuvBt709, "yuv_bt709", 176, 144, 25.0, 1.0, 44100, 2, 1.0, false},
    {SourceKind::oddSize, "odd_size", 321, 181, 25.0, 1.0, 44100, 2, 1.0, true},
    {SourceKind::fps50, "fps50", 96, 64, 50.0, 2.0, 44100, 2, 2.0, true},
    {SourceKind::mono, "mono", 64, 48, 25.0, 1.0, 44100, 1, 1.0, true},
    {SourceKind::noAudio, "no_audio", 64, 48, 25.0, 1.0, 0, 0, 0.0, true},
    {SourceKind::shortAudio, "short_audio", 64, 48, 25.0, 2.0, 44100, 2, 0.5, true},
    {SourceKind::sizeChange, "size_change", 96, 64, 25.0, 0.8, 0, 0, 0.0, false},
};

// Takes the size and length apart from s because the size-changing clip needs two inputs that
// differ from its row. For 321 x 181 the source is made at 322 x 182 and cropped from the top left
// corner; an even 176 stays 176, as 177 & ~1 is 176.
std::string videoSource(const SourceSpec& s, int width, int height, double seconds) {
    std::ostringstream o;
    // The test picture comes in even sizes only: an odd size is cut from the next even one.
    o << "testsrc2=size=" << ((width + 1) & ~1) << 'x' << ((height + 1) & ~1) << ":rate=" << s.fps
      << ":duration=" << seconds << ",format=rgb24,crop=" << width << ':' << height << ":0:0";
    return "-f lavfi -i " + shellQuote(o.str());
}

// The bar in the expression separates channels, so the mono form has a single tone and the other
// form has two. The length comes from audioSeconds, not seconds, which is how the short-audio clip
// gets 0.5 s of sound beside 2 s of pictures.
std::string audioSource(const SourceSpec& s) {
    std::ostringstream o;
    o << "aevalsrc=";
    // Distinct tones per side, so a swapped or mixed channel shows.
    o << (s.channels == 1 ? "0.5*sin(2*PI*440*t)" : "0.5*sin(2*PI*440*t)|0.3*sin(2*PI*660*t)");
    o << ":s=" << s.sampleRate << ":d=" << s.audioSeconds;
    return "-f lavfi -i " + shellQuote(o.str());
}

// Writes the clip straight to out, so callers go through madeOnce, which passes a temporary name.
// The -y flag lets ffmpeg overwrite a leftover file of that name, and -nostdin keeps it from
// reading the test's input.
void make(const SourceSpec& s, const std::string& out) {
    const std::string ff = "ffmpeg -nostdin -v error -y ";
    if (s.kind == SourceKind::sizeChange) {
        // Raw Motion JPEG carries each picture's size in the picture itself: two runs of
        // pictures of different sizes, one after the other, make one stream that changes size.
        const std::string a = out + ".a.mjpeg", b = out + ".b.mjpeg";
        // Each half lasts s.seconds / 2: with 0.8 s at 25 frames per second that is 10 pictures of
        // 96 x 64, followed by 10 of 192 x 128.
        runCommand(ff + videoSource(s, s.width, s.height, s.seconds / 2) +
                   " -c:v mjpeg -pix_fmt yuvj420p -f mjpeg " + shellQuote(a));
        runCommand(ff + videoSource(s, s.width * 2, s.height * 2, s.seconds / 2) +
                   " -c:v mjpeg -pix_fmt yuvj420p -f mjpeg " + shellQuote(b));
        runCommand("cat " + shellQuote(a) + " " + shellQuote(b) + " > " + shellQuote(out));
        std::remove(a.c_str());
        std::remove(b.c_str());
        return;
    }
    std::string cmd = ff + videoSource(s, s.width, s.height, s.seconds);
    // The sound is a second ffmpeg input, so the streams are mapped explicitly: pictures from
    // input 0, sound from input 1. Without audio there is no input 1 to map, and the whole part is
    // left out.
    if (s.sampleRate > 0)
        cmd += " " + audioSource(s) + " -map 0:v -map 1:a -c:a pcm_s16le";
    // FFV1 is lossless, so what a reader gets back can be compared with the source. In the BT.709
    // case the scale filter converts the pixel values with that matrix, while the colour options
    // only label the stream; both are needed for values and label to agree.
    if (s.rgb)
        cmd += " -c:v ffv1 -pix_fmt bgr0 -f avi";
    else if (s.kind == SourceKind::yuvBt709)
        cmd += " -vf scale=out_color_matrix=bt709 -c:v ffv1 -pix_fmt yuv420p -colorspace bt709 "
               "-color_primaries bt709 -color_trc bt709 -f matroska";
    else
        cmd += " -c:v ffv1 -pix_fmt yuv420p -f matroska";
    runCommand(cmd + " " + shellQuote(out));
}

// folder/fileName, made by make(part) on first use under a name of this process and renamed
// into place, so a reader never sees half.
std::string madeOnce(const std::string& folder, const std::string& fileName,
                     const std::function<void(const std::string&)>& make) {
    const std::string path = folder + "/" + fileName;
    // An existing file is taken by name alone. After a change to a table row or to the arguments
    // for a clip, the old file has to be deleted or the name changed, or the old clip stays in
    // use.
    if (std::filesystem::exists(path))
        return path;
    std::filesystem::create_directories(folder);
    const std::string ext = std::filesystem::path(fileName).extension().string();
    // The process id keeps two test processes from writing to the same file, and the original
    // extension stays last because ffmpeg may choose the output format by it. The temporary file
    // lies in the same folder, so the rename does not cross file systems.
    const std::string part = folder + "/." + fileName + "." + std::to_string(getpid()) + ext;
    make(part);
    // Reached only when make has not thrown, so a failed command leaves nothing under the final
    // name. If another process finished first, the rename replaces its file.
    std::filesystem::rename(part, path);
    return path;
}

} // namespace

std::span<const SourceSpec> sourceKinds() {
    return kKinds;
}

const SourceSpec& sourceSpec(SourceKind kind) {
    for (const SourceSpec& s : kKinds)
        if (s.kind == kind)
            return s;
    // Reached only for a kind without a row in kKinds, so a new enumerator needs a row there.
    throw std::logic_error("unknown source kind");
}

std::string sourceClip(SourceKind kind, const std::string& folder) {
    const SourceSpec& s = sourceSpec(kind);
    // The extension has to match the container that make chooses for the same spec: raw Motion
    // JPEG, AVI for RGB, Matroska for the rest.
    const char* ext = kind == SourceKind::sizeChange ? ".mjpeg" : s.rgb ? ".avi" : ".mkv";
    return madeOnce(folder, s.name + std::string(ext),
                    [&](const std::string& part) { make(s, part); });
}

// The kind is set to rgbLossless so that make takes its ordinary path, and the rgb flag selects
// AVI. A sampleRate of 0 gives a clip without sound.
std::string patternClip(const std::string& folder, int width, int height, double fps,
                        double seconds, int sampleRate) {
    std::ostringstream name;
    // The parameters form the name, for example pattern_160x120_25_10_48000.avi, so different
    // settings get different files. Numbers print here with the same default stream precision as
    // in the ffmpeg command, so settings that round to the same name also ask for the same clip.
    name << "pattern_" << width << 'x' << height << '_' << fps << '_' << seconds << '_'
         << sampleRate;
    const SourceSpec s = {SourceKind::rgbLossless,
                          "pattern",
                          width,
                          height,
                          fps,
                          seconds,
                          sampleRate,
                          2,
                          seconds,
                          true};
    return madeOnce(folder, name.str() + ".avi", [&](const std::string& part) { make(s, part); });
}

// The arguments are not part of the name, so each distinct set of arguments needs its own fileName
// within a folder.
std::string ffmpegClip(const std::string& folder, const std::string& fileName,
                       const std::string& args) {
    return madeOnce(folder, fileName, [&](const std::string& part) {
        runCommand("ffmpeg -nostdin -v error -y " + args + " " + shellQuote(part));
    });
}

// The trailing dash sends raw video to standard output, so the returned string holds binary frames
// back to back with no header. The caller needs the picture size to split them.
std::vector<uint8_t> ffmpegBgr24(const std::string& path, const std::string& swsFlags) {
    const std::string flags = swsFlags.empty() ? "" : " -sws_flags " + shellQuote(swsFlags);
    const std::string out = runCommand("ffmpeg -nostdin -v error -i " + shellQuote(path) + flags +
                                       " -map 0:v:0 -f rawvideo -pix_fmt bgr24 -");
    return {out.begin(), out.end()};
}

std::vector<uint8_t> ffmpegYuv420(const std::string& path, const std::string& vf) {
    const std::string out = runCommand("ffmpeg -nostdin -v error -i " + shellQuote(path) +
                                       (vf.empty() ? "" : " -vf " + shellQuote(vf)) +
                                       " -map 0:v:0 -f rawvideo -pix_fmt yuv420p -");
    return {out.begin(), out.end()};
}

double yuv420PlanePsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width,
                       int height, int plane) {
    const size_t luma = size_t(width) * size_t(height);
    // Chroma planes round up for odd sizes. For 176 x 144, luma is 25344 bytes and each chroma
    // plane 88 x 72 = 6336, so a frame has 38016 bytes and plane 2 starts at 31680.
    const size_t chroma = size_t((width + 1) / 2) * size_t((height + 1) / 2);
    const size_t frame = luma + 2 * chroma;
    const size_t from = plane == 0 ? 0 : luma + size_t(plane - 1) * chroma;
    const size_t bytes = plane == 0 ? luma : chroma;
    double sum = 0.0;
    size_t n = 0;
    // Stops at the last whole frame that both decodes contain; extra frames or a partial one at
    // the end are not counted.
    for (size_t f = 0; (f + 1) * frame <= a.size() && (f + 1) * frame <= b.size(); ++f)
        for (size_t i = f * frame + from; i < f * frame + from + bytes; ++i, ++n) {
            const double d = double(a[i]) - double(b[i]);
            sum += d * d;
        }
    // No frame in common compares nothing: NaN fails a bound either way.
    if (n == 0)
        return std::nan("");
    // Equal planes would divide by zero below, so they get a fixed figure.
    if (sum == 0.0)
        return 99.0;
    // The squared peak over the mean squared error, in decibels. If every byte differs by 1, sum
    // equals n and the result is about 48.1.
    return 10.0 * std::log10(255.0 * 255.0 * double(n) / sum);
}

std::vector<int16_t> ffmpegS16(const std::string& path, int channels, int rate) {
    const std::string out =
        runCommand("ffmpeg -nostdin -v error -i " + shellQuote(path) + " -map 0:a:0 -f s16le -ac " +
                   std::to_string(channels) + " -ar " + std::to_string(rate) + " -");
    // The byte count is halved to get samples, counting all channels. The copy takes the bytes in
    // the host's order, so it relies on a little-endian machine.
    std::vector<int16_t> samples(out.size() / 2);
    std::memcpy(samples.data(), out.data(), samples.size() * 2);
    return samples;
}

// Relies on the times being in ascending order: the last index that passes the test wins, and
// index 0 remains when t precedes them all. The small tolerance lets a t computed as a frame time
// still match the printed one.
std::string DecodedPictures::bgrAt(double t) const {
    size_t shown = 0;
    for (size_t i = 0; i < seconds.size(); ++i)
        if (seconds[i] <= t + 1e-9)
            shown = i;
    const size_t bytes = size_t(width) * size_t(height) * 4;
    std::string bgr(size_t(width) * size_t(height) * 3, '\0');
    // Returns an empty string when the wanted picture is not there, as with a decode that holds no
    // pictures.
    if (argb.size() < (shown + 1) * bytes)
        return {};
    const char* p = argb.data() + shown * bytes;
    for (size_t i = 0; i < bgr.size() / 3; ++i) {
        // Reverses the colour order while dropping alpha: source bytes 3, 2 and 1 of each A, R, G,
        // B group become B, G, R.
        bgr[3 * i] = p[4 * i + 3];
        bgr[3 * i + 1] = p[4 * i + 2];
        bgr[3 * i + 2] = p[4 * i + 1];
    }
    return bgr;
}

DecodedPictures ffmpegPictures(const std::string& path) {
    DecodedPictures d;
    std::istringstream probe(runCommand(
        "ffprobe -v error -select_streams v:0 -show_entries "
        "stream=width,height:frame=best_effort_timestamp_time -of default=noprint_wrappers=1 " +
        shellQuote(path)));
    for (std::string line; std::getline(probe, line);) {
        // A line without an equals sign gives npos, whose successor is 0, so key and value both
        // become the whole line and match none of the names below.
        const auto eq = line.find('=');
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "width")
            d.width = std::stoi(value);
        else if (key == "height")
            d.height = std::stoi(value);
        else if (key == "best_effort_timestamp_time")
            d.seconds.push_back(std::stod(value));
    }
    d.argb = runCommand("ffmpeg -nostdin -v error -i " + shellQuote(path) +
                        " -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt argb -");
    // The times come from one tool and the pictures from another, and bgrAt pairs them by index.
    // Pass-through timing keeps ffmpeg from repeating or dropping pictures, and this check catches
    // a count or size that still differs.
    if (d.argb.size() != d.seconds.size() * size_t(d.width) * size_t(d.height) * 4)
        throw std::runtime_error("ffmpeg and ffprobe disagree on the pictures of " + path);
    return d;
}

namespace {
// The value of key in ffprobe's key=value lines (side data may follow the stream's fields).
std::string fieldOf(const std::string& out, const std::string& key) {
    // With the equals sign in the prefix, asking for width cannot match a longer key that begins
    // with width. The first match wins, and a missing key gives an empty string.
    const std::string prefix = key + "=";
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0)
            return line.substr(prefix.size());
    return {};
}
} // namespace

std::string ffprobeField(const std::string& path, const char* type, const std::string& key) {
    return fieldOf(runCommand(std::string("ffprobe -v error -select_streams ") + type +
                              ":0 -show_entries stream=" + key +
                              " -of default=noprint_wrappers=1 " + shellQuote(path)),
                   key);
}

int ffprobeFrameCount(const std::string& path) {
    const std::string count =
        fieldOf(runCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                           "stream=nb_read_frames -of default=noprint_wrappers=1 " +
                           shellQuote(path)),
                "nb_read_frames");
    // A count that is empty or holds anything but digits, such as N/A, becomes -1 before std::stoi
    // could throw on it.
    return count.empty() || count.find_first_not_of("0123456789") != count.npos ? -1
                                                                                : std::stoi(count);
}

} // namespace testsupport

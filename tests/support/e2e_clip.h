// The encoder's end-to-end clip: a moving pattern with seeded noise and each picture's index
// drawn as large blocks (so a decode can say which picture it is), with a 1 kHz sine on the
// left channel and a chirp on the right. Pictures and sound are pure functions of the clip
// settings and the picture number, so a test can make them again to compare. Other contents
// make clips that are hard to code at the formats' rates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// What the pictures show besides the index marks.
enum class ClipContent {
    Pattern, // the moving pattern with noise of ±8
    Noise,   // fresh noise of ±amplitude around mid grey in every picture and plane
    Grain,   // the pattern under fresh film-like grain of about ±amplitude
    Cuts,    // a new grainy scene every cutEvery pictures
    Flash,   // the grainy pattern with picture flashAt all white
};

struct ClipSpec {
    int width = 352, height = 288;
    int fpsNum = 25, fpsDen = 1;
    int frames = 50;
    int sampleRate = 44100;
    uint32_t seed = 1;
    ClipContent content = ClipContent::Pattern;
    int amplitude = 0; // Noise, Grain, Cuts and Flash
    int cutEvery = 4;  // Cuts
    int flashAt = 0;   // Flash

    double fps() const { return static_cast<double>(fpsNum) / fpsDen; }
};

// One 4:2:0 picture: Y is width × height, U and V are (width/2) × (height/2).
struct ClipPicture {
    std::vector<uint8_t> y, u, v;
};

// Picture number k of the clip.
ClipPicture MakeClipPicture(const ClipSpec& spec, int k);

// The number of sample frames that belong to picture k: floor((k+1)·rate/fps) −
// floor(k·rate/fps), computed in double as the converter's media reader does.
int64_t ClipSamplesForPicture(const ClipSpec& spec, int k);
// The sample frames before picture k.
int64_t ClipSamplesBefore(const ClipSpec& spec, int k);
// Interleaved stereo samples for picture k (2 × ClipSamplesForPicture values).
std::vector<int16_t> ClipAudioForPicture(const ClipSpec& spec, int k);

// The index a picture carries, read from a decoded luma plane of the clip's size (a stride
// of width); -1 when the marks cannot be read (a block neither dark nor light).
int ReadClipIndex(const uint8_t* luma, int width, int height);
// Pictures that carry up to this index can be told apart.
int ClipIndexLimit();

// The whole clip as a YUV4MPEG2 file (C420jpeg, progressive) and as a 16-bit stereo WAV;
// throw std::runtime_error when a file cannot be written.
void WriteClipY4m(const ClipSpec& spec, const std::string& path);
void WriteClipWav(const ClipSpec& spec, const std::string& path);

} // namespace testsupport

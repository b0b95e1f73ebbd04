/*
 * Generates a synthetic test clip, picture by picture and sound block by sound block, from nothing
 * but the clip settings and the picture number. A picture starts as a pattern, noise or white,
 * gets its noise or grain from an integer hash, and last receives its number as a row of dark and
 * light blocks. The reader uses the same block geometry to recover that number from decoded luma.
 * Sound is cut at cumulative sample positions, so consecutive blocks join without gaps. The two
 * file writers call these same generators for each picture in order, so the files match what a
 * test computes again.
 */
#include "tests/support/e2e_clip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace testsupport {
namespace {

// Ten bits give the numbers 0 to 1023; picture 1024 would carry the same marks as picture 0.
constexpr int kIndexBits = 10;
constexpr uint8_t kMarkDark = 32, kMarkLight = 224;

// Block size and origin of the index marks: blocks of 32 lines (16 on narrow pictures),
// one row of kIndexBits blocks below a one-macroblock margin, on the macroblock grid.
int MarkBlock(int width) {
    // The writer and the reader of the marks both take their geometry from here. The limit is 336,
    // so a width of 352 gets blocks of 32 and a width of 320 blocks of 16.
    return width >= 16 + kIndexBits * 32 ? 32 : 16;
}

// Scrambles 32 bits with xor-shifts and odd multipliers. Each step can be undone, so different
// inputs give different outputs. Any change here alters every generated picture that has noise.
uint32_t Mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// unique_ptr skips the deleter for a null pointer, so a failed fopen never reaches fclose. The
// result of fclose is dropped, which is why the writers flush explicitly first.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File OpenForWriting(const std::string& path) {
    File f(std::fopen(path.c_str(), "wb"));
    if (!f) {
        throw std::runtime_error("cannot write " + path);
    }
    return f;
}

void Put(std::FILE* f, const void* data, size_t n, const std::string& path) {
    if (n != 0 && std::fwrite(data, 1, n, f) != n) {
        throw std::runtime_error("cannot write " + path);
    }
}

// Emits the low byte first by shifting, whatever the host's byte order: 44100 in 4 bytes becomes
// 44 AC 00 00 in hex. bytes must not exceed 4, the width of v.
void PutLe(std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

} // namespace

namespace {

// Uniform noise in -a..a, a pure function of the clip's seed, the picture, the plane and
// the sample.
int NoiseAt(const ClipSpec& spec, int k, int plane, size_t i, int a) {
    // The seed and picture are hashed first, then mixed with plane and sample, so neighbouring
    // pictures do not share shifted copies of one noise field.
    const uint32_t n = Mix(Mix(spec.seed * 0x85EBCA6BU ^ static_cast<uint32_t>(k) * 0xC2B2AE35U) ^
                           static_cast<uint32_t>(plane) * 0x27D4EB2FU ^ static_cast<uint32_t>(i));
    // For a = 8 the remainder runs from 0 to 16 and the result from -8 to 8. a must not be
    // negative.
    return static_cast<int>(n % static_cast<uint32_t>(2 * a + 1)) - a;
}

// Film-like grain: the mean of three uniform draws, so most samples lie well within ±a.
int GrainAt(const ClipSpec& spec, int k, int plane, size_t i, int a) {
    if (a <= 0) {
        return 0;
    }
    // Each sample owns three consecutive draws, 3i to 3i + 2, so neighbours share none.
    const int sum = NoiseAt(spec, k, plane, 3 * i, a) + NoiseAt(spec, k, plane, 3 * i + 1, a) +
                    NoiseAt(spec, k, plane, 3 * i + 2, a);
    // The sum spans ±3a, so the result can reach ±2a: with a = 6 the extreme is 18 * 2 / 3 = 12.
    return sum * 2 / 3;
}

uint8_t Clamp8(int v) {
    // Takes an int so that sums below 0 or above 255 are limited before they are narrowed to a
    // byte.
    return static_cast<uint8_t>(std::clamp(v, 16, 235));
}

// The moving pattern of scene s (0 for the plain clip): a diagonal ramp moving 3 pixels
// right and 1 down per picture and a slow vertical bar pattern; each scene starts elsewhere
// on it with its own slope and colours.
void DrawPattern(const ClipSpec& spec, int k, int s, ClipPicture& p) {
    const int w = spec.width, h = spec.height;
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            // Picture k + 1 has the same x and yy at column c + 3 and row r + 1, which is the
            // motion. Both may be negative; the masks below still give values from 0 up.
            const int x = c - 3 * k + 97 * s, yy = r - k + 53 * s;
            // The sum runs from 64 to 64 + 127 + 24 = 215, so the cast loses nothing and grain has
            // headroom on both sides.
            p.y[static_cast<size_t>(r) * w + c] = static_cast<uint8_t>(
                64 + (((1 + s % 3) * x + 2 * yy) & 0x7F) + (((x >> 4) & 1) ? 24 : 0));
        }
    }
    for (int r = 0; r < h / 2; ++r) {
        for (int c = 0; c < w / 2; ++c) {
            const size_t i = static_cast<size_t>(r) * (w / 2) + c;
            // Chroma stays within 96 to 159. U drifts right and V drifts up by one chroma sample
            // per picture.
            p.u[i] = static_cast<uint8_t>(128 + ((c - k + 29 * s) & 0x3F) - 32);
            p.v[i] = static_cast<uint8_t>(128 + ((r + k + 41 * s) & 0x3F) - 32);
        }
    }
}

void AddGrain(const ClipSpec& spec, int k, ClipPicture& p) {
    const int a = spec.amplitude;
    for (size_t i = 0; i < p.y.size(); ++i) {
        p.y[i] = Clamp8(p.y[i] + GrainAt(spec, k, 0, i, a));
    }
    for (size_t i = 0; i < p.u.size(); ++i) {
        // Chroma gets half the luma amplitude, rounded down, so an amplitude of 1 leaves it
        // without grain.
        p.u[i] = Clamp8(p.u[i] + GrainAt(spec, k, 1, i, a / 2));
        p.v[i] = Clamp8(p.v[i] + GrainAt(spec, k, 2, i, a / 2));
    }
}

} // namespace

ClipPicture MakeClipPicture(const ClipSpec& spec, int k) {
    const int w = spec.width, h = spec.height;
    ClipPicture p;
    p.y.resize(static_cast<size_t>(w) * h);
    p.u.resize(static_cast<size_t>(w / 2) * (h / 2));
    p.v.resize(p.u.size());
    switch (spec.content) {
    case ClipContent::Pattern:
        DrawPattern(spec, k, 0, p);
        // Seeded noise of ±8 on the luminance.
        for (int r = 0; r < h; ++r) {
            for (int c = 0; c < w; ++c) {
                uint8_t& sample = p.y[static_cast<size_t>(r) * w + c];
                // The picture number occupies the bits from 20 up, clear of the sample index as
                // long as a plane has at most 1048576 samples.
                const uint32_t n = Mix(spec.seed * 0x9E3779B9U ^ (static_cast<uint32_t>(k) << 20) ^
                                       static_cast<uint32_t>(r * w + c));
                sample = Clamp8(sample + static_cast<int>(n % 17) - 8);
            }
        }
        break;
    case ClipContent::Noise:
        for (size_t i = 0; i < p.y.size(); ++i) {
            // Amplitudes above 107 start to clip at the bright end, since 128 + 107 = 235.
            p.y[i] = Clamp8(128 + NoiseAt(spec, k, 0, i, spec.amplitude));
        }
        for (size_t i = 0; i < p.u.size(); ++i) {
            p.u[i] = Clamp8(128 + NoiseAt(spec, k, 1, i, spec.amplitude));
            p.v[i] = Clamp8(128 + NoiseAt(spec, k, 2, i, spec.amplitude));
        }
        break;
    case ClipContent::Grain:
        DrawPattern(spec, k, 0, p);
        AddGrain(spec, k, p);
        break;
    case ClipContent::Cuts:
        // With cutEvery = 4, pictures 0 to 3 are scene 0 and 4 to 7 scene 1. The max keeps a zero
        // setting from dividing by zero.
        DrawPattern(spec, k, k / std::max(1, spec.cutEvery), p);
        AddGrain(spec, k, p);
        break;
    case ClipContent::Flash:
        if (k == spec.flashAt) {
            std::fill(p.y.begin(), p.y.end(), uint8_t{235});
            std::fill(p.u.begin(), p.u.end(), uint8_t{128});
            std::fill(p.v.begin(), p.v.end(), uint8_t{128});
        } else {
            DrawPattern(spec, k, 0, p);
            AddGrain(spec, k, p);
        }
        break;
    }
    // The index marks, most significant bit first; flat blocks survive any quantiser.
    const int block = MarkBlock(w);
    for (int bit = 0; bit < kIndexBits; ++bit) {
        // Picture 5 is 0000000101, so only blocks 7 and 9 are light.
        const bool one = ((k >> (kIndexBits - 1 - bit)) & 1) != 0;
        const int x0 = 16 + bit * block, y0 = 16;
        for (int r = y0; r < y0 + block && r < h; ++r) {
            for (int c = x0; c < x0 + block && c < w; ++c) {
                p.y[static_cast<size_t>(r) * w + c] = one ? kMarkLight : kMarkDark;
            }
        }
        // Neutral chroma under the marks, at half the luma coordinates, keeps them grey.
        for (int r = y0 / 2; r < (y0 + block) / 2 && r < h / 2; ++r) {
            for (int c = x0 / 2; c < (x0 + block) / 2 && c < w / 2; ++c) {
                p.u[static_cast<size_t>(r) * (w / 2) + c] = 128;
                p.v[static_cast<size_t>(r) * (w / 2) + c] = 128;
            }
        }
    }
    return p;
}

int64_t ClipSamplesBefore(const ClipSpec& spec, int k) {
    return static_cast<int64_t>(std::floor(static_cast<double>(k) * spec.sampleRate / spec.fps()));
}

int64_t ClipSamplesForPicture(const ClipSpec& spec, int k) {
    // Subtracting cumulative floors keeps rounding from adding up. At 44100 Hz and 30000/1001
    // pictures per second the first three pictures get 1471, 1471 and 1472 samples.
    return ClipSamplesBefore(spec, k + 1) - ClipSamplesBefore(spec, k);
}

std::vector<int16_t> ClipAudioForPicture(const ClipSpec& spec, int k) {
    const int64_t first = ClipSamplesBefore(spec, k);
    const int64_t n = ClipSamplesForPicture(spec, k);
    const double rate = spec.sampleRate;
    // The chirp sweeps 200 Hz to 8 kHz over the clip's length.
    const double length = std::max(1.0, spec.frames / spec.fps());
    const double f0 = 200.0, f1 = 8000.0;
    std::vector<int16_t> pcm(static_cast<size_t>(2 * n));
    for (int64_t i = 0; i < n; ++i) {
        // Time counts from the start of the clip, not of the picture, so both tones keep their
        // phase across picture boundaries.
        const double t = static_cast<double>(first + i) / rate;
        const double sine = std::sin(2.0 * M_PI * 1000.0 * t);
        // This phase is the integral of a linearly rising frequency. In a 2 second clip the chirp
        // passes 4100 Hz at t = 1.
        const double chirp = std::sin(2.0 * M_PI * (f0 * t + (f1 - f0) * t * t / (2.0 * length)));
        pcm[static_cast<size_t>(2 * i)] = static_cast<int16_t>(std::lround(9000.0 * sine));
        pcm[static_cast<size_t>(2 * i + 1)] = static_cast<int16_t>(std::lround(9000.0 * chirp));
    }
    return pcm;
}

int ClipIndexLimit() {
    return (1 << kIndexBits) - 1;
}

int ReadClipIndex(const uint8_t* luma, int width, int height) {
    const int block = MarkBlock(width);
    // All ten blocks must fit whole, so even the small marks need a picture of at least 176 x 32.
    if (height < 16 + block || width < 16 + kIndexBits * block) {
        return -1;
    }
    int index = 0;
    for (int bit = 0; bit < kIndexBits; ++bit) {
        // The inner half of the block, away from edges a coarse quantiser smears.
        const int x0 = 16 + bit * block + block / 4, y0 = 16 + block / 4;
        long sum = 0;
        for (int r = y0; r < y0 + block / 2; ++r) {
            for (int c = x0; c < x0 + block / 2; ++c) {
                sum += luma[static_cast<size_t>(r) * width + c];
            }
        }
        const long mean = sum / ((block / 2) * (block / 2));
        // Marks are written at 32 and 224, so each mean may drift by 64 before it stops being read
        // as its own bit.
        if (mean > 96 && mean < 160) {
            return -1;
        }
        index = (index << 1) | (mean >= 160 ? 1 : 0);
    }
    return index;
}

void WriteClipY4m(const ClipSpec& spec, const std::string& path) {
    File f = OpenForWriting(path);
    char header[128];
    const int n =
        std::snprintf(header, sizeof header, "YUV4MPEG2 W%d H%d F%d:%d Ip A1:1 C420jpeg\n",
                      spec.width, spec.height, spec.fpsNum, spec.fpsDen);
    Put(f.get(), header, static_cast<size_t>(n), path);
    for (int k = 0; k < spec.frames; ++k) {
        const ClipPicture p = MakeClipPicture(spec, k);
        Put(f.get(), "FRAME\n", 6, path);
        Put(f.get(), p.y.data(), p.y.size(), path);
        Put(f.get(), p.u.data(), p.u.size(), path);
        Put(f.get(), p.v.data(), p.v.size(), path);
    }
    // Buffered data may fail only when it reaches the disk, and the closer would hide that error.
    if (std::fflush(f.get()) != 0) {
        throw std::runtime_error("cannot write " + path);
    }
}

void WriteClipWav(const ClipSpec& spec, const std::string& path) {
    // The per-picture counts add up to exactly this total, so the header can be written before any
    // sound is made. The default clip has 88200 sample frames, or 352800 bytes.
    const int64_t total = ClipSamplesBefore(spec, spec.frames);
    const uint32_t dataBytes = static_cast<uint32_t>(total * 4);
    std::string header = "RIFF";
    // The 36 bytes are the WAVE tag (4), the format chunk (24) and the data chunk's header (8).
    PutLe(header, 36 + dataBytes, 4);
    header += "WAVEfmt ";
    PutLe(header, 16, 4);
    PutLe(header, 1, 2); // PCM
    PutLe(header, 2, 2); // channels
    PutLe(header, static_cast<uint32_t>(spec.sampleRate), 4);
    PutLe(header, static_cast<uint32_t>(spec.sampleRate) * 4, 4);
    PutLe(header, 4, 2);
    PutLe(header, 16, 2);
    header += "data";
    PutLe(header, dataBytes, 4);
    File f = OpenForWriting(path);
    Put(f.get(), header.data(), header.size(), path);
    for (int k = 0; k < spec.frames; ++k) {
        const std::vector<int16_t> pcm = ClipAudioForPicture(spec, k);
        std::string bytes;
        bytes.reserve(pcm.size() * 2);
        for (int16_t s : pcm) {
            // Going through uint16_t keeps the two's complement bits, so -1 is stored as FF FF.
            PutLe(bytes, static_cast<uint16_t>(s), 2);
        }
        Put(f.get(), bytes.data(), bytes.size(), path);
    }
    if (std::fflush(f.get()) != 0) {
        throw std::runtime_error("cannot write " + path);
    }
}

} // namespace testsupport

// The movie toolbox against ffmpeg's decode of the same files, and its exact behaviour on
// synthetic movies.
#include "tests/qtreader/toolbox_test_support.h"

#include "platform/win/win_files.h"
#include "qtreader/reader_support.h"
#include "qtreader/sound_export.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_files.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace qtreadertest;
using testsupport::runCommand;
using testsupport::shellQuote;
using testsupport::TempDir;

namespace {

// Each test gets its own fixture object and with it a fresh directory for the settings files and
// exports it writes.
class MovieToolbox : public ToolboxSuite {
  protected:
    TempDir dir_;

    // The file name is the same on each call, so a later call replaces the earlier settings. Tests
    // that hold two synthetic movies open the first before they write the second.
    std::string synthetic(const std::string& settings) {
        return dir_.writeFile("movie.syn", "movietoolbox-synthetic 1\n" + settings);
    }
};

// Returns bare interleaved samples with no header, which can be compared directly with the data
// part of an exported wave file.
std::string ffmpegPcm(const std::string& path, int rate, int channels) {
    return runCommand("ffmpeg -nostdin -v error -i " + shellQuote(path) +
                      " -vn -f s16le -c:a pcm_s16le -ar " + std::to_string(rate) + " -ac " +
                      std::to_string(channels) + " -");
}

// The index counts 16-bit values, not bytes or frames: channel c of stereo frame f is at 2 * f +
// c. The copy avoids reading an int16_t through a char pointer that may not be aligned for it.
int16_t sampleAt(const std::string& data, size_t index) {
    int16_t v;
    std::memcpy(&v, data.data() + 2 * index, 2);
    return v;
}

// Peak signal-to-noise ratio in dB over all bytes; a mean squared error of 1 gives about 48.1.
// Pictures of different sizes score 0, which fails any minimum.
double psnr(const std::vector<uint8_t>& a, const std::string& b) {
    if (a.size() != b.size())
        return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // The cast makes the char unsigned first; otherwise a byte of 200 could be read as -56 and
        // give a huge difference.
        const double d = double(a[i]) - uint8_t(b[i]);
        sum += d * d;
    }
    const double mse = sum / double(a.size());
    // Equal pictures would divide by zero, so 99 stands for a perfect match.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST_F(MovieToolbox, ScaleDurationAndBoxFollowTheMovieHeader) {
    struct Case {
        const char* file;
        TimeScale scale;
        TimeValue duration;
        int width, height;
    } cases[] = {
        {"t600.mov", 600, 6000, 320, 240},
        {"odd101x75.mov", 600, 1200, 101, 75},
        {"nomvhd.mkv", 600, 1200, 64, 48}, // no header: 1/600 s and round(seconds * 600)
        {"click48.m4a", 1000, 4000, 0, 0}, // no video: an empty box
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TestMovie m(fixture(c.file));
        ASSERT_EQ(m.openResult(), noErr);
        EXPECT_EQ(GetMovieTimeScale(m.movie()), c.scale);
        if (c.duration > 0) {
            EXPECT_EQ(GetMovieDuration(m.movie()), c.duration);
        }
        EXPECT_EQ(m.width(), c.width);
        EXPECT_EQ(m.height(), c.height);
        // A movie without video has no size for ffprobe to print. For the others this checks the
        // table itself against a second reader.
        if (c.width > 0) {
            const std::string size = runCommand(
                "ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of "
                "csv=p=0 " +
                shellQuote(fixture(c.file)));
            EXPECT_EQ(size, std::to_string(c.width) + "," + std::to_string(c.height) + "\n");
        }
    }
}

TEST_F(MovieToolbox, DrawsEqualFfmpegFramesForwardAndBackward) {
    const std::string path = fixture("t600.mov");
    // -5 and 6000 lie outside the movie and must give the first and the last frame. 23 and 24 sit
    // on either side of a frame boundary.
    const std::vector<TimeValue> times = {-5, 0, 23, 24, 1500, 5999, 6000};
    for (bool backward : {false, true}) {
        // One movie serves a whole pass, so each draw starts from the state the one before left.
        // In the backward pass the toolbox has to return to earlier frames instead of just
        // decoding on.
        TestMovie m(path);
        ASSERT_EQ(m.openResult(), noErr);
        std::vector<TimeValue> order = times;
        if (backward)
            std::reverse(order.begin(), order.end());
        for (TimeValue t : order) {
            SCOPED_TRACE(testing::Message() << "t=" << t << (backward ? " backward" : ""));
            // Gives the expected frame: 1500 / 24 = 62, -5 / 24 = 0, and 6000 / 24 = 250, which is
            // clamped to the last frame, 249.
            const int n = std::clamp(t / 24, 0, 249);
            const std::string ref = ffmpegFrameRgb(path, n);
            const std::vector<uint8_t> got = m.drawRgb(t);
            ASSERT_EQ(got.size(), ref.size());
            // The string's char may be signed while the drawn bytes are not, so without the cast
            // values from 128 up would compare as different.
            EXPECT_TRUE(std::equal(got.begin(), got.end(), ref.begin(),
                                   [](uint8_t a, char b) { return a == uint8_t(b); }));
        }
    }
}

TEST_F(MovieToolbox, DrawsOddWidthInRowsOfExactlyFourBytesAPixel) {
    const std::string path = fixture("odd101x75.mov");
    TestMovie m(path);
    ASSERT_EQ(m.openResult(), noErr);
    // 24 * 17 + 5 = 413 is five units into frame 17. With 101 pixels to a row, padding at the row
    // ends would push the following rows out of place.
    const std::vector<uint8_t> got = m.drawRgb(24 * 17 + 5);
    const std::string ref = ffmpegFrameRgb(path, 17);
    ASSERT_EQ(got.size(), ref.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), ref.begin(),
                           [](uint8_t a, char b) { return a == uint8_t(b); }));
}

TEST_F(MovieToolbox, H264DrawsTheRightFrameWithinPsnr) {
    // The right frame comes out near 52 dB from ffmpeg's own conversion (rounding of the
    // YUV to RGB step); a neighbouring frame of this clip is below 21 dB.
    constexpr double kMinPsnr = 40.0;
    const std::string path = fixture("h264.mp4");
    TestMovie m(path);
    ASSERT_EQ(m.openResult(), noErr);
    const TimeScale scale = GetMovieTimeScale(m.movie());
    for (int n : {0, 1, 13, 50, 99}) {
        SCOPED_TRACE(testing::Message() << "frame " << n);
        // This is (n + 1/2) / 25 seconds in movie units. At a scale of 600, frame 13 gives 16200 /
        // 50 = 324, halfway between 312 and 336, so rounding cannot tip it into a neighbour. The
        // product is 64-bit because a fine time scale could overflow 32 bits.
        const auto t = TimeValue((int64_t(n) * scale * 2 + scale) / 50); // mid-frame
        const std::vector<uint8_t> got = m.drawRgb(t);
        EXPECT_GE(psnr(got, ffmpegFrameRgb(path, n)), kMinPsnr);
        // The neighbours must fall below the same limit, which shows that the limit can tell one
        // frame from the next. The two guards keep n - 1 and n + 1 within 0 to 99.
        if (n > 0) {
            EXPECT_LT(psnr(got, ffmpegFrameRgb(path, n - 1)), kMinPsnr);
        }
        if (n < 99) {
            EXPECT_LT(psnr(got, ffmpegFrameRgb(path, n + 1)), kMinPsnr);
        }
    }
}

TEST_F(MovieToolbox, NewGWorldTakesOnlyDepth32AndANonEmptyBox) {
    GWorldPtr world = nullptr;
    // A Rect lists top, left, bottom, right: the first has no height, the second is 2 rows of 3
    // pixels.
    const Rect empty{0, 0, 0, 10}, box{0, 0, 2, 3};
    EXPECT_NE(NewGWorld(&world, 32, &empty, nullptr, nullptr, 0), noErr);
    // A refused call must leave the caller's pointer null, with nothing to dispose.
    EXPECT_EQ(world, nullptr);
    EXPECT_NE(NewGWorld(&world, 24, &box, nullptr, nullptr, 0), noErr);
    ASSERT_EQ(NewGWorld(&world, 32, &box, nullptr, nullptr, 0), noErr);
    PixMapHandle pm = GetGWorldPixMap(world);
    // 3 pixels of 4 bytes, with no padding at the end of the row.
    EXPECT_EQ(pm->rowBytes, 12);
    EXPECT_EQ(GetPixBaseAddr(pm), pm->baseAddr);
    DisposeGWorld(world);
}

TEST_F(MovieToolbox, ExportEqualsFfmpegPcmAndItsTail) {
    const std::string path = fixture("t600.mov");
    const std::string ref = ffmpegPcm(path, 44100, 2);
    // Ten seconds at 44100 frames of 4 bytes. This also stops the test if ffmpeg produced nothing.
    ASSERT_EQ(ref.size(), 441000u * 4);
    TestMovie m(path);
    ASSERT_EQ(m.openResult(), noErr);

    const std::string whole = dir_.file("whole.wav");
    // The settings in braces are rate, bits and channels, in that order.
    ASSERT_EQ(exportSound(m.movie(), whole, 0, 6000, {44100, 16, 2}), noErr);
    WaveFile w = readWave(whole);
    // The file is a 44-byte header and the samples, with nothing after them.
    EXPECT_EQ(testsupport::fileSize(whole), int64_t(44 + ref.size()));
    EXPECT_EQ(runCommand("ffprobe -v error -show_entries stream=codec_name,channels,sample_rate "
                         "-of csv=p=0 " +
                         shellQuote(whole)),
              "pcm_s16le,44100,2\n");
    EXPECT_TRUE(w.data == ref);

    const std::string tail = dir_.file("tail.wav");
    // 1200 units at 600 a second are two seconds, or 88200 frames of 4 bytes, so the tail must
    // equal the reference from byte 352800 to its end.
    ASSERT_EQ(exportSound(m.movie(), tail, 1200, 6000 - 1200, {44100, 16, 2}), noErr);
    w = readWave(tail);
    EXPECT_TRUE(w.data == ref.substr(352800));
}

TEST_F(MovieToolbox, ExportWithoutSettingsKeepsTheSourceFormat) {
    TestMovie m(fixture("click48.m4a"));
    ASSERT_EQ(m.openResult(), noErr);
    const std::string out = dir_.file("keep.wav");
    // Empty braces ask for no rate, size or channel count. Twice the time scale is two seconds,
    // whatever the scale is.
    ASSERT_EQ(exportSound(m.movie(), out, 0, 2 * GetMovieTimeScale(m.movie()), {}), noErr);
    const WaveFile w = readWave(out);
    EXPECT_EQ(w.rate, 48000);
    EXPECT_EQ(w.channels, 1);
    EXPECT_EQ(w.bits, 16);
    // Two seconds of 48000 mono frames, 2 bytes each.
    EXPECT_EQ(w.dataSize, 2u * 48000 * 2);
}

// The movie with the last fragment of a track decoding from 2^62 on, as a damaged file may
// say: the track's media seems to run on for millions of years.
std::string farFragmentCopy(const TempDir& dir, const std::string& from, uint32_t track) {
    std::string bytes = testsupport::readFileBytes(from);
    // MP4 numbers are big-endian. The cast to uint8_t keeps a byte from 0x80 up from being
    // sign-extended over the bits already collected.
    auto be32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | uint8_t(bytes[at + size_t(i)]);
        return v;
    };
    const std::vector<Box> fragments = boxesOf(bytes, "moof");
    EXPECT_FALSE(fragments.empty());
    bool patched = false;
    // Looks only inside the last moof. The 8 bytes skipped are the box's own size and type, so the
    // search starts at its children.
    for (const Box& traf : boxesOf(bytes, "traf", fragments.back().at + 8,
                                   fragments.back().at + fragments.back().size)) {
        const std::vector<Box> tfhd = boxesOf(bytes, "tfhd", traf.at + 8, traf.at + traf.size);
        const std::vector<Box> tfdt = boxesOf(bytes, "tfdt", traf.at + 8, traf.at + traf.size);
        // The track number follows 8 bytes of box header and 4 of version and flags, hence offset
        // 12. Fragments of other tracks stay as they are.
        if (tfhd.empty() || tfdt.empty() || be32(tfhd[0].at + 12) != track)
            continue;
        EXPECT_EQ(bytes[tfdt[0].at + 8], 1); // version 1: a 64-bit decode time
        // Big-endian 0x40 followed by seven zero bytes is 2^62. The patch is as long as the field
        // it replaces, so no box size or offset in the file changes.
        const char far[8] = {'\x40', 0, 0, 0, 0, 0, 0, 0};
        bytes.replace(tfdt[0].at + 12, 8, far, 8);
        patched = true;
    }
    // Without this check, a track number that matches nothing would give an unchanged copy, and
    // the test would be comparing two intact movies.
    EXPECT_TRUE(patched);
    return dir.writeFile("far.mp4", bytes);
}

// The silence after the sound reaches the end of the export, not past it, however far the
// pictures seem to go on.
TEST_F(MovieToolbox, ExportOfAMovieWithAFarFragmentEndsWithTheInterval) {
    const std::string path = fixture("fragmented.mp4");
    TestMovie intact(path);
    ASSERT_EQ(intact.openResult(), noErr);
    const TimeScale scale = GetMovieTimeScale(intact.movie());
    const TimeValue length = GetMovieDuration(intact.movie());
    TestMovie far(farFragmentCopy(dir_, path, 1)); // the video track
    ASSERT_EQ(far.openResult(), noErr);
    // The real length does not fit a 32-bit TimeValue, so the duration stops at its largest value.
    EXPECT_EQ(GetMovieDuration(far.movie()), 0x7FFFFFFF);

    const std::string intactWave = dir_.file("intact.wav"), farWave = dir_.file("far.wav");
    ASSERT_EQ(exportSound(intact.movie(), intactWave, 0, length, {}), noErr);
    // Uses the intact movie's length for both exports. The far movie's own duration would ask for
    // an interval of 0x7FFFFFFF units.
    ASSERT_EQ(exportSound(far.movie(), farWave, 0, length, {}), noErr);
    const WaveFile a = readWave(intactWave), b = readWave(farWave);
    ASSERT_EQ(b.rate, 48000);
    // The frame count is length * rate / scale rounded down, at 4 bytes a frame. The product is
    // made in 64 bits since it can pass 2^31 for quite short movies.
    EXPECT_EQ(b.dataSize, uint32_t(int64_t(length) * b.rate / scale) * 4);
    // The intact export may stop where its sound ends. The far one must begin with the same bytes
    // and hold nothing but zeros from there to the end of the interval.
    EXPECT_LE(a.dataSize, b.dataSize);
    EXPECT_TRUE(b.data.compare(0, a.data.size(), a.data) == 0);
    EXPECT_EQ(b.data.find_first_not_of('\0', a.data.size()), std::string::npos);
}

TEST_F(MovieToolbox, ResampledMonoClickPeaksAtItsTimeInBothChannels) {
    TestMovie m(fixture("click48.m4a"));
    ASSERT_EQ(m.openResult(), noErr);
    const std::string out = dir_.file("click.wav");
    ASSERT_EQ(exportSound(m.movie(), out, 0, GetMovieDuration(m.movie()), {44100, 16, 2}), noErr);
    const WaveFile w = readWave(out);
    ASSERT_EQ(w.channels, 2);
    const size_t frames = w.data.size() / 4;
    // Makes sure the export reaches past the place where the click is expected, two seconds in,
    // before a peak is searched for.
    ASSERT_GT(frames, 88200u + 100);
    size_t peak[2] = {0, 0};
    for (size_t f = 0; f < frames; ++f) {
        // The source is mono, so the two output channels must be identical in each frame, not just
        // at the peak.
        EXPECT_EQ(sampleAt(w.data, 2 * f), sampleAt(w.data, 2 * f + 1)) << "frame " << f;
        // Keeps the loudest frame of each channel. The comparison is strict, so the first of
        // several equal peaks wins.
        for (int c = 0; c < 2; ++c)
            if (std::abs(sampleAt(w.data, 2 * f + c)) > std::abs(sampleAt(w.data, 2 * peak[c] + c)))
                peak[c] = f;
    }
    // Two seconds at 44100 are 88200 frames. The tolerance of two frames, about 45 microseconds,
    // leaves room for the rounding of the resampler.
    EXPECT_NEAR(double(peak[0]), 88200.0, 2.0);
    EXPECT_NEAR(double(peak[1]), 88200.0, 2.0);
}

TEST_F(MovieToolbox, ExportWritesExactlyTheFramesOfItsInterval) {
    // floor((start + duration) * rate / scale) - round(start * rate / scale)
    struct Case {
        TimeScale scale;
        int rate;
        TimeValue start, duration;
        uint32_t frames;
    } cases[] = {
        {600, 44100, 0, 6000, 441000}, {600, 44100, 1, 1, 147 - 74}, {600, 22050, 1, 1, 73 - 37},
        {90000, 44100, 3, 7, 4 - 1},   {1000, 48000, 500, 0, 0},
    };
    // With scale 600, rate 44100, start 1 and duration 1, the end is 2 * 73.5 = 147 and the start
    // 73.5 rounds up to 74, leaving 73 frames. With scale 90000, start 3 and duration 7, the end
    // 4.9 goes down to 4 and the start 1.47 to 1, leaving 3.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale << " " << c.rate << " " << c.start);
        // The movie's own sound has the rate of the case and the export is given no settings, so
        // nothing is resampled and samples can be compared exactly.
        const std::string path =
            synthetic("scale " + std::to_string(c.scale) + "\nduration 100000\nsound " +
                      std::to_string(c.rate) + " 2\n");
        TestMovie m(path);
        ASSERT_EQ(m.openResult(), noErr);
        const std::string out = dir_.file("n.wav");
        ASSERT_EQ(exportSound(m.movie(), out, c.start, c.duration, {}), noErr);
        const WaveFile w = readWave(out);
        ASSERT_EQ(w.dataSize, c.frames * 4);
        // Rounds start * rate / scale to the nearest whole frame in integers, halves upward: (1 *
        // 44100 * 2 + 600) / 1200 = 74.
        const auto first = uint32_t((int64_t(c.start) * c.rate * 2 + c.scale) / (2 * c.scale));
        // Looks at every 997th frame to save time. Each is compared with the sample at its place
        // in the movie, not in the export. An empty export skips the loop.
        for (uint32_t f = 0; f < c.frames; f += 997)
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ(sampleAt(w.data, 2 * f + ch), syntheticSample(first + f, ch));
    }
}

TEST_F(MovieToolbox, ExportConvertsChannelsAndSampleSize) {
    struct Case {
        int sourceChannels, channels, bits;
    } cases[] = {{1, 2, 16}, {2, 1, 16}, {2, 2, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sourceChannels << "->" << c.channels << "/" << c.bits);
        // The source already has the rate asked for, so only the channel count and the sample size
        // change.
        TestMovie m(synthetic("sound 44100 " + std::to_string(c.sourceChannels) + "\n"));
        ASSERT_EQ(m.openResult(), noErr);
        const std::string out = dir_.file("c.wav");
        ASSERT_EQ(exportSound(m.movie(), out, 0, 600, {44100, c.bits, c.channels}), noErr);
        const WaveFile w = readWave(out);
        ASSERT_EQ(w.channels, c.channels);
        ASSERT_EQ(w.bits, c.bits);
        // 600 units come to one second here, so there are 44100 frames whatever the format.
        ASSERT_EQ(w.dataSize, 44100u * c.channels * c.bits / 8);
        for (uint32_t f = 0; f < 44100; f += 101) {
            const int16_t l = syntheticSample(f, 0);
            // A mono source has no second channel; its one sample is expected on both sides.
            const int16_t r = c.sourceChannels == 2 ? syntheticSample(f, 1) : l;
            if (c.bits == 8) {
                // 8-bit wave samples are unsigned with silence at 128: the high byte is kept and
                // shifted up, so -32768 becomes 0, 0 becomes 128 and 32767 becomes 255.
                ASSERT_EQ(uint8_t(w.data[2 * f]), uint8_t((l >> 8) + 128));
                ASSERT_EQ(uint8_t(w.data[2 * f + 1]), uint8_t((r >> 8) + 128));
            } else if (c.channels == 2) {
                ASSERT_EQ(sampleAt(w.data, 2 * f), l);
                ASSERT_EQ(sampleAt(w.data, 2 * f + 1), r);
            } else {
                // Mono is the mean of both channels. The sum is an int and cannot overflow, and
                // the division rounds toward zero: -3 and 0 give -1.
                ASSERT_EQ(sampleAt(w.data, f), int16_t((l + r) / 2));
            }
        }
    }
}

TEST_F(MovieToolbox, SettingsOutsideSoundOrNotPcmLeaveTheFormat) {
    // The source differs from the rate tried below, so a setting that was wrongly taken would show
    // in the exported file.
    TestMovie m(synthetic("sound 22050 1\n"));
    ASSERT_EQ(m.openResult(), noErr);
    ComponentInstance exporter = OpenDefaultComponent(fourCC("spit"), fourCC("WAVE"));
    ASSERT_NE(exporter, nullptr);
    QTAtomContainer s = nullptr;
    ASSERT_EQ(QTNewAtomContainer(&s), noErr);
    // The rate is a big-endian 16.16 fixed-point number: 0xAC44 is 44100 and the fraction is zero.
    const uint8_t rate[4] = {0xAC, 0x44, 0, 0};
    // A rate at the root is not a sound setting.
    ASSERT_EQ(QTInsertChild(s, kParentAtomIsContainer, fourCC("ssrt"), 0, 0, 4, rate, nullptr),
              noErr);
    // A misplaced setting is ignored, not refused: the call succeeds although nothing in the
    // container applies.
    EXPECT_EQ(MovieExportSetSettingsFromAtomContainer(exporter, s), noErr);
    // A compressed type is refused, and the rate beside it is not taken either.
    QTAtom sound = 0;
    ASSERT_EQ(QTInsertChild(s, kParentAtomIsContainer, fourCC("soun"), 1, 0, 0, nullptr, &sound),
              noErr);
    const uint8_t aac[4] = {'a', 'a', 'c', ' '};
    QTInsertChild(s, sound, fourCC("ssct"), 0, 0, 4, aac, nullptr);
    QTInsertChild(s, sound, fourCC("ssrt"), 0, 0, 4, rate, nullptr);
    // The container must be taken or refused as a whole. If the rate were applied before the type
    // was checked, the failed call would still change the export to 44100.
    EXPECT_NE(MovieExportSetSettingsFromAtomContainer(exporter, s), noErr);
    // The container is gone before the export starts, so the exporter has to work from what it
    // kept itself.
    QTDisposeAtomContainer(s);
    const std::string out = dir_.file("s.wav");
    const FSSpec spec = specOf(out);
    ASSERT_EQ(MovieExportToFile(exporter, &spec, m.movie(), nullptr, 0, 600), noErr);
    CloseComponent(exporter);
    const WaveFile w = readWave(out);
    EXPECT_EQ(w.rate, 22050);
    EXPECT_EQ(w.channels, 1);
}

TEST_F(MovieToolbox, SyntheticKnobsFailCallsAndRefuseImpossibleExports) {
    {
        // The fail setting names a call by number and the error it is to return. This one makes
        // opening the movie fail.
        TestMovie m(synthetic("fail 0x20192 -43\n"));
        EXPECT_EQ(m.openResult(), fnfErr);
    }
    {
        TestMovie m(synthetic("fail 0x81 -36\n"));
        // Opening still works, so the failure reaches the caller from the export alone.
        ASSERT_EQ(m.openResult(), noErr);
        EXPECT_EQ(exportSound(m.movie(), dir_.file("f.wav"), 0, 600, {}), ioErr);
    }
    // With a time scale of 0 no time can be turned into a frame number, and with no sound there is
    // nothing to write. Both movies open normally and are refused only for export.
    for (const char* settings : {"scale 0\n", "sound none\n"}) {
        SCOPED_TRACE(settings);
        TestMovie m(synthetic(settings));
        ASSERT_EQ(m.openResult(), noErr);
        ComponentInstance exporter = OpenDefaultComponent(fourCC("spit"), fourCC("WAVE"));
        // Starts as 1 because the call itself returns noErr and gives its answer through this
        // flag; a value left untouched would fail the test.
        Boolean valid = 1;
        EXPECT_EQ(MovieExportValidate(exporter, m.movie(), nullptr, &valid), noErr);
        EXPECT_FALSE(valid);
        CloseComponent(exporter);
        EXPECT_NE(exportSound(m.movie(), dir_.file("x.wav"), 0, 600, {}), noErr);
    }
    TestMovie missing(dir_.file("absent.mov"));
    EXPECT_EQ(missing.openResult(), fnfErr);
    // Asking for an exporter of another file type gives null, not an error code.
    EXPECT_EQ(OpenDefaultComponent(fourCC("spit"), fourCC("MooV")), nullptr);
}

// Samples every 24 units from 0 while they start before 100: 0, 24, 48, 72, 96 (4 long).
TEST_F(MovieToolbox, NextInterestingTimeWalksTheVideoSamples) {
    TestMovie m(synthetic("scale 600\nduration 100\nsize 8 8\nframe 24\n"));
    ASSERT_EQ(m.openResult(), noErr);
    const OSType vide = fourCC("vide"), soun = fourCC("soun");
    // With the edge flag a sample that starts exactly at the given time counts; without it the
    // search goes on to the next one in the direction of the rate.
    constexpr int16_t kSample = nextTimeMediaSample, kEdge = nextTimeMediaSample | nextTimeEdgeOK;
    struct Case {
        TimeValue from;
        int16_t flags;
        Fixed rate;
        const OSType* type; // null: every kind of media
        TimeValue time, duration;
    } cases[] = {
        {0, kEdge, fixed1, &vide, 0, 24},          {0, kSample, fixed1, &vide, 24, 24},
        {23, kSample, fixed1, &vide, 24, 24},      {-5, kSample, fixed1, &vide, 0, 24},
        {96, kSample, fixed1, &vide, -1, 0},       {96, kEdge, fixed1, &vide, 96, 4},
        {48, kSample, -fixed1, &vide, 24, 24},     {48, kEdge, -fixed1, &vide, 48, 24},
        {500, kSample, -fixed1, &vide, 96, 4},     {0, kSample, -fixed1, &vide, -1, 0},
        {0, kSample, fixed1, nullptr, 24, 24},     {0, kSample, fixed1, &soun, -1, 0},
        {0, nextTimeEdgeOK, fixed1, &vide, -1, 0}, {0, kSample, 0, &vide, -1, 0},
    };
    // Forward from 0 finds 0 with the edge flag and 24 without. Backward from 48 gives 48 and 24.
    // Backward from 500, past the end, gives the last sample, at 96 and 4 long. When nothing is
    // found, the time is -1 and the duration 0; the same goes for a rate of 0 and for the edge
    // flag without a kind of sample.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " flags " << c.flags << " rate "
                                        << c.rate << (c.type == &soun ? " sound" : ""));
        // An unlikely starting value, so an output the call forgot to set cannot pass for a
        // result.
        TimeValue time = 12345, duration = 12345;
        GetMovieNextInterestingTime(m.movie(), c.flags, c.type ? 1 : 0, c.type, c.from, c.rate,
                                    &time, &duration);
        EXPECT_EQ(time, c.time);
        EXPECT_EQ(duration, c.duration);
    }
    TestMovie soundOnly(synthetic("size 0 0\n"));
    TimeValue time = 0;
    // A movie with an empty picture has no video samples to find. The null shows that a caller
    // need not ask for the duration.
    GetMovieNextInterestingTime(soundOnly.movie(), kEdge, 1, &vide, 0, fixed1, &time, nullptr);
    EXPECT_EQ(time, -1);
    GetMovieNextInterestingTime(nullptr, kEdge, 1, &vide, 0, fixed1, &time, nullptr);
    EXPECT_EQ(time, -1);
}

// A block the caller owns, disposed when it goes.
struct Block {
    Handle h = NewHandle(0);
    // The block is tied to this object's scope, so tests pass b.h along and never copy the Block;
    // a copy would dispose the same handle a second time.
    ~Block() { DisposeHandle(h); }
};

// Reads the number byte by byte, so p need not be aligned. Each byte is made unsigned and widened
// before its shift, which keeps sign bits out of the higher bytes.
uint32_t be32At(const char* p) {
    return uint32_t(uint8_t(p[0])) << 24 | uint32_t(uint8_t(p[1])) << 16 |
           uint32_t(uint8_t(p[2])) << 8 | uint8_t(p[3]);
}

TEST_F(MovieToolbox, SoundResourceHoldsTheMoviesOwnSoundOfTheInterval) {
    TestMovie m(synthetic("scale 600\nduration 900\nsound 22050 1\n"));
    ASSERT_EQ(m.openResult(), noErr);
    Block b;
    ASSERT_NE(b.h, nullptr);
    // The block starts empty; the call below has to grow it to fit the resource.
    EXPECT_EQ(GetHandleSize(b.h), 0);
    // 300 units from 750, of which 150 lie within the movie.
    ASSERT_EQ(
        PutMovieIntoTypedHandle(m.movie(), nullptr, fourCC("snd "), b.h, 750, 300, 0, nullptr),
        noErr);
    SoundComponentData d{};
    uint32_t frames = 0, offset = 0;
    ASSERT_EQ(ParseSndHeader(b.h, &d, &frames, &offset), noErr);
    // The samples are signed 16-bit and big-endian, unlike those of a wave file.
    EXPECT_EQ(d.format, fourCC("twos"));
    EXPECT_EQ(d.numChannels, 1);
    EXPECT_EQ(d.sampleSize, 16);
    // The rate is 16.16 fixed point, with the whole hertz in the upper half.
    EXPECT_EQ(d.sampleRate, 22050u << 16);
    // The end is cut at the movie's 900 units, 33075 frames. The start, 27562.5, rounds up to
    // 27563, and the difference is 5512.
    EXPECT_EQ(frames, 5512u); // floor(900 * 22050 / 600) - round(750 * 22050 / 600)
    EXPECT_EQ(d.sampleCount, 5512);
    EXPECT_EQ(GetHandleSize(b.h), int32_t(offset + 2 * frames));
    // The buffer points into the block itself and is not a copy, so it holds only as long as the
    // block is neither resized nor disposed.
    EXPECT_EQ(d.buffer, reinterpret_cast<uint8_t*>(*b.h + offset));
    for (uint32_t f = 0; f < frames; ++f) {
        const auto* p = d.buffer + 2 * f;
        // Puts the big-endian pair together and compares it with the movie's frame 27563 + f, as
        // the interval starts at that frame.
        ASSERT_EQ(int16_t(uint16_t(p[0] << 8 | p[1])), syntheticSample(27563 + f, 0)) << f;
    }

    // Errors: another type, no sound, a block the toolbox did not make, nothing to parse.
    EXPECT_EQ(PutMovieIntoTypedHandle(m.movie(), nullptr, fourCC("moov"), b.h, 0, 600, 0, nullptr),
              paramErr);
    TestMovie silent(synthetic("sound none\n"));
    EXPECT_EQ(
        PutMovieIntoTypedHandle(silent.movie(), nullptr, fourCC("snd "), b.h, 0, 600, 0, nullptr),
        soundSupportNotAvailableErr);
    // Has the shape of a Handle but did not come from NewHandle. The toolbox must refuse it with
    // an error, and GetHandleSize reports 0 for it.
    char* foreign[1] = {nullptr};
    EXPECT_EQ(
        PutMovieIntoTypedHandle(m.movie(), nullptr, fourCC("snd "), foreign, 0, 600, 0, nullptr),
        paramErr);
    EXPECT_EQ(GetHandleSize(foreign), 0);
    Block empty;
    EXPECT_EQ(ParseSndHeader(empty.h, &d, &frames, &offset), paramErr);
}

// Hand-made resources: a standard header of 8-bit samples, and ones that do not hold what they
// say.
TEST_F(MovieToolbox, ParseSndHeaderReadsStandardHeadersAndRefusesDamagedOnes) {
    // Format 1, one sampled-sound data format, one buffer command pointing at offset 20, a
    // standard header of 3 bytes at 11025 Hz.
    const unsigned char standard[] = {0,    1,    0,    1, 0, 5, 0, 0, 0,    0x80, 0,
                                      1,    0x80, 0x51, 0, 0, 0, 0, 0, 20, // command
                                      0,    0,    0,    0, 0, 0, 0, 3, 0x2B, 0x11, 0,
                                      0,    0,    0,    0, 0, 0, 0, 0, 0,    0,    0x3C, // header
                                      0x80, 0x90, 0x70};
    struct Case {
        const char* what;
        size_t size; // bytes of the resource kept
        // Zero means no patch, so byte 0 itself cannot be patched. Byte 1 belongs to the format
        // number, byte 12 holds the flag that makes the command's parameter an offset, and byte 40
        // tells the kind of header.
        size_t patchAt;
        unsigned char patch;
        OSErr result;
    } cases[] = {
        {"whole", sizeof standard, 0, 0, noErr},
        {"a sample missing", sizeof standard - 1, 0, 0, paramErr},
        {"format 3", sizeof standard, 1, 3, paramErr},
        {"no data offset", sizeof standard, 12, 0x00, paramErr},
        {"compressed header", sizeof standard, 40, 0xFE, paramErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The handle gets exactly the bytes kept, so the shortened case really ends one sample
        // before the length its header claims.
        Handle h = NewHandle(int32_t(c.size));
        std::memcpy(*h, standard, c.size);
        if (c.patchAt)
            (*h)[c.patchAt] = char(c.patch);
        SoundComponentData d{};
        uint32_t frames = 0, offset = 0;
        EXPECT_EQ(ParseSndHeader(h, &d, &frames, &offset), c.result);
        if (c.result == noErr) {
            // Standard headers carry unsigned 8-bit samples, which is the format this code stands
            // for.
            EXPECT_EQ(d.format, fourCC("raw "));
            EXPECT_EQ(d.numChannels, 1);
            EXPECT_EQ(d.sampleSize, 8);
            EXPECT_EQ(d.sampleRate, 11025u << 16);
            EXPECT_EQ(frames, 3u);
            // The header starts at 20 and takes 22 bytes, so the samples begin at 42.
            EXPECT_EQ(offset, 42u);
            // Offset 28 is the rate field, 8 bytes into the header. It must still hold the
            // original bytes after parsing, and 0x2B11 is 11025.
            EXPECT_EQ(be32At(*h + 28), 0x2B110000u);
        }
        DisposeHandle(h);
    }
}

TEST_F(MovieToolbox, ExportToHandleHoldsWhatTheFileWould) {
    // The synthetic movie has to be resampled from 48000 to 44100, while the real one already has
    // the rate asked for.
    for (const std::string& path :
         {synthetic("scale 600\nduration 1200\nsound 48000 2\n"), fixture("t600.mov")}) {
        SCOPED_TRACE(path);
        TestMovie m(path);
        ASSERT_EQ(m.openResult(), noErr);
        const std::string file = dir_.file("file.wav");
        ASSERT_EQ(exportSound(m.movie(), file, 300, 600, {44100, 16, 2}), noErr);
        // Needs the same settings as the file export above, or the two results could not be equal
        // byte for byte.
        ComponentInstance exporter = openWaveExporter({44100, 16, 2});
        ASSERT_NE(exporter, nullptr);
        Block b;
        ASSERT_EQ(MovieExportToHandle(exporter, b.h, m.movie(), nullptr, 300, 600), noErr);
        const std::string fileBytes = testsupport::readFileBytes(file);
        EXPECT_EQ(GetHandleSize(b.h), int32_t(fileBytes.size()));
        // Compares header and samples together. The length is passed because the data holds zero
        // bytes, at which a plain C string would end.
        EXPECT_TRUE(std::string(*b.h, size_t(GetHandleSize(b.h))) == fileBytes);

        char* foreign[1] = {nullptr};
        EXPECT_EQ(MovieExportToHandle(exporter, foreign, m.movie(), nullptr, 0, 600), paramErr);
        EXPECT_EQ(MovieExportToHandle(nullptr, b.h, m.movie(), nullptr, 0, 600),
                  badComponentInstance);
        CloseComponent(exporter);
    }
}

// A block's size is 32 bits: an export that would grow it past its limit (lowered here from
// 2^31 - 1 bytes) fails and leaves the block as it was.
TEST_F(MovieToolbox, ExportToHandleRefusesToGrowABlockPastItsLimit) {
    constexpr int32_t kWhole = 44 + 48000 * 4; // 1 s of 48 kHz stereo
    ComponentInstance exporter = openWaveExporter({48000, 16, 2});
    ASSERT_NE(exporter, nullptr);
    // One block is shared by all the cases, in order: the first fills it, and the refused exports
    // after it must leave that content in place.
    Block b;
    struct Case {
        int32_t limit;
        ComponentResult result;
        int32_t size; // of the block afterwards
    } cases[] = {
        {kWhole, noErr, kWhole},
        {kWhole - 1, memFullErr, kWhole}, // the earlier export stays
        {43, memFullErr, kWhole},         // not even the header
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        // In chunks of 4000 bytes the sound comes in 48 pieces. A limit one byte short is crossed
        // only by the last of them, when nearly the whole export is done.
        TestMovie m(synthetic("scale 600\nduration 1200\nsound 48000 2\nchunk 4000\nblock " +
                              std::to_string(c.limit) + "\n"));
        ASSERT_EQ(m.openResult(), noErr);
        EXPECT_EQ(MovieExportToHandle(exporter, b.h, m.movie(), nullptr, 300, 600), c.result);
        EXPECT_EQ(GetHandleSize(b.h), c.size);
    }
    // After the two refusals the block still holds the first export: one second from 300 units on,
    // which is 48000 frames starting at frame 24000.
    const auto* data = reinterpret_cast<const uint8_t*>(*b.h);
    EXPECT_TRUE(std::vector<uint8_t>(data + 44, data + kWhole) ==
                syntheticSoundBytes(24000, 48000));
    CloseComponent(exporter);
}

TEST_F(MovieToolbox, TheDialogTakesOnlyAnIntervalOfTheMovie) {
    TestMovie m(synthetic("scale 600\nduration 1200\n"));
    // Here the dialog's own call is made to fail, which stands for a user who cancels.
    TestMovie refusing(synthetic("scale 600\nduration 1200\nfail 0x86 -128\n"));
    ComponentInstance exporter = OpenDefaultComponent(fourCC("spit"), fourCC("WAVE"));
    struct Case {
        Movie movie;
        TimeValue start, duration;
        ComponentResult result;
    } cases[] = {
        {m.movie(), 0, 0, noErr},      {m.movie(), 0, 1200, noErr},
        {m.movie(), 600, 600, noErr},  {m.movie(), 600, 601, paramErr},
        {m.movie(), -1, 10, paramErr}, {m.movie(), 0, -1, paramErr},
        {nullptr, 0, 0, paramErr},     {refusing.movie(), 0, 1200, userCanceledErr},
    };
    // The interval may be empty and may end exactly at the movie's end: 600 + 600 is taken, 600 +
    // 601 is one unit too long. Negative values and a null movie are refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " + " << c.duration);
        // Starts as 1, so a dialog that is accepted has to clear it.
        Boolean cancelled = 1;
        EXPECT_EQ(
            MovieExportDoUserDialog(exporter, c.movie, nullptr, c.start, c.duration, &cancelled),
            c.result);
        if (c.result == noErr) {
            EXPECT_EQ(cancelled, 0);
        }
    }
    CloseComponent(exporter);
}

// ---- the export's file calls, recorded through the import table ----

struct FileCall {
    std::string name;
    int64_t arg = 0; // count, disposition or move method
};
// The recorders are plain functions called through the import table and have no object to keep
// state in, so the list, the saved pointers and the refusal switch are shared by the whole test
// program.
std::vector<FileCall> fileCalls;
// The toolbox's own pointers, filled when RecordedFileCalls is set up. Each recorder passes its
// call on through its slot here, so the files are really written.
void* savedSlots[kImportSlotCount];
bool refusePcmWrites = false;

HANDLE recCreate(LPCSTR n, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sec, DWORD d, DWORD f,
                 HANDLE t) {
    fileCalls.push_back({"CreateFileA", d});
    return reinterpret_cast<CreateFileAFn*>(savedSlots[kImportCreateFileA])(n, a, s, sec, d, f, t);
}
BOOL recWrite(HANDLE h, LPCVOID b, DWORD c, LPDWORD w, LPOVERLAPPED o) {
    fileCalls.push_back({"WriteFile", c});
    // 44 bytes is the size of the wave header, which is how it is told from sound. The call is
    // recorded before it is refused, and a refused block does not reach the file.
    if (refusePcmWrites && c != 44)
        return FALSE;
    return reinterpret_cast<WriteFileFn*>(savedSlots[kImportWriteFile])(h, b, c, w, o);
}
// Passed on but not recorded, so a read does not show in the lists the tests compare.
BOOL recRead(HANDLE h, LPVOID b, DWORD c, LPDWORD r, LPOVERLAPPED o) {
    return reinterpret_cast<ReadFileFn*>(savedSlots[kImportReadFile])(h, b, c, r, o);
}
DWORD recSeek(HANDLE h, LONG d, PLONG hi, DWORD m) {
    fileCalls.push_back({"SetFilePointer", m});
    return reinterpret_cast<SetFilePointerFn*>(savedSlots[kImportSetFilePointer])(h, d, hi, m);
}
BOOL recSetEnd(HANDLE h) {
    fileCalls.push_back({"SetEndOfFile", 0});
    return reinterpret_cast<SetEndOfFileFn*>(savedSlots[kImportSetEndOfFile])(h);
}
BOOL recClose(HANDLE h) {
    fileCalls.push_back({"CloseHandle", 0});
    return reinterpret_cast<CloseHandleFn*>(savedSlots[kImportCloseHandle])(h);
}

// Swaps the six slots for recorders while it lives, as the plug-in's patch does.
class RecordedFileCalls {
  public:
    RecordedFileCalls() {
        // RTLD_NOLOAD finds the library only if it is already in the process. That way the patched
        // table is the one the running toolbox uses, not that of a newly loaded copy.
        void* toolbox = dlopen(kToolboxFileName, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(toolbox, nullptr);
        desc_ =
            static_cast<const ToolboxImportDescriptor*>(dlsym(toolbox, kImportDescriptorSymbol));
        // Gives back only the reference taken just above. The library was loaded before and stays
        // loaded, so the descriptor remains valid.
        dlclose(toolbox);
        EXPECT_NE(desc_, nullptr);
        // Entries go into the table by position, so their order must match the slot indexes:
        // create, write, read, seek, set end, close.
        void* const recorders[kImportSlotCount] = {
            reinterpret_cast<void*>(&recCreate), reinterpret_cast<void*>(&recWrite),
            reinterpret_cast<void*>(&recRead),   reinterpret_cast<void*>(&recSeek),
            reinterpret_cast<void*>(&recSetEnd), reinterpret_cast<void*>(&recClose)};
        swap(recorders, savedSlots);
        fileCalls.clear();
    }
    // Puts the saved pointers back and drops the recorders it takes out. The recorded calls are
    // kept, so a test can look at them after this object is gone, but the refusal switch is
    // cleared for the next test.
    ~RecordedFileCalls() {
        void* ignored[kImportSlotCount];
        swap(savedSlots, ignored);
        refusePcmWrites = false;
    }

  private:
    // Exchanges the slots with those in the first array and stores what was there in the second.
    // It is a void function because the ASSERT macros return on failure and cannot be used in a
    // constructor.
    void swap(void* const* in, void** out) {
        const long page = sysconf(_SC_PAGESIZE);
        void* base = desc_->addressTable;
        // The table is read-only in normal use. mprotect works on whole pages from a page-aligned
        // address, so the table must start a page and fit within it.
        ASSERT_EQ(mprotect(base, size_t(page), PROT_READ | PROT_WRITE), 0);
        for (int i = 0; i < kImportSlotCount; ++i) {
            // Each slot is exchanged atomically, so a thread calling through the table meets
            // either the old pointer or the new one, never a mixture.
            std::atomic_ref<void*> slot(desc_->addressTable[i]);
            out[i] = slot.exchange(in[i], std::memory_order_release);
        }
        ASSERT_EQ(mprotect(base, size_t(page), PROT_READ), 0);
    }
    const ToolboxImportDescriptor* desc_ = nullptr;
};

// Marks a write of 44 bytes as the header, so the expected lists can tell it from blocks of sound.
std::vector<std::string> names(const std::vector<FileCall>& calls) {
    std::vector<std::string> out;
    for (const auto& c : calls)
        out.push_back(c.name + (c.name == "WriteFile" && c.arg == 44 ? "(header)" : ""));
    return out;
}

TEST_F(MovieToolbox, ExportMakesItsFileCallsInOrderThroughTheTable) {
    // 4 chunks of 441 frames, one reopen half way.
    TestMovie m(synthetic("scale 100\nduration 4\nsound 44100 2\nchunk 1764\nreopen 1\n"));
    ASSERT_EQ(m.openResult(), noErr);
    const std::string out = dir_.file("calls.wav");
    const FSSpec spec = specOf(out);
    ComponentInstance exporter = OpenDefaultComponent(fourCC("spit"), fourCC("WAVE"));
    {
        // The inner scope puts the real calls back before the exporter is closed and the file is
        // read.
        RecordedFileCalls recorded;
        ASSERT_EQ(MovieExportToFile(exporter, &spec, m.movie(), nullptr, 0, 4), noErr);
    }
    CloseComponent(exporter);
    // The header is written twice: ahead of the sound, and again over itself once the sound is
    // complete. The close and second create in the middle are the reopen that the movie's settings
    // ask for.
    const std::vector<std::string> expected = {
        "CreateFileA",       "WriteFile(header)", "WriteFile",    "WriteFile",  "CloseHandle",
        "CreateFileA",       "SetFilePointer",    "WriteFile",    "WriteFile",  "SetFilePointer",
        "WriteFile(header)", "SetFilePointer",    "SetEndOfFile", "CloseHandle"};
    EXPECT_EQ(names(fileCalls), expected);
    EXPECT_EQ(fileCalls[0].arg, CREATE_ALWAYS);
    // The second open must keep the file; CREATE_ALWAYS would throw away the two blocks already
    // written.
    EXPECT_EQ(fileCalls[5].arg, OPEN_EXISTING);
    EXPECT_EQ(fileCalls[9].arg, FILE_BEGIN);
    // SetEndOfFile cuts at the current position. After the header is rewritten that is byte 44, so
    // without this seek to the end all the sound would be lost.
    EXPECT_EQ(fileCalls[11].arg, FILE_END);
    EXPECT_EQ(readWave(out).dataSize, 4u * 1764);
}

OSErr cancelAtHalf(Movie, int16_t message, int16_t, Fixed percent, SRefCon) {
    // The percentage is 16.16 fixed point, so 0x8000 is one half. Other messages, and updates
    // below half, let the export go on.
    return message == movieProgressUpdatePercent && percent >= 0x8000 ? userCanceledErr : noErr;
}

TEST_F(MovieToolbox, RefusedWriteOrCancelledProgressEndsTheExportWithAnError) {
    TestMovie m(synthetic("scale 100\nduration 4\nsound 44100 2\nchunk 1764\n"));
    ASSERT_EQ(m.openResult(), noErr);
    {
        RecordedFileCalls recorded;
        refusePcmWrites = true;
        EXPECT_NE(exportSound(m.movie(), dir_.file("r.wav"), 0, 4, {}), noErr);
        // The file must be closed on the failure path too, and nothing may be called after that.
        EXPECT_EQ(fileCalls.back().name, "CloseHandle");
        EXPECT_EQ(std::count_if(fileCalls.begin(), fileCalls.end(),
                                [](const FileCall& c) { return c.name == "WriteFile"; }),
                  2); // the header and the refused block, nothing after it
    }
    ComponentInstance exporter = OpenDefaultComponent(fourCC("spit"), fourCC("WAVE"));
    MovieExportSetProgressProc(exporter, &cancelAtHalf, 0);
    const FSSpec spec = specOf(dir_.file("c.wav"));
    // The callback's own error code has to reach the caller unchanged, not as a general export
    // failure.
    EXPECT_EQ(MovieExportToFile(exporter, &spec, m.movie(), nullptr, 0, 4), userCanceledErr);
    CloseComponent(exporter);
}

} // namespace

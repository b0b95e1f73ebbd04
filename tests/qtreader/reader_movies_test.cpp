// The plug-in's operations on movies as phones and screen recorders write them (H.264 with
// B-frames, AAC, fragments) and on damaged copies of them, against ffmpeg's decode.
#include "qtreader/reader_plugin.h"

#include "tests/qtreader/toolbox_test_support.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_files.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

using namespace qtreadertest;
using testsupport::TempDir;

namespace {

// The movies' time scale: ffmpeg's MP4 writer counts the movie in milliseconds.
constexpr int32_t kMovieScale = 1000;

// A handle on a movie through the plug-in's operations, closed when it goes.
class Handle {
  public:
    explicit Handle(const std::string& path) : opened_(ReaderOpen(path.c_str(), &h_)) {}
    ~Handle() {
        if (h_) {
            EXPECT_EQ(ReaderClose(h_), READER_S_OK);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    ReaderResult opened() const { return opened_; }

    ReaderStreamInfo info(uint32_t kind) const {
        ReaderStreamInfo s{};
        s.size = sizeof s;
        EXPECT_EQ(ReaderGetInfo(h_, kind, &s), READER_S_OK);
        return s;
    }

    // The picture at time as B, G, R rows, top row first.
    std::string frame(int32_t time) const {
        const ReaderStreamInfo v = info(READER_STREAM_VIDEO);
        std::string rows(size_t(v.word0) * 3 * v.word1, '\0');
        ReaderVideoRead r{};
        r.size = sizeof r;
        r.time = time;
        r.destination = rows.data();
        r.step = int32_t(v.word0 * 3);
        EXPECT_EQ(ReaderRead(h_, READER_STREAM_VIDEO, &r), READER_S_OK);
        return rows;
    }

    // The sound from frame 0 in reads of 4410 frames, until a read comes back short.
    std::string sound() const {
        constexpr uint32_t kChunk = 4410;
        std::string all, chunk(kChunk * READER_AUDIO_FRAME_BYTES, '\0');
        for (uint32_t next = 0;;) {
            ReaderAudioRead r{};
            r.size = sizeof r;
            r.firstFrame = next;
            r.framesWanted = kChunk;
            r.destination = chunk.data();
            EXPECT_EQ(ReaderRead(h_, READER_STREAM_AUDIO, &r), READER_S_OK);
            all.append(chunk, 0, size_t(r.framesDelivered) * READER_AUDIO_FRAME_BYTES);
            next += r.framesDelivered;
            if (r.framesDelivered < kChunk)
                return all;
        }
    }

  private:
    void* h_ = nullptr;
    ReaderResult opened_;
};

// The movie as a download cut off at byte `end` leaves it.
std::string cutCopy(const TempDir& dir, const std::string& name, const std::string& from,
                    size_t end) {
    return dir.writeFile(name, testsupport::readFileBytes(from).substr(0, end));
}

// The movie with a movie header that claims 2^31 - 16 ms, about 25 days.
std::string hugeDurationCopy(const TempDir& dir, const std::string& from) {
    std::string bytes = testsupport::readFileBytes(from);
    const size_t mvhd = bytes.find("mvhd");
    EXPECT_NE(mvhd, std::string::npos);
    EXPECT_EQ(bytes[mvhd + 4], 0); // version 0: 32-bit duration after two dates and the scale
    const char huge[4] = {'\x7F', '\xFF', '\xFF', '\xF0'};
    bytes.replace(mvhd + 20, 4, huge, 4);
    return dir.writeFile("huge.mp4", bytes);
}

// ffmpeg's decode of the sound at 44100 Hz in stereo; a mono source goes to both channels
// alike, as the exporter does it.
std::string ffmpegStereo(const std::string& path, int sourceChannels) {
    const std::vector<int16_t> pcm = testsupport::ffmpegS16(path, sourceChannels, 44100);
    std::string out(pcm.size() / size_t(sourceChannels) * 4, '\0');
    for (size_t f = 0; f < out.size() / 4; ++f)
        for (int c = 0; c < 2; ++c)
            std::memcpy(&out[f * 4 + size_t(c) * 2],
                        &pcm[f * size_t(sourceChannels) + size_t(c) % size_t(sourceChannels)], 2);
    return out;
}

class ReaderMovies : public ::testing::Test {
  protected:
    TempDir dir_;
};

TEST_F(ReaderMovies, PicturesAndSoundEqualTheDecode) {
    const std::string h264 = fixture("h264aac.mp4");
    const std::string fragmented = fixture("fragmented.mp4");
    const std::string mono = fixture("mono.mp4");
    const Box mdat = topBox(testsupport::readFileBytes(h264), "mdat");
    const std::string cut = cutCopy(dir_, "cut-inside.mp4", h264, mdat.at + mdat.size / 2);
    const std::vector<int32_t> times = {0, 39, 40, 479, 480, 1000, 1500, 2999};
    struct Case {
        const char* name;
        std::string path;
        int32_t length;     // video length in ms; 0: ffprobe's duration of the whole movie
        int sourceChannels; // of its sound
        std::vector<int32_t> times;
        uint32_t maxPad; // frames of silence allowed after the decoded sound
    } cases[] = {
        {"H.264 and stereo AAC at 48 kHz", h264, 3000, 2, times, 0},
        // The header counts nothing: the length comes from the fragments.
        {"fragmented", fragmented, 0, 2, {0, 79, 80, 1000, 2999, 3050, 3079}, 4410},
        {"mono AAC at 32 kHz", mono, 3000, 1, times, 0},
        // Only the sound's end is known to be real: the rest, up to the header's duration, is
        // silence.
        {"cut inside its media", cut, 3000, 2, {0, 40, 480, 1000}, 132300},
        // The sound and the pictures end after 3 s whatever the header says.
        {"huge header duration", hugeDurationCopy(dir_, h264), 0x7FFFFFF0, 2, times, 4410},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle h(c.path);
        ASSERT_EQ(h.opened(), READER_S_OK);
        const ReaderStreamInfo video = h.info(READER_STREAM_VIDEO);
        const int32_t length =
            c.length ? c.length
                     : int32_t(std::lround(
                           std::stod(testsupport::runCommand(
                               "ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                               testsupport::shellQuote(c.path))) *
                           kMovieScale));
        EXPECT_EQ(video.length, uint32_t(length));
        EXPECT_EQ(video.rate, uint32_t(kMovieScale));
        EXPECT_EQ(video.word0, 160u);
        EXPECT_EQ(video.word1, 120u);

        const testsupport::DecodedPictures pictures = testsupport::ffmpegPictures(c.path);
        for (int32_t t : c.times)
            EXPECT_TRUE(h.frame(t) == pictures.bgrAt(double(t) / kMovieScale)) << "time " << t;

        const uint32_t audioLength = h.info(READER_STREAM_AUDIO).length;
        const std::string got = h.sound();
        const std::string decoded = ffmpegStereo(c.path, c.sourceChannels);
        const size_t frames = got.size() / 4, decodedFrames = decoded.size() / 4;
        EXPECT_LE(frames, audioLength);
        EXPECT_GE(frames, std::min<size_t>(decodedFrames, audioLength)); // nothing real lost
        const size_t common = std::min(frames, decodedFrames);
        EXPECT_TRUE(got.compare(0, common * 4, decoded, 0, common * 4) == 0);
        EXPECT_EQ(got.find_first_not_of('\0', common * 4), std::string::npos);
        EXPECT_LE(frames, decodedFrames + c.maxPad);
    }
}

TEST_F(ReaderMovies, AMovieCutAfterItsHeaderFailsToOpen) {
    const std::string h264 = fixture("h264aac.mp4");
    const Box mdat = topBox(testsupport::readFileBytes(h264), "mdat");
    // The header promises 3 s of media; the file ends where the media would start.
    for (size_t extra : {size_t(0), size_t(8), size_t(200)}) {
        SCOPED_TRACE(extra);
        const std::string cut = cutCopy(dir_, "cut.mp4", h264, mdat.at + extra);
        void* sentinel = reinterpret_cast<void*>(uintptr_t(0x5A5A5A5A));
        void* out = sentinel;
        EXPECT_EQ(ReaderOpen(cut.c_str(), &out), READER_E_FAIL);
        EXPECT_EQ(out, sentinel);
    }
}

// Pictures far ahead of the decoder, and jumps back and forth, come out as reading every
// picture from the start gives them, also where a key frame is decoded before the time asked
// for but shown after it.
TEST_F(ReaderMovies, FarFramesOnAFreshHandleEqualFramesReadForward) {
    // Key frames every 480 ms; with B-frames each one is decoded 80 ms before it is shown.
    const std::vector<int32_t> targets = {479, 480, 959, 1439, 1440, 2399, 2400, 2999};
    for (const std::string& path : {fixture("h264aac.mp4"), fixture("fragmented.mp4")}) {
        SCOPED_TRACE(path);
        std::map<int32_t, std::string> forward;
        {
            Handle h(path);
            ASSERT_EQ(h.opened(), READER_S_OK);
            size_t next = 0;
            for (int32_t t = 0; next < targets.size(); t += 20) {
                const int32_t at = std::min(t, targets[next]);
                const std::string picture = h.frame(at);
                if (at == targets[next]) {
                    forward[at] = picture;
                    ++next;
                    t = at;
                }
            }
        }
        const testsupport::DecodedPictures pictures = testsupport::ffmpegPictures(path);
        for (int32_t t : targets) {
            Handle fresh(path);
            EXPECT_TRUE(fresh.frame(t) == forward[t]) << "time " << t;
            EXPECT_TRUE(forward[t] == pictures.bgrAt(double(t) / kMovieScale)) << "time " << t;
        }
        Handle jumping(path);
        for (int32_t t : {2999, 1000, 2400, 40, 1919, 479, 2999})
            EXPECT_TRUE(jumping.frame(t) == pictures.bgrAt(double(t) / kMovieScale))
                << "time " << t;
    }
}

} // namespace

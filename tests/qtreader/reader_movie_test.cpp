// Movie access: path normalisation, the shared movie body, and pictures copied from the
// offscreen, on synthetic movies and against ffmpeg's decode of the fixtures.
#include "qtreader/reader_movie.h"

#include "qtreader/fake_file_hooks.h"
#include "qtreader/sound_export.h"

#include "tests/qtreader/toolbox_test_support.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_files.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>
#include <vector>

using namespace qtreadertest;
using testsupport::runCommand;
using testsupport::shellQuote;
using testsupport::TempDir;

namespace {

// The folder is put in front unless the path starts with a slash and has at least 2 characters,
// and a slash is added between them only if the folder lacks one. Segments of a single dot
// disappear, but ".." stays, a leading double slash is kept and "D:" is ordinary text. So
// "./a/././b" becomes "/home/user/films/a/b".
TEST(ReaderMoviePath, NormalisesAgainstTheCurrentFolder) {
    struct Case {
        const char* folder;
        const char* path;
        const char* normalised;
    } cases[] = {
        {"/home/user/films", "clip.mov", "/home/user/films/clip.mov"},
        {"/home/user/films/", "clip.mov", "/home/user/films/clip.mov"},
        {"/home/user/films", "/x/./y.mov", "/x/y.mov"},
        {"/home/user/films", "//server/share/./m.mov", "//server/share/m.mov"},
        {"/home/user/films", "D:b.mov", "/home/user/films/D:b.mov"},
        {"/home/user/films", "a", "/home/user/films/a"},
        {"/home/user/films", "/", "/home/user/films//"}, // under 2 characters: appended
        {"/home/user/films", "/./././", "/"},
        {"/home/user/films", "..", "/home/user/films/.."},
        {"/home/user/films", "./a/././b", "/home/user/films/a/b"},
        {"/", "clip.mov", "/clip.mov"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NormaliseMoviePath(c.folder, c.path), c.normalised) << c.folder << " " << c.path;
}

TEST(ReaderMoviePath, SpecHoldsTheNormalisedPathUpTo255Characters) {
    ToolboxSession session;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const MovieFileSpec relative("rel.mov");
    ASSERT_TRUE(relative.Valid());
    // A root folder already ends in a slash, so none is added there; this mirrors the "/" row of
    // the table above.
    EXPECT_EQ(relative.Path(), std::string(cwd) + (std::string(cwd) == "/" ? "" : "/") + "rel.mov");
    // The spec stores a Pascal string: the first byte is the length and the characters follow. One
    // length byte is what sets the limit of 255.
    EXPECT_EQ(relative.Spec().name[0], relative.Path().size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(relative.Spec().name + 1),
                          relative.Spec().name[0]),
              relative.Path());

    // A slash and 254 letters make exactly 255 characters, the longest that fits; one more must be
    // refused.
    const std::string at255 = "/" + std::string(254, 'x');
    EXPECT_TRUE(MovieFileSpec(at255.c_str()).Valid());
    EXPECT_FALSE(MovieFileSpec((at255 + "x").c_str()).Valid());
    // A long text that normalises to a short one is fine; the limit is on the result.
    std::string dotted = "/a";
    // Grows the text to 300 characters, yet all the dot segments drop out and "/a/m.mov" is left.
    while (dotted.size() < 300)
        dotted += "/.";
    EXPECT_TRUE(MovieFileSpec((dotted + "/m.mov").c_str()).Valid());
    EXPECT_FALSE(MovieFileSpec(nullptr).Valid());
    // A spec that is not valid must not create a file either.
    EXPECT_FALSE(MovieFileSpec((at255 + "x").c_str()).CreateEmpty());
}

TEST(ReaderMoviePath, CreateEmptyCutsTheFile) {
    ToolboxSession session;
    TempDir dir;
    const std::string path = dir.writeFile("old.wav", "0123456789");
    // An existing file is emptied, not refused: its ten bytes are gone afterwards.
    EXPECT_TRUE(MovieFileSpec(path.c_str()).CreateEmpty());
    EXPECT_EQ(testsupport::fileSize(path), 0);
    const std::string fresh = dir.file("new.wav");
    EXPECT_TRUE(MovieFileSpec(fresh.c_str()).CreateEmpty());
    EXPECT_EQ(testsupport::fileSize(fresh), 0);
    // Folders are not created along the way, so a missing one makes the call fail.
    EXPECT_FALSE(MovieFileSpec((dir.path() + "/missing/x.wav").c_str()).CreateEmpty());
}

TEST(ReaderMoviePath, FrameSizeOfTheBox) {
    // A Rect lists top, left, bottom, right. The first row therefore gives a width of 340 - 20 =
    // 320 and a height of 250 - 10 = 240.
    struct Case {
        Rect box;
        // Bytes per row at 3 bytes a pixel, rounded up to a multiple of 4: 101 * 3 = 303 becomes
        // 304, and a single pixel takes 4.
        int32_t width, height, stride;
    } cases[] = {
        {{10, 20, 250, 340}, 320, 240, 960},
        {{0, 0, 75, 101}, 101, 75, 304},
        {{0, 0, 1, 1}, 1, 1, 4},
        {{0, 0, 0, 0}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const MovieFrameSize s = FrameSizeOfBox(c.box);
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.height, c.height);
        EXPECT_EQ(s.stride, c.stride);
    }
}

class ReaderMovieTest : public ToolboxSuite {
  protected:
    // The hook is global. Putting it back here also covers a test that an ASSERT ended early, so
    // the failing replacement cannot reach the next test.
    void TearDown() override { readerNewGWorld = &NewGWorld; }
    TempDir dir_;

    // Tests that keep several movies pass different names; with the default name the second would
    // take the first one's path.
    std::string synthetic(const std::string& settings, const char* name = "movie.syn") {
        return dir_.writeFile(name, "movietoolbox-synthetic 1\n" + settings);
    }
};

// The picture the synthetic backend draws for frame n, as B, G, R rows of w * 3.
std::vector<uint8_t> syntheticBgr(uint32_t n, int w, int h) {
    // Rows are packed without padding, so at width 101 each takes 303 bytes here, not the movie's
    // stride of 304.
    std::vector<uint8_t> out(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const SyntheticRgb p = syntheticPixel(n, x, y);
            uint8_t* d = &out[(size_t(y) * w + x) * 3];
            d[0] = p.b;
            d[1] = p.g;
            d[2] = p.r;
        }
    return out;
}

TEST_F(ReaderMovieTest, OpenFileTakesTheMovieProperties) {
    ReaderMovie m =
        ReaderMovie::OpenFile(synthetic("scale 600\nduration 6000\nsize 101 75\n").c_str());
    ASSERT_NE(m.Handle(), nullptr);
    EXPECT_EQ(m.TimeScaleOf(), 600);
    EXPECT_EQ(m.Duration(), 6000);
    EXPECT_EQ(m.Width(), 101);
    EXPECT_EQ(m.Height(), 75);
    EXPECT_EQ(m.Stride(), 304);

    // Cleared first, so a nonzero value afterwards must come from the failed open.
    qtLastError = 0;
    EXPECT_EQ(ReaderMovie::OpenFile(dir_.file("missing.mov").c_str()).Handle(), nullptr);
    EXPECT_NE(qtLastError.load(), 0);
    EXPECT_EQ(ReaderMovie::OpenFile(dir_.writeFile("text.mov", "not a movie").c_str()).Handle(),
              nullptr);
    EXPECT_EQ(ReaderMovie::OpenFile(nullptr).Handle(), nullptr);
}

// Rows land at dest + y * step (reversed with flip), B, G, R, and nothing outside the rows
// is touched.
TEST_F(ReaderMovieTest, CopyBgrConvertsEveryRowWithinItsBounds) {
    constexpr int kHeight = 5;
    constexpr size_t kGuard = 32;
    constexpr uint8_t kGuardByte = 0xA5;
    // The rows are 3, 9 and 303 bytes long, none a multiple of 4, so a copy that wrote padded rows
    // would touch bytes outside them.
    for (int w : {1, 3, 101}) {
        const std::string path =
            synthetic("scale 600\nduration 600\nframe 24\nsize " + std::to_string(w) + " " +
                          std::to_string(kHeight) + "\n",
                      ("w" + std::to_string(w) + ".syn").c_str());
        ReaderMovie m = ReaderMovie::OpenFile(path.c_str());
        ASSERT_NE(m.Handle(), nullptr);
        // 24 * 7 + 3 = 171 lies inside frame 7, not on its start, so the time has to be rounded
        // down to a frame.
        const TimeValue t = 24 * 7 + 3; // frame 7
        const std::vector<uint8_t> want = syntheticBgr(7, w, kHeight);
        const size_t row = size_t(w) * 3;
        for (bool flip : {false, true}) {
            // Packed rows, rows with a gap of 5 bytes, and rows that run backwards through memory
            // with a gap of 2.
            for (ptrdiff_t step : {ptrdiff_t(row), ptrdiff_t(row + 5), -ptrdiff_t(row + 2)}) {
                SCOPED_TRACE(testing::Message()
                             << "w " << w << " flip " << flip << " step " << step);
                // Bytes from the lowest to the highest one written; the last row has no gap after
                // it. At width 3 and step 14 that is 14 * 4 + 9 = 65.
                const size_t span = size_t(std::abs(step)) * (kHeight - 1) + row;
                std::vector<uint8_t> buf(span + 2 * kGuard, kGuardByte);
                // With a negative step, row 0 lies highest in memory. At width 3 and step -11 the
                // span is 53, so row 0 starts 44 bytes in and row 4 lands at 44 - 4 * 11 = 0, just
                // behind the guard.
                uint8_t* first = buf.data() + kGuard + (step < 0 ? span - row : 0);
                ReaderFrame frame(m, t);
                ASSERT_TRUE(frame.CopyBgr(first, step, flip));
                std::vector<bool> written(buf.size(), false);
                for (int y = 0; y < kHeight; ++y) {
                    // Flip mirrors the row index, separately from the sign of the step, so the two
                    // together cancel out in memory order.
                    const int dy = flip ? kHeight - 1 - y : y;
                    const uint8_t* d = first + dy * step;
                    ASSERT_EQ(0, std::memcmp(d, &want[y * row], row)) << "row " << y;
                    for (size_t i = 0; i < row; ++i)
                        written[size_t(d - buf.data()) + i] = true;
                }
                // Covers the gaps between rows as well as the guards at both ends.
                for (size_t i = 0; i < buf.size(); ++i) {
                    if (!written[i]) {
                        ASSERT_EQ(buf[i], kGuardByte) << "byte " << i;
                    }
                }
            }
        }
    }
}

TEST_F(ReaderMovieTest, OneOffscreenServesEveryFrameOfEveryCopy) {
    ReaderMovie m = ReaderMovie::OpenFile(synthetic("size 16 8\nframe 24\n").c_str());
    ASSERT_NE(m.Handle(), nullptr);
    // Counted after the open, so the single call expected at the end is made while copying frames.
    const uint64_t before = toolboxCallCount(kSelNewGWorld);
    ReaderMovie copy;
    copy = m;
    std::vector<uint8_t> a(16 * 8 * 3), b(a.size());
    // The times go forward and back, to frames 0, 2, 20, 1 and 0, so the shared offscreen has to
    // be redrawn correctly in either direction.
    for (TimeValue t : {0, 48, 480, 24, 0}) {
        ReaderFrame(m, t).CopyBgr(a.data(), 48, false);
        ReaderFrame(copy, t).CopyBgr(b.data(), 48, false);
        EXPECT_EQ(a, b) << t;
        EXPECT_EQ(a, syntheticBgr(uint32_t(t / 24), 16, 8)) << t;
    }
    EXPECT_EQ(toolboxCallCount(kSelNewGWorld) - before, 1u);
}

// Stands in for NewGWorld and fails as if memory had run out, handing back a null world.
QDErr failingNewGWorld(GWorldPtr* world, int16_t, const Rect*, CTabHandle, GDHandle, GWorldFlags) {
    *world = nullptr;
    return memFullErr;
}

TEST_F(ReaderMovieTest, WithoutAnOffscreenThePictureIsBlackOrEmpty) {
    readerNewGWorld = &failingNewGWorld;
    ReaderMovie m = ReaderMovie::OpenFile(synthetic("size 7 3\n").c_str());
    ASSERT_NE(m.Handle(), nullptr);
    // The picture takes 7 * 3 * 3 = 63 bytes; the 8 behind it are a guard. The fill is not zero,
    // so black pixels are seen to be written.
    std::vector<uint8_t> buf(7 * 3 * 3 + 8, 0x77);
    // A missing offscreen still counts as success: the rows are cleared to zero and the caller
    // gets a black picture.
    EXPECT_TRUE(ReaderFrame(m, 0).CopyBgr(buf.data(), 21, false));
    EXPECT_TRUE(std::all_of(buf.begin(), buf.begin() + 63, [](uint8_t v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(buf.begin() + 63, buf.end(), [](uint8_t v) { return v == 0x77; }));

    // Once the toolbox can make it again, the next frame draws.
    readerNewGWorld = &NewGWorld;
    // The same movie object is used again, so the earlier failure must not have been remembered.
    EXPECT_TRUE(ReaderFrame(m, 0).CopyBgr(buf.data(), 21, false));
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 63), syntheticBgr(0, 7, 3));

    // Sound only: no picture, nothing written.
    ReaderMovie audio = ReaderMovie::OpenFile(synthetic("size 0 0\n", "audio.syn").c_str());
    ASSERT_NE(audio.Handle(), nullptr);
    std::vector<uint8_t> guard(16, 0x77);
    EXPECT_TRUE(ReaderFrame(audio, 0).CopyBgr(guard.data(), 16, true));
    EXPECT_TRUE(std::all_of(guard.begin(), guard.end(), [](uint8_t v) { return v == 0x77; }));

    // No movie at all.
    EXPECT_FALSE(ReaderFrame(ReaderMovie(), 0).CopyBgr(guard.data(), 16, false));
}

TEST_F(ReaderMovieTest, ReferencesPairAndTheLastOneDisposesOnce) {
    // Taken as a baseline, because the checks below compare differences and not totals.
    const uint64_t movies = toolboxCallCount(kSelDisposeMovie);
    const uint64_t worlds = toolboxCallCount(kSelDisposeGWorld);
    {
        ReaderMovie m = ReaderMovie::OpenFile(synthetic("size 8 8\n").c_str());
        ASSERT_NE(m.Handle(), nullptr);
        // An added reference and its release cancel out, so the movie is still held when the frame
        // is made.
        m.AddRef();
        m.Release();
        // The frame takes a reference of its own, which keeps the body alive after the movie has
        // let go.
        ReaderFrame frame(m, 0);
        m.Release(); // the movie's own reference: the frame still holds the body
        EXPECT_EQ(m.Handle(), nullptr);
        m.Release(); // nothing left to drop
        EXPECT_EQ(toolboxCallCount(kSelDisposeMovie), movies);
        std::vector<uint8_t> buf(8 * 8 * 3);
        EXPECT_TRUE(frame.CopyBgr(buf.data(), 24, false));
        EXPECT_EQ(buf, syntheticBgr(0, 8, 8));
    }
    // Leaving the block destroys the frame and the already empty movie, and together they must
    // dispose of the movie and its offscreen exactly once.
    EXPECT_EQ(toolboxCallCount(kSelDisposeMovie) - movies, 1u);
    EXPECT_EQ(toolboxCallCount(kSelDisposeGWorld) - worlds, 1u);
}

TEST_F(ReaderMovieTest, TheFileExportsAnswerWhetherTheyWrote) {
    ReaderMovie m = ReaderMovie::OpenFile(
        synthetic("scale 600\nduration 1200\nsize 8 8\nsound 44100 2\n").c_str());
    ASSERT_NE(m.Handle(), nullptr);
    // The answer is whether a file was written; with default settings the video export writes
    // none.
    EXPECT_FALSE(m.ExportVideoToFile(dir_.file("v.avi").c_str(), ExportSettings()));
    ExportSettings s;
    // Start and length are in seconds, not in the movie's units. The movie lasts 1200 / 600 = 2 s,
    // so the second from 1 to 2 is fully there.
    s.SetStart(1);
    s.SetLength(1);
    const std::string wav = dir_.file("s.wav");
    ASSERT_TRUE(m.ExportWaveToFile(wav.c_str(), s));
    const WaveFile w = readWave(wav);
    EXPECT_EQ(w.rate, 44100);
    EXPECT_EQ(w.data.size(), 44100u * 4); // one second from second 1
}

TEST_F(ReaderMovieTest, MovieInfoAnswersLengthSizeRateAndSound) {
    // Seconds are rounded down, while the frame rate is in hundredths and rounded to the nearest.
    // Rows that give no size setting still expect 64 x 48, the size such a synthetic movie has
    // without one.
    struct Case {
        const char* name;
        std::string path;
        int32_t seconds, width, height, fpsX100;
        MovieInfo::SoundFormat sound;
    } cases[] = {
        {"10 s at 25 frames a second",
         synthetic("scale 600\nduration 6000\nsize 64 48\n", "info1.syn"),
         10,
         64,
         48,
         2500,
         {44100, 2, 16}},
        // 63 samples from 0 to 2480 in 2.5 s: 25.2 a second, and 2 whole seconds.
        {"a last short frame",
         synthetic("scale 1000\nduration 2500\nframe 40\nsound 22050 1\n", "info2.syn"),
         2,
         64,
         48,
         2520,
         {22050, 1, 16}},
        // 24 in 1 s, rounded: 2400; without sound the format is all zeros.
        {"24 frames, no sound",
         synthetic("scale 600\nduration 600\nframe 25\nsound none\n", "info3.syn"),
         1,
         64,
         48,
         2400,
         {}},
        // 86 samples of 7 units in 601: 85.86 a second, rounded up.
        {"rounding",
         synthetic("scale 600\nduration 601\nframe 7\n", "info4.syn"),
         1,
         64,
         48,
         8586,
         {44100, 2, 16}},
        {"no video",
         synthetic("size 0 0\nsound 48000 2\n", "info5.syn"),
         1,
         0,
         0,
         0,
         {48000, 2, 16}},
        // The format shows even where no sound lies within the movie.
        {"no duration", synthetic("duration 0\n", "info6.syn"), 0, 64, 48, 0, {44100, 2, 16}},
        {"H.264 with AAC", fixture("h264aac.mp4"), 3, 160, 120, 2500, {48000, 2, 16}},
        {"mono AAC", fixture("mono.mp4"), 3, 160, 120, 2500, {32000, 1, 16}},
        // 75 pictures in the 3.08 s the fragments hold.
        {"fragments", fixture("fragmented.mp4"), 3, 160, 120, 2435, {48000, 2, 16}},
        {"PNG with PCM", fixture("t600.mov"), 10, 320, 240, 2500, {44100, 2, 16}},
        // No sample tables: the pictures are counted from the packets.
        {"Matroska", fixture("nomvhd.mkv"), 2, 64, 48, 2500, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opened without going through a session of its own for each row; the asserted handle
        // keeps a failed open from being read as a movie of zeros.
        const ReaderMovie m = ReaderMovie::OpenFile(c.path.c_str());
        ASSERT_NE(m.Handle(), nullptr);
        const MovieInfo info(m);
        EXPECT_EQ(info.Seconds(), c.seconds);
        EXPECT_EQ(info.Width(), c.width);
        EXPECT_EQ(info.Height(), c.height);
        EXPECT_EQ(info.FramesPerSecondX100(), c.fpsX100);
        const MovieInfo::SoundFormat sound = info.Sound();
        EXPECT_EQ(sound.rate, c.sound.rate);
        EXPECT_EQ(sound.channels, c.sound.channels);
        EXPECT_EQ(sound.bits, c.sound.bits);
    }
    // An empty movie answers zeros throughout.
    const MovieInfo none{ReaderMovie()};
    // The zeros hold without a null check by the caller, even though there is no movie behind the
    // object.
    EXPECT_EQ(none.Seconds(), 0);
    EXPECT_EQ(none.Width(), 0);
    EXPECT_EQ(none.FramesPerSecondX100(), 0);
    EXPECT_EQ(none.Sound().channels, 0);
}

TEST_F(ReaderMovieTest, TheExporterValidatesForTheDialogsDurationAndExportsIntoABlock) {
    ReaderMovie m = ReaderMovie::OpenFile(
        synthetic("scale 600\nduration 1200\nsize 8 8\nsound 48000 2\n").c_str());
    ReaderMovie refusing =
        ReaderMovie::OpenFile(synthetic("fail 0x86 -128\n", "refusing.syn").c_str());
    ASSERT_NE(m.Handle(), nullptr);
    // The settings ask for the user, but whether a dialog takes part is chosen by the first
    // argument of Validate.
    ExportSettings asking = WaveExportSettings();
    asking.SetAskUser(1);
    MovieExporter exporter(m.Handle(), fourCC("WAVE"), asking);
    EXPECT_TRUE(exporter.IsValid());
    // 1200 is the whole movie, so this is the longest duration the dialog accepts.
    EXPECT_TRUE(exporter.Validate(true, 1200));
    EXPECT_FALSE(exporter.Validate(true, 1201)); // longer than the movie: the dialog refuses
    EXPECT_TRUE(exporter.Validate(false, 1201)); // no dialog
    MovieExporter cancelled(refusing.Handle(), fourCC("WAVE"), WaveExportSettings());
    // The refusal set up for this movie concerns the dialog alone, so the same exporter passes as
    // long as none is wanted.
    EXPECT_TRUE(cancelled.Validate(false, 600));
    EXPECT_FALSE(cancelled.Validate(true, 600));

    std::vector<uint8_t> block;
    // Start and duration are in movie units here: 600 from 600 is the second second.
    ASSERT_TRUE(exporter.ExportToHandle(600, 600, &block));
    const std::string file = dir_.file("s.wav");
    ASSERT_TRUE(exporter.ExportToFile(file.c_str(), 600, 600));
    EXPECT_EQ(std::string(block.begin(), block.end()), testsupport::readFileBytes(file));
    // A 44-byte header and one second of 4-byte frames. The movie's sound runs at 48000, but these
    // settings export it at 44100.
    EXPECT_EQ(block.size(), 44u + 44100 * 4);
    EXPECT_TRUE(exporter.ExportToHandle(0, 600)); // the bytes not wanted

    // With no component for this type, the exporter is made but stays invalid, and exporting
    // through it fails with the component error.
    MovieExporter none(m.Handle(), fourCC("VfW "), WaveExportSettings());
    EXPECT_FALSE(none.IsValid());
    EXPECT_FALSE(none.ExportToHandle(0, 600, &block));
    EXPECT_EQ(qtLastError.load(), badComponentInstance);
}

class ReaderMovieThreads : public ReaderMovieTest {};

// The sound export ends with the last reference, whichever copy drops it.
TEST_F(ReaderMovieThreads, LastReleaseFromAFrameStopsTheExport) {
    // The baselines come before the movie is opened, so what the earlier tests closed does not
    // count.
    const uint64_t closes = toolboxCallCount(kSelCloseComponent);
    const uint64_t movies = toolboxCallCount(kSelDisposeMovie);
    const std::string path =
        synthetic("scale 600\nduration 360000\nsize 8 8\nchunk 4096\ndelay 5\n");
    std::vector<uint8_t> sound(1000 * 4);
    {
        // Declared outside the inner block so that the frame outlives the movie object it was made
        // from.
        std::optional<ReaderFrame> frame;
        {
            ReaderMovie handle = ReaderMovie::OpenFile(path.c_str());
            ASSERT_NE(handle.Handle(), nullptr);
            // The first read starts the export. The movie runs for 360000 / 600 = 600 s, so 1000
            // frames leave it far from finished.
            EXPECT_EQ(handle.ReadSound(0, sound.data(), 1000), 1000u);
            frame.emplace(handle, 0);
            // The frame now holds the only reference, and dropping that one has to end the export.
            handle.Release();
        }
        EXPECT_EQ(toolboxCallCount(kSelDisposeMovie), movies);
        EXPECT_EQ(FakeHandleCount(), 1u); // still exporting
    }
    EXPECT_EQ(toolboxCallCount(kSelDisposeMovie) - movies, 1u);
    EXPECT_EQ(toolboxCallCount(kSelCloseComponent) - closes, 1u); // the exporter, on its thread
    // Checked at once, with no waiting, so the last release must not return before the export has
    // shut down.
    EXPECT_EQ(FakeHandleCount(), 0u);
}

class ReaderMovieFfmpeg : public ReaderMovieTest {};

TEST_F(ReaderMovieFfmpeg, FramesEqualTheDecodeOfTheFixture) {
    const std::string path = fixture("t600.mov");
    ReaderMovie m = ReaderMovie::OpenFile(path.c_str());
    ASSERT_NE(m.Handle(), nullptr);
    ASSERT_EQ(m.Width(), 320);
    ASSERT_EQ(m.Height(), 240);
    for (TimeValue t : {-5, 0, 23, 24, 1500, 5999, 6000}) {
        // Each picture lasts 24 units and there are 250 of them. Times before the start give
        // picture 0, 1500 gives 62, and 6000, which would be 250, is held at the last one, 249.
        const int n = std::clamp(t < 0 ? -1 : t / 24, 0, 249);
        // The backslash keeps ffmpeg from reading the comma inside eq() as the end of the filter.
        // The raw bgr24 output has packed rows of 960 bytes, the same layout as CopyBgr with that
        // step.
        const std::string want =
            runCommand("ffmpeg -nostdin -v error -i " + shellQuote(path) + " -vf 'select=eq(n\\," +
                       std::to_string(n) + ")' -frames:v 1 -f rawvideo -pix_fmt bgr24 -");
        std::vector<uint8_t> got(320 * 240 * 3);
        ASSERT_TRUE(ReaderFrame(m, t).CopyBgr(got.data(), 960, false));
        // The sizes are compared first, since a failed ffmpeg run could return too few bytes for
        // the memcmp.
        ASSERT_EQ(want.size(), got.size()) << t;
        EXPECT_EQ(0, std::memcmp(want.data(), got.data(), got.size())) << "t " << t;
    }
}

TEST_F(ReaderMovieFfmpeg, SavedBitmapDecodesToTheCopiedPicture) {
    ReaderMovie m = ReaderMovie::OpenFile(fixture("odd101x75.mov").c_str());
    ASSERT_NE(m.Handle(), nullptr);
    ReaderFrame frame(m, 600);
    // An odd width, so the packed rows of 303 bytes differ from the padded ones in the saved file.
    std::vector<uint8_t> rows(101 * 75 * 3);
    ASSERT_TRUE(frame.CopyBgr(rows.data(), 303, false));
    const std::string bmp = dir_.file("out.bmp");
    ASSERT_TRUE(frame.SaveBmp(bmp.c_str()));
    // The file is 14 + 40 = 54 bytes of headers and 75 rows padded from 303 to 304 bytes, 22854 in
    // all.
    EXPECT_EQ(testsupport::fileSize(bmp), 54 + 304 * 75);
    // Decoding removes the row padding and gives the rows from the top down, so the result can be
    // compared directly with the copied picture.
    const std::string decoded = runCommand("ffmpeg -nostdin -v error -i " + shellQuote(bmp) +
                                           " -f rawvideo -pix_fmt bgr24 -");
    ASSERT_EQ(decoded.size(), rows.size());
    EXPECT_EQ(0, std::memcmp(decoded.data(), rows.data(), rows.size()));
    // A path that cannot be created is reported as false.
    EXPECT_FALSE(frame.SaveBmp((dir_.path() + "/missing/out.bmp").c_str()));
}

} // namespace

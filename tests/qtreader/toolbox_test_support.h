// What the reader tests share: the fixtures folder, opening movies and drawing them through
// the glue, exporting their sound, and the ffmpeg references.
#pragma once

#include "platform/movietoolbox/glue/qt_glue.h"
#include "platform/movietoolbox/movie_toolbox.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qtreadertest {

std::string fixture(const std::string& name);

// Loads the toolbox for the whole test suite.
struct ToolboxSession {
    ToolboxSession();
    ~ToolboxSession();
};

// The base of suites that load the toolbox once for the whole suite.
class ToolboxSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
};

// The loaded toolbox's import descriptor, null when the toolbox is not loaded.
const ToolboxImportDescriptor* toolboxImports();
// How often the loaded toolbox served the call with this selector (0 when not loaded).
uint64_t toolboxCallCount(uint32_t selector);
// The synthetic movie's sound of frames [first, first + frames) as the export delivers it:
// 16-bit little-endian stereo.
std::vector<uint8_t> syntheticSoundBytes(uint32_t first, uint32_t frames);

FSSpec specOf(const std::string& path);

// An open movie with the offscreen it draws into.
class TestMovie {
  public:
    explicit TestMovie(const std::string& path);
    ~TestMovie();
    TestMovie(const TestMovie&) = delete;
    TestMovie& operator=(const TestMovie&) = delete;

    Movie movie() const { return movie_; }
    OSErr openResult() const { return openResult_; }
    int width() const;
    int height() const;
    // The picture at t as R, G, B bytes, rows of width * 3.
    std::vector<uint8_t> drawRgb(TimeValue t);

  private:
    Movie movie_ = nullptr;
    OSErr openResult_ = noErr;
    GWorldPtr world_ = nullptr;
    PixMapHandle pixMap_ = nullptr;
};

struct WaveSettings {
    float rate = 0; // 0 = the exporter's own
    int bits = 0;
    int channels = 0;
};

// A WAVE exporter with those settings (the caller closes it); null when there is none.
ComponentInstance openWaveExporter(const WaveSettings& settings);
// Exports the movie's sound over [start, start + duration) to path.
ComponentResult exportSound(Movie movie, const std::string& path, TimeValue start,
                            TimeValue duration, const WaveSettings& settings);

struct WaveFile {
    int channels = 0, rate = 0, bits = 0;
    uint32_t riffSize = 0, dataSize = 0;
    std::string data;
};
// Parses a 44-byte-header WAVE file; fails the test when it is not one.
WaveFile readWave(const std::string& path);

// A box of an ISO file: where it starts and its size.
struct Box {
    size_t at = 0, size = 0;
};
// The boxes of this type, in order, among the boxes that follow one another from `from` up to
// `end` (the file's end when npos).
std::vector<Box> boxesOf(const std::string& file, const char* type, size_t from = 0,
                         size_t end = std::string::npos);
// The first top-level box of this type; fails the test when there is none.
Box topBox(const std::string& file, const char* type);

// ffmpeg's decode of frame n as rgb24.
std::string ffmpegFrameRgb(const std::string& path, int n);

} // namespace qtreadertest

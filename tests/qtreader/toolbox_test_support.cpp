// Shared pieces of the reader tests.
#include "tests/qtreader/toolbox_test_support.h"

#include "qtreader/reader_support.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_files.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace qtreadertest {

using testsupport::runCommand;
using testsupport::shellQuote;

namespace {
// Set before any test runs, so that the glue and the tests agree; the environment wins.
const bool environmentSet = [] {
    setenv("QELBRIN_TOOLBOX", QTREADER_TOOLBOX, 0);
    setenv("QTREADER_NOENTRY_TOOLBOX", QTREADER_NOENTRY_TOOLBOX, 0);
    setenv("QTREADER_FIXTURES", QTREADER_FIXTURES, 0);
    return true;
}();
} // namespace

// Without the variable the folder is taken relative to the working directory, so "h264aac.mp4"
// becomes "fixtures/h264aac.mp4".
std::string fixture(const std::string& name) {
    const char* dir = std::getenv("QTREADER_FIXTURES");
    return std::string(dir ? dir : "fixtures") + "/" + name;
}

// InitializeQTML has to come first, since EnterMovies reports an unloaded toolbox until then. A
// failure is recorded but does not stop the construction.
ToolboxSession::ToolboxSession() {
    EXPECT_EQ(InitializeQTML(0), noErr);
    EXPECT_EQ(EnterMovies(), noErr);
}

ToolboxSession::~ToolboxSession() {
    ExitMovies();
    TerminateQTML();
}

FSSpec specOf(const std::string& path) {
    unsigned char name[256];
    // The name is a Pascal string, a length byte followed by the characters with no terminator: a
    // path of 12 characters puts 12 in name[0] and the text in name[1] to name[12].
    name[0] = uint8_t(path.size());
    std::memcpy(name + 1, path.data(), std::min<size_t>(path.size(), 255));
    FSSpec spec{};
    FSMakeFSSpec(0, 0, name, &spec);
    return spec;
}

// Errors are kept for openResult() instead of being thrown. After a failure movie_ may be null, so
// callers check the result before they draw.
TestMovie::TestMovie(const std::string& path) {
    const FSSpec spec = specOf(path);
    int16_t ref = 0;
    openResult_ = OpenMovieFile(&spec, &ref, 1);
    if (openResult_ != noErr)
        return;
    openResult_ = NewMovieFromFile(&movie_, ref, nullptr, nullptr, 0, nullptr);
    // The file reference is needed only to build the movie, and is closed whether or not that
    // worked.
    CloseMovieFile(ref);
}

TestMovie::~TestMovie() {
    // Either may be null: the offscreen exists only after a first drawRgb, the movie only after a
    // successful open. The toolbox must still be loaded at this point.
    if (world_)
        DisposeGWorld(world_);
    if (movie_)
        DisposeMovie(movie_);
}

int TestMovie::width() const {
    Rect box{};
    GetMovieBox(movie_, &box);
    return box.right - box.left;
}

int TestMovie::height() const {
    Rect box{};
    GetMovieBox(movie_, &box);
    return box.bottom - box.top;
}

std::vector<uint8_t> TestMovie::drawRgb(TimeValue t) {
    // The first draw creates the offscreen at the size of the movie box, and later draws reuse it.
    if (!world_) {
        Rect box{};
        GetMovieBox(movie_, &box);
        EXPECT_EQ(NewGWorld(&world_, 32, &box, nullptr, nullptr, 0), noErr);
        pixMap_ = GetGWorldPixMap(world_);
        LockPixels(pixMap_);
        SetMovieGWorld(movie_, world_, GetGWorldDevice(world_));
    }
    // The time is set before MoviesTask, which is what draws the picture into the offscreen.
    SetMovieTimeValue(movie_, t);
    MoviesTask(movie_, 0);
    const auto* src = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pixMap_));
    // The copy takes the rows as following one another without padding, width * 4 bytes each.
    const size_t pixels = size_t(width()) * size_t(height());
    std::vector<uint8_t> rgb(pixels * 3);
    for (size_t i = 0; i < pixels; ++i) {
        // Byte 0 of each 32-bit pixel is skipped and the next three are R, G and B: pixel 2 fills
        // rgb[6] to rgb[8] from src[9] to src[11].
        rgb[3 * i] = src[4 * i + 1];
        rgb[3 * i + 1] = src[4 * i + 2];
        rgb[3 * i + 2] = src[4 * i + 3];
    }
    return rgb;
}

ComponentInstance openWaveExporter(const WaveSettings& settings) {
    ComponentInstance exporter = OpenDefaultComponent(fourCC("spit"), fourCC("WAVE"));
    if (!exporter)
        return nullptr;
    // Only settings above zero enter the record, which is then applied to the container the
    // exporter itself supplied. That way the exporter's own values can stand for the rest.
    ExportSettings record;
    if (settings.rate > 0)
        record.SetSampleRate(settings.rate);
    if (settings.bits > 0)
        record.SetSampleSize(uint16_t(settings.bits));
    if (settings.channels > 0)
        record.SetChannels(uint16_t(settings.channels));
    QTAtomContainer raw = nullptr;
    EXPECT_EQ(MovieExportGetSettingsAsAtomContainer(exporter, &raw), noErr);
    {
        QtAtomContainer container(raw);
        record.ApplyTo(container);
        EXPECT_EQ(MovieExportSetSettingsFromAtomContainer(exporter, container.get()), noErr);
    }
    return exporter;
}

ComponentResult exportSound(Movie movie, const std::string& path, TimeValue start,
                            TimeValue duration, const WaveSettings& settings) {
    ComponentInstance exporter = openWaveExporter(settings);
    if (!exporter)
        return -1;
    const FSSpec spec = specOf(path);
    const ComponentResult result =
        MovieExportToFile(exporter, &spec, movie, nullptr, start, duration);
    // The exporter is closed before the result is looked at, so a failed export releases it too.
    CloseComponent(exporter);
    return result;
}

namespace {
// Each char goes through uint8_t first, because a signed char of 0x80 or more would otherwise
// spread its sign over the higher bytes. The bytes 44 AC 00 00 give 44100. The caller makes sure
// that four bytes are there.
uint32_t le32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 |
           uint32_t(uint8_t(s[at + 2])) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}
uint32_t le16(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8;
}
} // namespace

WaveFile readWave(const std::string& path) {
    const std::string bytes = testsupport::readFileBytes(path);
    WaveFile w;
    EXPECT_GE(bytes.size(), 44u);
    // EXPECT_GE records the failure but runs on, so this return is what keeps the fixed offsets
    // below within the data.
    if (bytes.size() < 44)
        return w;
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    // Offset 36 holds only for a 16-byte format chunk followed directly by the data: 12 + 8 + 16.
    EXPECT_EQ(bytes.substr(36, 4), "data");
    w.riffSize = le32(bytes, 4);
    w.channels = int(le16(bytes, 22));
    w.rate = int(le32(bytes, 24));
    w.bits = int(le16(bytes, 34));
    w.dataSize = le32(bytes, 40);
    w.data = bytes.substr(44);
    // The RIFF size leaves out its own first 8 bytes, so 44 header bytes count as 36: 400 bytes of
    // sound give 436.
    EXPECT_EQ(w.riffSize, 36 + w.dataSize);
    EXPECT_EQ(w.data.size(), w.dataSize);
    return w;
}

// The walk hops from header to header and does not descend. To search inside a box, pass the
// offset of its first child as `from` and the box's end as `end`.
std::vector<Box> boxesOf(const std::string& file, const char* type, size_t from, size_t end) {
    end = std::min(end, file.size());
    std::vector<Box> found;
    for (size_t at = from; at + 8 <= end;) {
        size_t size = 0;
        // Sizes are big-endian: 00 00 01 20 is 288 bytes, header included.
        for (int i = 0; i < 4; ++i)
            size = size << 8 | uint8_t(file[at + size_t(i)]);
        // A size below 8 cannot cover its own header, and 0 would keep the loop in place forever.
        // The special sizes 0 (to the end) and 1 (64-bit size follows) thus end the walk too, with
        // the boxes found so far.
        if (size < 8 || size > end - at)
            break;
        if (file.compare(at + 4, 4, type) == 0)
            found.push_back({at, size});
        at += size;
    }
    return found;
}

Box topBox(const std::string& file, const char* type) {
    const std::vector<Box> found = boxesOf(file, type);
    if (found.empty()) {
        // The test goes on after the recorded failure, and the caller gets a box at 0 with size 0.
        ADD_FAILURE() << "no " << type << " box";
        return {};
    }
    return found.front();
}

// The backslash keeps the filter parser from taking the comma in eq(n,N) as the end of the filter,
// and the single quotes keep the shell from eating the backslash. Frames count from 0, and
// -nostdin stops ffmpeg from reading the test's input.
std::string ffmpegFrameRgb(const std::string& path, int n) {
    return runCommand("ffmpeg -nostdin -v error -i " + shellQuote(path) + " -vf 'select=eq(n\\," +
                      std::to_string(n) + ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
}

namespace {
// One pointer serves all suites derived from ToolboxSuite, because googletest runs suites one
// after another and each teardown clears it.
ToolboxSession* suiteSession = nullptr;
} // namespace

void ToolboxSuite::SetUpTestSuite() {
    suiteSession = new ToolboxSession;
}

void ToolboxSuite::TearDownTestSuite() {
    delete suiteSession;
    suiteSession = nullptr;
}

const ToolboxImportDescriptor* toolboxImports() {
    void* module = dlopen(kToolboxFileName, RTLD_NOW | RTLD_NOLOAD);
    if (!module)
        return nullptr;
    const auto* desc =
        static_cast<const ToolboxImportDescriptor*>(dlsym(module, kImportDescriptorSymbol));
    dlclose(module);
    return desc;
}

uint64_t toolboxCallCount(uint32_t selector) {
    void* module = dlopen(kToolboxFileName, RTLD_NOW | RTLD_NOLOAD);
    if (!module)
        return 0;
    auto* count = reinterpret_cast<ToolboxCallCountFn*>(dlsym(module, kCallCountSymbol));
    // The function is called after this reference is dropped, so it relies on the session's own
    // hold on the module to stay mapped.
    dlclose(module);
    return count ? count(selector) : 0;
}

std::vector<uint8_t> syntheticSoundBytes(uint32_t first, uint32_t frames) {
    std::vector<uint8_t> out(size_t(frames) * 4);
    for (uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) {
            // Frame i, channel c starts at byte 4 * i + 2 * c, so frame 3 on the right begins at
            // byte 14. The conversion gives a negative sample its two's complement form: -2 is
            // stored as FE FF.
            const auto v = uint16_t(syntheticSample(first + i, c));
            out[size_t(i) * 4 + 2 * c] = uint8_t(v);
            out[size_t(i) * 4 + 2 * c + 1] = uint8_t(v >> 8);
        }
    return out;
}

} // namespace qtreadertest

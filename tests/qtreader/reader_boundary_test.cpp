// The plug-in's boundary: record checks on every record kind, the handle's open and close
// leaving nothing behind, stream descriptions and the first audio read's mode rule, on
// synthetic movies.
#include "qtreader/reader_plugin.h"

#include "platform/win/win_process.h"
#include "qtreader/reader_support.h"
#include "tests/qtreader/toolbox_test_support.h"
#include "tests/support/temp_files.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace qtreadertest;
using testsupport::TempDir;

namespace {

// Buffers start out full of this byte, so a byte the reader was not meant to write shows up as a
// difference. The 0xCCCCCCCC values further down are the same pattern in a 32-bit field.
constexpr uint8_t kFill = 0xCC;
// The largest size word tried is 528 + 4 = 532, so a callee that believed a wrong size would still
// stay inside the buffer.
constexpr size_t kRecordRoom = 600; // more than the largest record

// Returns a copy, not getenv's pointer: the failure test changes this variable with setenv while
// it still needs the earlier value.
std::string toolboxPath() {
    const char* p = std::getenv(kToolboxPathVariable);
    return p ? p : "";
}

// RTLD_NOLOAD turns dlopen into a question: it yields a handle only if the library is already
// mapped. A successful probe still adds a reference, so it is dropped again; otherwise asking
// would itself keep the toolbox loaded.
bool toolboxLoaded() {
    void* m = dlopen(toolboxPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (m)
        dlclose(m);
    return m != nullptr;
}

// Gives null when the toolbox is not loaded. The reference taken here is dropped before returning,
// so the function pointer is usable only while something else, such as a ToolboxSession, keeps the
// library mapped.
ToolboxCallCountFn* callCounter() {
    void* m = dlopen(kToolboxFileName, RTLD_NOW | RTLD_NOLOAD);
    if (!m)
        return nullptr;
    auto* count = reinterpret_cast<ToolboxCallCountFn*>(dlsym(m, kCallCountSymbol));
    dlclose(m);
    return count;
}

// Needs a loaded toolbox, like callCounter. An ASSERT leaves only this helper, so the calling test
// carries on after a failure here.
void resetCallCounts() {
    void* m = dlopen(kToolboxFileName, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(m, nullptr);
    auto* reset = reinterpret_cast<ToolboxResetCallCountsFn*>(dlsym(m, kResetCallCountsSymbol));
    dlclose(m);
    ASSERT_NE(reset, nullptr);
    reset();
}

// Nothing of the glue stays counted: one more start and stop loads and unloads the toolbox.
bool glueIdle() {
    // The trial start below would hide a toolbox that was already loaded, so that is ruled out
    // first.
    if (toolboxLoaded())
        return false;
    if (InitializeQTML(0) != noErr)
        return false;
    // If an earlier start were still counted, this stop would not be the last one and the library
    // would stay mapped.
    TerminateQTML();
    return !toolboxLoaded();
}

// Prefixes the header line the synthetic movies here begin with. The file name is fixed, so two
// calls with the same folder give the same path; close the first movie before writing the second.
std::string syntheticMovie(const TempDir& dir, const std::string& settings) {
    return dir.writeFile("movie.syn", "movietoolbox-synthetic 1\n" + settings);
}

// Copies bytes instead of storing through a cast pointer, because the records hold 8-byte
// addresses at offsets such as 12 that are not aligned for them. The type of v decides how many
// bytes are written, hence the explicit casts at the calls. There is no bounds check: offset plus
// the size of v must fit in rec.
template <typename T> void put(std::vector<uint8_t>& rec, size_t offset, T v) {
    std::memcpy(rec.data() + offset, &v, sizeof v);
}

template <typename T> std::vector<uint8_t> bytesOf(T v) {
    std::vector<uint8_t> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

// Lays 32-bit values end to end in native byte order, so one entry can describe a run of
// neighbouring fields: seven words starting at offset 4 reach offset 32.
std::vector<uint8_t> words(std::initializer_list<uint32_t> ws) {
    std::vector<uint8_t> b;
    for (uint32_t w : ws) {
        const auto each = bytesOf(w);
        b.insert(b.end(), each.begin(), each.end());
    }
    return b;
}

// A handle on a synthetic movie of 8 x 6 pixels, 10 s at time scale 600.
class ReaderBoundary : public ::testing::Test {
  protected:
    static constexpr int kWidth = 8, kHeight = 6;
    void SetUp() override {
        // One frame lasts 24 units, so there are 600 / 24 = 25 pictures a second and 250 in the
        // whole movie.
        path_ = syntheticMovie(dir_, "scale 600\nduration 6000\nsize 8 6\nframe 24\n");
        // If the open fails, handle_ stays null and TearDown skips the close.
        ASSERT_EQ(ReaderOpen(path_.c_str(), &handle_), READER_S_OK);
    }
    // The close has to come before the idle check, since an open handle keeps the toolbox in use.
    void TearDown() override {
        if (handle_) {
            EXPECT_EQ(ReaderClose(handle_), READER_S_OK);
        }
        EXPECT_TRUE(glueIdle());
    }
    TempDir dir_;
    std::string path_;
    void* handle_ = nullptr;
};

// Each record kind goes through the same steps: wrong sizes and null must fail without changing a
// byte, then the right size must succeed and change just the listed bytes.
TEST_F(ReaderBoundary, RecordsOfEveryKindAreCheckedAndOnlyTheirWrittenBytesChange) {
    std::vector<uint8_t> picture(kWidth * 3 * kHeight, kFill);
    std::vector<uint8_t> expectedPicture;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const SyntheticRgb p = syntheticPixel(2, x, y); // time 48: the third frame
            expectedPicture.insert(expectedPicture.end(), {p.b, p.g, p.r});
        }
    // Room for 4410 stereo 16-bit frames. The audio row makes the handle silent, so this buffer
    // must still be all fill at the end.
    std::vector<uint8_t> sound(4410 * 4, kFill);

    struct Kind {
        const char* name;
        uint32_t size;
        uint32_t partSize; // the size the record had with 4-byte addresses
        std::function<ReaderResult(void*)> call;
        std::function<void(std::vector<uint8_t>&)> prepare; // sets the fields the call reads
        // Offset and bytes of each run the call is expected to write; everything else in the
        // buffer has to keep its value.
        std::vector<std::pair<size_t, std::vector<uint8_t>>> written;
    };
    auto nothing = [](std::vector<uint8_t>&) {};
    // The sizes follow from packed fields. The op table is a 4-byte size and five 8-byte
    // addresses, 4 + 5 * 8 = 44, or 4 + 5 * 4 = 24 with 4-byte addresses. Info records hold no
    // address, so both their sizes are 32. The audio length of 441000 is 10 s at 44100 frames a
    // second.
    const Kind kinds[] = {
        {"op table",
         44,
         24,
         [](void* r) { return ReaderGetOpTable(r); },
         nothing,
         {{4, bytesOf(&ReaderOpen)},
          {12, bytesOf(&ReaderClose)},
          {20, bytesOf(&ReaderQuery)},
          {28, bytesOf(&ReaderGetInfo)},
          {36, bytesOf(&ReaderRead)}}},
        {"caps", 8, 8, [](void* r) { return ReaderQuery(1, r); }, nothing, {{4, words({3})}}},
        {"video info",
         32,
         32,
         [&](void* r) { return ReaderGetInfo(handle_, READER_STREAM_VIDEO, r); },
         nothing,
         {{4, words({6000, 0, 600, 1, 8, 6, 24})}}},
        {"audio info",
         32,
         32,
         [&](void* r) { return ReaderGetInfo(handle_, READER_STREAM_AUDIO, r); },
         nothing,
         {{4, words({441000, 0, 44100, 1, 2, 16, 4})}}},
        {"video read",
         24,
         20,
         [&](void* r) { return ReaderRead(handle_, READER_STREAM_VIDEO, r); },
         [&](std::vector<uint8_t>& r) {
             // Offset 4 takes the time, 12 the destination address and 20 the row step. The
             // address fills 12 to 19, which is why the step sits at 20 and the record ends at 24.
             put(r, 4, int32_t(48));
             put(r, 12, picture.data());
             put(r, 20, int32_t(kWidth * 3));
         },
         {}},
        // 73 frames (one time unit) makes the handle silent: no export thread here.
        {"audio read",
         32,
         28,
         [&](void* r) { return ReaderRead(handle_, READER_STREAM_AUDIO, r); },
         [&](std::vector<uint8_t>& r) {
             // Start frame at 4, frames wanted at 12, destination at 24. The delivered count at 16
             // is left as fill, so the expected 0 proves that the call wrote it.
             put(r, 4, uint32_t(0));
             put(r, 12, uint32_t(73));
             put(r, 24, sound.data());
         },
         {{16, words({0})}}},
        {"descriptor",
         528,
         528,
         [](void* r) { return ReaderGetDescriptor(r); },
         nothing,
         {{4, words({1, 1, 3})}}},
    };

    for (const Kind& k : kinds) {
        // One word too short and one too long; for the op table that means 40 and 48, plus 24 from
        // partSize.
        std::vector<uint32_t> sizes = {k.size - 4, k.size + 4};
        if (k.partSize != k.size)
            sizes.push_back(k.partSize);
        for (uint32_t size : sizes) {
            std::vector<uint8_t> rec(kRecordRoom, kFill);
            put(rec, 0, size);
            k.prepare(rec);
            // Taken after prepare, so the input fields are part of what a refused call must leave
            // alone.
            const std::vector<uint8_t> before = rec;
            EXPECT_EQ(k.call(rec.data()), READER_E_FAIL) << k.name << " size " << size;
            EXPECT_EQ(rec, before) << k.name << " size " << size;
        }
        EXPECT_EQ(k.call(nullptr), READER_E_FAIL) << k.name << " null";

        std::vector<uint8_t> rec(kRecordRoom, kFill);
        put(rec, 0, k.size);
        k.prepare(rec);
        // The prepared record patched with the expected output. Comparing all 600 bytes also
        // catches a write beyond the record's own end.
        std::vector<uint8_t> expected = rec;
        for (const auto& [offset, bytes] : k.written)
            std::copy(bytes.begin(), bytes.end(), expected.begin() + ptrdiff_t(offset));
        EXPECT_EQ(k.call(rec.data()), READER_S_OK) << k.name;
        // The two texts start at 16 and 272, and 272 + 256 = 528 ends the record. Each is copied
        // with its terminating zero only, so the bytes behind it are expected to keep the fill,
        // not to be cleared.
        if (std::string(k.name) == "descriptor") {
            const std::string name = "QuickTime Movie Reader";
            const std::string filter = "QuickTime Movie (*.mov)|*.mov";
            std::copy(name.c_str(), name.c_str() + name.size() + 1, expected.begin() + 16);
            std::copy(filter.c_str(), filter.c_str() + filter.size() + 1, expected.begin() + 272);
        }
        EXPECT_EQ(rec, expected) << k.name;
    }
    // The video row's calls share this one buffer, so it is compared once they have all run.
    EXPECT_EQ(picture, expectedPicture);
    EXPECT_EQ(sound, std::vector<uint8_t>(4410 * 4, kFill));
}

TEST_F(ReaderBoundary, WrongFlagsKindsAndRecordsAreRefusedUntouched) {
    std::vector<uint8_t> caps(kRecordRoom, kFill), info(kRecordRoom, kFill);
    std::vector<uint8_t> video(kRecordRoom, kFill), audio(kRecordRoom, kFill);
    // Each record carries the size its own kind asks for, so a refusal must come from the flag,
    // the stream kind or the missing handle. The two swapped reads are the exception: there 24
    // meets 32.
    put(caps, 0, uint32_t(8));
    put(info, 0, uint32_t(32));
    put(video, 0, uint32_t(24));
    put(audio, 0, uint32_t(32));
    const auto c0 = caps, i0 = info, v0 = video, a0 = audio;
    EXPECT_EQ(ReaderQuery(0, caps.data()), READER_E_FAIL);
    EXPECT_EQ(ReaderGetInfo(handle_, 3, info.data()), READER_E_FAIL);
    EXPECT_EQ(ReaderGetInfo(handle_, 0, info.data()), READER_E_FAIL);
    EXPECT_EQ(ReaderGetInfo(nullptr, READER_STREAM_VIDEO, info.data()), READER_E_FAIL);
    EXPECT_EQ(ReaderRead(handle_, 3, video.data()), READER_E_FAIL);
    // Each kind handed the other kind's record.
    EXPECT_EQ(ReaderRead(handle_, READER_STREAM_VIDEO, audio.data()), READER_E_FAIL);
    EXPECT_EQ(ReaderRead(handle_, READER_STREAM_AUDIO, video.data()), READER_E_FAIL);
    EXPECT_EQ(ReaderRead(nullptr, READER_STREAM_VIDEO, video.data()), READER_E_FAIL);
    EXPECT_EQ(caps, c0);
    EXPECT_EQ(info, i0);
    EXPECT_EQ(video, v0);
    EXPECT_EQ(audio, a0);
    EXPECT_EQ(ReaderClose(nullptr), READER_E_FAIL);
}

TEST_F(ReaderBoundary, NullDestinationsFailAndLeaveTheAudioModeUndecided) {
    // This movie has a picture, so a null destination is an error here, unlike for the movie of
    // size 0 0 below.
    ReaderVideoRead v{sizeof v, 0, 0, nullptr, kWidth * 3};
    EXPECT_EQ(ReaderRead(handle_, READER_STREAM_VIDEO, &v), READER_E_FAIL);

    ReaderAudioRead a{sizeof a, 0, 0, 4410, 0xCCCCCCCCu, 0, nullptr};
    EXPECT_EQ(ReaderRead(handle_, READER_STREAM_AUDIO, &a), READER_E_FAIL);
    EXPECT_EQ(a.framesDelivered, 0xCCCCCCCCu);
    // The void pointer handed out by ReaderOpen is a ReaderHandle, which lets the test look at the
    // mode directly.
    EXPECT_EQ(static_cast<ReaderHandle*>(handle_)->audioMode, READER_AUDIO_UNDECIDED);

    // The next read still decides: one time unit's frames make the handle silent.
    std::vector<uint8_t> buf(73 * 4, kFill);
    // 44100 / 600 = 73.5 frames per time unit, truncated to 73. Asking for exactly that many is
    // enough to make the handle silent.
    a = {sizeof a, 0, 0, 73, 0xCCCCCCCCu, 0, buf.data()};
    EXPECT_EQ(ReaderRead(handle_, READER_STREAM_AUDIO, &a), READER_S_OK);
    EXPECT_EQ(a.framesDelivered, 0u);
    EXPECT_EQ(static_cast<ReaderHandle*>(handle_)->audioMode, READER_AUDIO_SILENT);
    EXPECT_EQ(buf, std::vector<uint8_t>(73 * 4, kFill));
}

TEST(ReaderBoundaryOpen, AMovieWithoutPictureTakesANullVideoDestination) {
    TempDir dir;
    const std::string path = syntheticMovie(dir, "size 0 0\n");
    void* h = nullptr;
    ASSERT_EQ(ReaderOpen(path.c_str(), &h), READER_S_OK);
    // With no rows to write, neither the null destination nor the step of 0 matters.
    ReaderVideoRead v{sizeof v, 0, 0, nullptr, 0};
    EXPECT_EQ(ReaderRead(h, READER_STREAM_VIDEO, &v), READER_S_OK);
    EXPECT_EQ(ReaderClose(h), READER_S_OK);
}

TEST(ReaderBoundaryOpen, ANullOutMakesNoToolboxCall) {
    TempDir dir;
    const std::string path = syntheticMovie(dir, "scale 600\n");
    // The session keeps the toolbox loaded so that its counters can be read. They are reset after
    // it starts, so that calls made by the start itself do not count.
    ToolboxSession session;
    resetCallCounts();
    ToolboxCallCountFn* count = callCounter();
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(ReaderOpen(path.c_str(), nullptr), READER_E_FAIL);
    for (uint32_t selector : {kSelEnterMovies, kSelExitMovies, kSelFSMakeFSSpec, kSelOpenMovieFile})
        EXPECT_EQ(count(selector), 0u) << std::hex << selector;
}

TEST(ReaderBoundaryOpen, FailuresLeaveOutUntouchedAndNothingBehind) {
    TempDir dir;
    const std::string text = dir.writeFile("notes.mov", "just some text\n");
    const std::string scale0 = dir.writeFile("scale0.syn", "movietoolbox-synthetic 1\nscale 0\n");
    const std::string negative =
        dir.writeFile("negative.syn", "movietoolbox-synthetic 1\nscale -600\n");
    const std::string good = dir.writeFile("good.syn", "movietoolbox-synthetic 1\n");
    const char* noEntry = std::getenv("QTREADER_NOENTRY_TOOLBOX");
    ASSERT_NE(noEntry, nullptr);
    // Read before the loop, which overwrites the variable this comes from.
    const std::string realToolbox = toolboxPath();
    struct Case {
        const char* name;
        std::string path;
        std::string toolbox;
        int32_t lastError; // 0: not checked
    } cases[] = {
        {"missing file", dir.file("missing.mov"), realToolbox, 0},
        {"text file", text, realToolbox, 0},
        {"time scale 0", scale0, realToolbox, 0},
        {"time scale -600", negative, realToolbox, 0},
        {"no toolbox", good, "/nonexistent/libmovietoolbox.so", kToolboxNotLoadedErr},
        {"no entry", good, noEntry, kToolboxEntryMissingErr},
    };
    for (const Case& c : cases) {
        // The new path can only take effect while the toolbox is unloaded. The idle check at the
        // end of each row makes sure of that for the next one.
        setenv(kToolboxPathVariable, c.toolbox.c_str(), 1);
        // A value that is neither null nor a plausible handle, so clearing the output on failure
        // would be noticed too.
        void* sentinel = reinterpret_cast<void*>(uintptr_t(0xCCCCCCCCCCCCCCCCu));
        void* out = sentinel;
        EXPECT_EQ(ReaderOpen(c.path.c_str(), &out), READER_E_FAIL) << c.name;
        EXPECT_EQ(out, sentinel) << c.name;
        if (c.lastError) {
            EXPECT_EQ(qtLastError.load(), c.lastError) << c.name;
        }
        // Must be restored before glueIdle, which starts the toolbox itself and would fail with
        // the missing or entry-less library.
        setenv(kToolboxPathVariable, realToolbox.c_str(), 1);
        EXPECT_TRUE(glueIdle()) << c.name;
    }
    // The good movie opens once the toolbox is there.
    void* h = nullptr;
    ASSERT_EQ(ReaderOpen(good.c_str(), &h), READER_S_OK);
    EXPECT_EQ(ReaderClose(h), READER_S_OK);
    EXPECT_TRUE(glueIdle());
}

TEST(ReaderBoundaryOpen, AudioLengthIsTruncatedAndSaturated) {
    // The expected length is duration * 44100 / scale, rounded down and capped at 0x7FFFFFFF. The
    // third row's product is far beyond 32 bits, so a calculation in 32 bits would wrap instead of
    // reaching the cap.
    struct Case {
        uint32_t duration, scale, length;
    } cases[] = {
        {6000, 600, 441000},           {1001, 30000, 1471},     // 1471.47
        {0xFFFFFFFFu, 1, 0x7FFFFFFFu}, {48696, 1, 0x7FFFFFFFu}, // 2147493600: past 2^31 - 1
        {48695, 1, 2147449500u},                                // just below it
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReaderAudioLength(c.duration, c.scale), c.length) << c.duration << "/" << c.scale;

    // And through a movie: a duration of 0xFFFFFFFF units at one unit per second.
    TempDir dir;
    const std::string path = syntheticMovie(dir, "scale 1\nduration -1\nsize 8 6\nframe 1\n");
    void* h = nullptr;
    ASSERT_EQ(ReaderOpen(path.c_str(), &h), READER_S_OK);
    ReaderStreamInfo info{};
    info.size = sizeof info;
    EXPECT_EQ(ReaderGetInfo(h, READER_STREAM_AUDIO, &info), READER_S_OK);
    EXPECT_EQ(info.length, 0x7FFFFFFFu);
    // The video length stays in the movie's own time units and is not capped, so the same duration
    // comes back whole here.
    EXPECT_EQ(ReaderGetInfo(h, READER_STREAM_VIDEO, &info), READER_S_OK);
    EXPECT_EQ(info.length, 0xFFFFFFFFu);
    EXPECT_EQ(info.rate, 1u);
    EXPECT_EQ(ReaderClose(h), READER_S_OK);
}

// The sink is a plain function pointer and cannot capture anything, so the collected texts have to
// live outside the test.
std::vector<std::string> debugTexts;
void collectDebugText(const char* text) {
    debugTexts.emplace_back(text);
}

TEST(ReaderBoundaryOpen, ProcessAttachSendsTheBannerOnly) {
    debugTexts.clear();
    DebugOutputSinkFn* previous = SetDebugOutputSink(&collectDebugText);
    EXPECT_EQ(ReaderDllMain(nullptr, 0, nullptr), 1); // process detach
    EXPECT_TRUE(debugTexts.empty());
    EXPECT_EQ(ReaderDllMain(nullptr, kReaderProcessAttach, nullptr), 1);
    // The old sink goes back before the ASSERT below, which could leave the test early with the
    // collector still installed.
    SetDebugOutputSink(previous);
    ASSERT_EQ(debugTexts.size(), 3u);
    for (const std::string& line : debugTexts)
        EXPECT_EQ(line.back(), '\n');
}

// The first audio read decides the mode, on a fresh handle per row.
TEST(ReaderBoundaryThreads, TheFirstAudioReadDecidesTheMode) {
    // The handle turns silent when the first request reaches 44100 / scale frames, rounded down.
    // At scale 600 that is 73, so 72 exports and 73 does not. At 48000 the quotient is 0, so even
    // a request for nothing makes it silent.
    struct Case {
        int32_t scale;
        uint32_t firstAsk;
        ReaderAudioMode mode;
        uint32_t delivered;
    } cases[] = {
        {600, 73, READER_AUDIO_SILENT, 0},       {600, 176400, READER_AUDIO_SILENT, 0},
        {600, 72, READER_AUDIO_EXPORT, 72},      {600, 4410, READER_AUDIO_EXPORT, 4410},
        {600, 0, READER_AUDIO_EXPORT, 0},        {48000, 0, READER_AUDIO_SILENT, 0},
        {48000, 176400, READER_AUDIO_SILENT, 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.scale) + " asks " + std::to_string(c.firstAsk);
        // One second of movie: 44100 frames of sound.
        const std::string path =
            syntheticMovie(dir, "size 8 6\nscale " + std::to_string(c.scale) + "\nduration " +
                                    std::to_string(c.scale) + "\n");
        void* h = nullptr;
        ASSERT_EQ(ReaderOpen(path.c_str(), &h), READER_S_OK) << what;
        // Sized for the largest request, 176400 frames of 4 bytes, so that the rows can share one
        // layout.
        std::vector<uint8_t> buf(size_t(176400) * 4, kFill);
        // Asking nothing needs no destination.
        ReaderAudioRead a{
            sizeof a, 0, 0, c.firstAsk, 0xCCCCCCCCu, 0, c.firstAsk ? buf.data() : nullptr};
        EXPECT_EQ(ReaderRead(h, READER_STREAM_AUDIO, &a), READER_S_OK) << what;
        EXPECT_EQ(a.framesDelivered, c.delivered) << what;
        EXPECT_EQ(static_cast<ReaderHandle*>(h)->audioMode, c.mode) << what;
        std::vector<uint8_t> expected(buf.size(), kFill);
        const auto got = syntheticSoundBytes(0, c.delivered);
        std::copy(got.begin(), got.end(), expected.begin());
        // Compared as a bool because EXPECT_EQ would try to print buffers of 705600 bytes.
        EXPECT_TRUE(buf == expected) << what;

        // A later read goes the same way: nothing for a silent handle, the next frames for
        // an exporting one.
        std::fill(buf.begin(), buf.end(), kFill);
        // Continues at the frame where the first read stopped. The 100 frames are above the limit
        // of 73 at scale 600, so an exporting handle would turn silent here if the mode were
        // decided anew.
        a = {sizeof a, c.delivered, 0, 100, 0xCCCCCCCCu, 0, buf.data()};
        EXPECT_EQ(ReaderRead(h, READER_STREAM_AUDIO, &a), READER_S_OK) << what;
        const uint32_t later = c.mode == READER_AUDIO_SILENT ? 0 : 100;
        EXPECT_EQ(a.framesDelivered, later) << what;
        expected.assign(buf.size(), kFill);
        const auto next = syntheticSoundBytes(c.delivered, later);
        std::copy(next.begin(), next.end(), expected.begin());
        EXPECT_TRUE(buf == expected) << what;
        EXPECT_EQ(ReaderClose(h), READER_S_OK) << what;
        // The handle is closed by now, so an export thread or toolbox reference left over from
        // this row would show up here and not in the next one.
        EXPECT_TRUE(glueIdle()) << what;
    }
}

} // namespace

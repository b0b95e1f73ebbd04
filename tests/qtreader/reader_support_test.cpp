// The plug-in's support helpers: settings bytes, atom access on the toolbox's containers,
// result capture, progress, the event and the message box.
#include "qtreader/reader_support.h"

#include "platform/win/win_dialogs.h"
#include "tests/qtreader/toolbox_test_support.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>

using namespace qtreadertest;

namespace {

// Checks how settings, results and notices pass between the reader's code and the QuickTime
// toolbox. The plain tests need no toolbox: they look at the bytes a settings record holds, the
// export interval it works out, and the process-wide error, progress callback and message switch.
// The fixture tests run on the toolbox suite, because they fill real atom containers, overlay a
// settings record on them and read the atoms back. Tests that install a callback, a sink or the
// message switch put it back before they end, since that state outlives the test.
class ReaderSupport : public ToolboxSuite {};

// Copies out the object's bytes as they lie in memory, so the expectations pin the stored byte
// order and not just the numeric value.
template <size_t N> std::array<uint8_t, N> bytesOf(const void* p) {
    std::array<uint8_t, N> a;
    std::memcpy(a.data(), p, N);
    return a;
}

// A rate is 16.16 fixed point with its high byte first: 44100 is 0xAC44, so it is stored as AC 44
// 00 00.
TEST(ReaderSupportRecord, SampleRatesAndDepthGoInAsBigEndianBytes) {
    struct Case {
        float rate;
        std::array<uint8_t, 4> bytes;
    } cases[] = {{44100, {0xAC, 0x44, 0x00, 0x00}},
                 {48000, {0xBB, 0x80, 0x00, 0x00}},
                 {22050, {0x56, 0x22, 0x00, 0x00}}};
    for (const Case& c : cases) {
        ExportSettings s;
        s.SetSampleRate(c.rate);
        const uint32_t v = s.sampleRate;
        EXPECT_EQ(bytesOf<4>(&v), c.bytes) << c.rate;
    }
    ExportSettings s;
    s.SetDepth(8, 1);
    uint16_t d = s.depth;
    // The second argument adds or takes off 32: 8 + 32 = 40 = 0x0028, and below 8 - 32 = -24 =
    // 0xFFE8.
    EXPECT_EQ(bytesOf<2>(&d), (std::array<uint8_t, 2>{0x00, 0x28}));
    s.SetDepth(8, -1);
    d = s.depth;
    EXPECT_EQ(bytesOf<2>(&d), (std::array<uint8_t, 2>{0xFF, 0xE8}));
    EXPECT_EQ(ExportSettings{}.timeScale, 1);
}

TEST(ReaderSupportRecord, ExportIntervalFollowsStartAndLength) {
    ExportSettings s;
    s.SetTimeScale(600);
    s.SetDuration(6000);
    s.SetStart(2);
    // Start and length are given in seconds and scaled: 2 * 600 = 1200. With no length set, the
    // whole duration counts, not what is left after the start.
    EXPECT_EQ(s.ExportStart(), 1200);
    EXPECT_EQ(s.ExportDuration(), 6000);
    s.SetLength(-1);
    // A negative length yields one time unit, not a negative or empty interval.
    EXPECT_EQ(s.ExportDuration(), 1);
    s.SetLength(3);
    EXPECT_EQ(s.ExportDuration(), 1800);
}

// 0xF7B2 is 63410 unsigned and 63410 - 65536 = -2126 as a signed 16-bit result. The second code
// needs all 32 bits, so narrowing every result to 16 would lose it. A success overwrites the last
// error with 0.
TEST(ReaderSupportRecord, QtCheckKeepsTheSignExtendedResult) {
    EXPECT_FALSE(qtCheck(OSErr(0xF7B2)));
    EXPECT_EQ(qtLastError.load(), -2126);
    EXPECT_FALSE(qtCheck(badComponentSelector));
    EXPECT_EQ(qtLastError.load(), int32_t(0x80008002u));
    EXPECT_TRUE(qtCheck(0));
    EXPECT_EQ(qtLastError.load(), 0);
}

// Starts outside 0 to 100, so a callback that never ran can be told from one that reported 0.
int lastPercent = -1;
void recordPercent(int32_t percent) {
    lastPercent = percent;
}

TEST(ReaderSupportRecord, ProgressHandsWholePercentsToTheCallback) {
    EXPECT_EQ(ReaderExportProgress(nullptr, 1, 0, 0x8000, 0), noErr); // no callback yet
    EXPECT_EQ(lastPercent, -1);
    ReaderSetProgressCallback(&recordPercent);
    // Progress is 16.16 fixed point, with 0x10000 as the whole: 0x8000 / 0x10000 gives 50 percent.
    for (auto [fixed, percent] : {std::pair{0x8000, 50}, {0x10000, 100}, {0, 0}}) {
        EXPECT_EQ(ReaderExportProgress(nullptr, 1, 0, fixed, 0), noErr);
        EXPECT_EQ(lastPercent, percent);
    }
    ReaderSetProgressCallback(nullptr);
}

// Gathers every box shown, so one that appears while messages are off would also spoil the
// comparison.
std::string boxes;
void recordBox(const char* text, const char* caption, UINT type) {
    boxes += std::string(caption) + "|" + text + "|" + std::to_string(type) + ";";
}

TEST(ReaderSupportRecord, MessageBoxesShowOnlyWhileSwitchedOn) {
    MessageBoxSinkFn* previous = SetMessageBoxSink(&recordBox);
    ReaderMessageBox("QuickTime Movie Reader", "off");
    ReaderSetMessages(1);
    ReaderMessageBox("QuickTime Movie Reader", "on");
    ReaderSetMessages(0);
    SetMessageBoxSink(previous);
    EXPECT_EQ(boxes, "QuickTime Movie Reader|on|64;");
}

TEST(ReaderSupportRecord, EventStaysSetUntilReset) {
    ReaderEvent e;
    std::thread waiter([&] { e.wait(); });
    e.set();
    waiter.join();
    e.wait(); // manual reset: still set
    e.reset();
    bool woke = false;
    std::thread second([&] {
        e.wait();
        woke = true;
    });
    ReaderMutex m;
    {
        ReaderMutexLock lock(m);
        // The second thread writes the flag only after its wait returns, which cannot happen
        // before the set below, so this read does not race with it. The join orders the last read.
        EXPECT_FALSE(woke);
    }
    e.set();
    second.join();
    EXPECT_TRUE(woke);
}

// A container as an exporter hands it out, with video and sound settings.
void fillSettings(QtAtomContainer& c) {
    // Big-endian fields: the codec, then depth 24 in bytes 8 and 9 and quality 0x200 in the last
    // four.
    const char sptl[14] = {'j', 'p', 'e', 'g', 0, 0, 0, 1, 0, 24, 0, 0, 2, 0};
    const char tprl[12] = {0, 0, 1, 0, 0, 0x19, 0, 0, 0, 0, 0, 12};
    const char drat[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const char ssrt[4] = {char(0xBB), char(0x80), 0, 0};
    const char two[2] = {0, 2};
    // A failed assertion leaves only this helper; the calling test goes on.
    ASSERT_TRUE(c.SetData(fourCC("vide"), fourCC("sptl"), 14, sptl));
    ASSERT_TRUE(c.SetData(fourCC("vide"), fourCC("tprl"), 12, tprl));
    ASSERT_TRUE(c.SetData(fourCC("vide"), fourCC("drat"), 16, drat));
    ASSERT_TRUE(c.SetData(fourCC("soun"), fourCC("ssrt"), 4, ssrt));
    ASSERT_TRUE(c.SetData(fourCC("soun"), fourCC("sssz"), 2, two));
    ASSERT_TRUE(c.SetData(fourCC("soun"), fourCC("sscc"), 2, two));
}

// The size must match the atom's own: for another size GetData still succeeds, and the result is
// zeros rather than "missing".
std::string atom(QtAtomContainer& c, const char (&parent)[5], const char (&type)[5], int size) {
    std::string s(size_t(size), '\0');
    if (!c.GetData(fourCC(parent), fourCC(type), size, s.data()))
        return "missing";
    return s;
}

TEST_F(ReaderSupport, GetDataOfAnotherSizeAnswersTrueWithZeros) {
    QtAtomContainer c;
    const char two[2] = {0x12, 0x34};
    ASSERT_TRUE(c.SetData(fourCC("soun"), fourCC("sssz"), 2, two));
    // Filled with nines so that the zeros can only come from the call.
    uint8_t dest[4] = {9, 9, 9, 9};
    EXPECT_TRUE(c.GetData(fourCC("soun"), fourCC("sssz"), 4, dest));
    EXPECT_EQ(bytesOf<4>(dest), (std::array<uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_FALSE(c.GetData(fourCC("soun"), fourCC("ssrt"), 4, dest));
    EXPECT_FALSE(c.GetData(fourCC("vide"), fourCC("sssz"), 2, dest));
}

TEST_F(ReaderSupport, ApplyWithOnlyTheSampleSizeChangesOnlyThatAtom) {
    QtAtomContainer c;
    fillSettings(c);
    QtAtomContainer before;
    fillSettings(before);
    ExportSettings s;
    s.SetSampleSize(8);
    s.ApplyTo(c);
    EXPECT_EQ(atom(c, "soun", "sssz", 2), std::string("\0\x08", 2));
    for (auto [parent, type, size] : {std::tuple{"vide", "sptl", 14},
                                      {"vide", "tprl", 12},
                                      {"vide", "drat", 16},
                                      {"soun", "ssrt", 4},
                                      {"soun", "sscc", 2}}) {
        // The tuples hold plain pointers, while atom() takes arrays of five characters, terminator
        // included.
        char p[5], t[5];
        std::memcpy(p, parent, 5);
        std::memcpy(t, type, 5);
        EXPECT_EQ(atom(c, p, t, size), atom(before, p, t, size)) << type;
    }
    // Applying settings must not add atoms for fields left at zero.
    EXPECT_EQ(atom(c, "soun", "ssct", 4), "missing");
}

TEST_F(ReaderSupport, ApplyCreatesAMissingSoundParent) {
    QtAtomContainer c;
    ExportSettings s;
    s.SetSampleSize(16);
    s.ApplyTo(c);
    EXPECT_EQ(atom(c, "soun", "sssz", 2), std::string("\0\x10", 2));
    // Under 'soun', not at the root.
    EXPECT_EQ(QTFindChildByIndex(c.get(), kParentAtomIsContainer, fourCC("sssz"), 1, nullptr), 0);
}

TEST_F(ReaderSupport, ApplyOverlaysTheNonZeroVideoFields) {
    QtAtomContainer c;
    fillSettings(c);
    ExportSettings s;
    s.SetCodecType(fourCC("rle "));
    s.SetQuality(0x300);
    s.SetFrameRate(29.97f);
    s.SetSampleRate(44100);
    s.SetChannels(1);
    s.ApplyTo(c);
    EXPECT_EQ(atom(c, "vide", "sptl", 14),
              std::string("rle \0\0\0\x01\0\x18\0\0\x03\0", 14)); // codec and depth kept
    // The quality goes into this atom as well as the one above. 29.97 * 65536 is about 1964113.9,
    // cut to 0x001DF851 rather than rounded up, and the last four bytes keep their 12.
    EXPECT_EQ(atom(c, "vide", "tprl", 12), std::string("\0\0\x03\0\0\x1d\xf8\x51\0\0\0\x0c", 12));
    EXPECT_EQ(atom(c, "soun", "ssrt", 4), std::string("\xac\x44\0\0", 4));
    EXPECT_EQ(atom(c, "soun", "sscc", 2), std::string("\0\x01", 2));
}

} // namespace

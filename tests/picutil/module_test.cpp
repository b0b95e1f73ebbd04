// The built Lumvor module through the COM runtime: the class contract, its registry keys, its
// errors and its results through raw vtable slots. This binary does not link the module.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/com/registry.h"
#include "tests/picutil/raw_pictureutl.h"
#include "tests/support/bmp_file.h"
#include "tests/support/com_server_contract.h"

namespace picutiltest {
namespace {

namespace fs = std::filesystem;
using testsupport::ComServerContract;
using testsupport::dib24Pixel;
using testsupport::makeDib24;

// Runs the shared COM server tests on this class. The last argument names each instance after the
// class, so a failure reads PICTUREUTL instead of an index.
INSTANTIATE_TEST_SUITE_P(Lumvor, ComServerContract,
                         ::testing::Values(testsupport::ComServerClass{
                             "PICTUREUTL", LUMVOR_MODULE_PATH, REGSVR_PATH, CLSID_PICTUREUTL,
                             IID_IPICTUREUTL}),
                         [](const auto& info) { return info.param.name; });

constexpr const char* kClassKey = "CLSID\\{A7220B29-6598-499A-948E-70FF65FE662E}";

// Builds the expected registry by hand and compares whole serialized stores, so a surplus key
// fails the test just as a missing one does. The body starts with the module already registered,
// then registers again over planted keys, and last unregisters.
TEST_F(PictureUtlModule, RegistryHoldsTheClassKeysAndUnregisteringLeavesTheClsidKey) {
    const std::string clsid = kClassKey;
    const char* kClsidText = "{A7220B29-6598-499A-948E-70FF65FE662E}";
    platform::RegistryStore expected;
    expected.setValue("Lumvor.PICTUREUTL.1", "", "PICTUREUTL Class");
    expected.setValue("Lumvor.PICTUREUTL.1\\CLSID", "", kClsidText);
    expected.setValue("Lumvor.PICTUREUTL", "", "PICTUREUTL Class");
    expected.setValue("Lumvor.PICTUREUTL\\CLSID", "", kClsidText);
    expected.setValue("Lumvor.PICTUREUTL\\CurVer", "", "Lumvor.PICTUREUTL.1");
    expected.setValue(clsid, "", "PICTUREUTL Class");
    expected.setValue(clsid + "\\ProgID", "", "Lumvor.PICTUREUTL.1");
    expected.setValue(clsid + "\\VersionIndependentProgID", "", "Lumvor.PICTUREUTL");
    expected.createKey(clsid + "\\Programmable");
    // The module path is registered in absolute form, whatever form the build passes in.
    expected.setValue(clsid + "\\InprocServer32", "", fs::absolute(LUMVOR_MODULE_PATH).string());
    expected.setValue(clsid + "\\InprocServer32", "ThreadingModel", "Apartment");
    expected.setValue(clsid + "\\TypeLib", "", "{07AAB75E-71A3-4EA6-B9D4-EB6D21D78236}");
    EXPECT_EQ(platform::RegistryStore::load(registry_.path()).serialize(), expected.serialize());

    // Registering again replaces the class key and Programmable whole; other classes stay.
    platform::updateRegistry(registry_.path(), [&](platform::RegistryStore& store) {
        // Two strays go inside the class's own keys and one foreign class beside them. The next
        // registration must remove the first two and keep the third.
        store.createKey(clsid + "\\Stray");
        store.setValue(clsid + "\\Programmable\\Old", "", "x");
        store.setValue("CLSID\\{00000000-0000-0000-0000-000000000009}", "", "Other Class");
    });
    ASSERT_EQ(RunRegsvr(LUMVOR_MODULE_PATH), 0);
    // The expectation gains the foreign class alone, so either stray surviving would show up as a
    // difference.
    expected.setValue("CLSID\\{00000000-0000-0000-0000-000000000009}", "", "Other Class");
    EXPECT_EQ(platform::RegistryStore::load(registry_.path()).serialize(), expected.serialize());

    ASSERT_EQ(RunRegsvr(std::string("-u ") + LUMVOR_MODULE_PATH), 0);
    // After unregistering, the ProgID keys and the class key are gone. CLSID itself has to stay,
    // because it is the parent of the foreign class.
    platform::RegistryStore left;
    left.setValue("CLSID\\{00000000-0000-0000-0000-000000000009}", "", "Other Class");
    EXPECT_EQ(platform::RegistryStore::load(registry_.path()).serialize(), left.serialize());
    void* out = nullptr;
    // With its keys gone the class can no longer be found by its id, so activation fails before
    // any object is made.
    EXPECT_EQ(CoCreateInstance(CLSID_PICTUREUTL, nullptr, CLSCTX_ALL, IID_IPICTUREUTL, &out),
              REGDB_E_CLASSNOTREG);
}

// The thread's error information, taken (and so cleared).
struct TakenError {
    // Tells a thread without error information from one whose error has empty strings, which
    // ErrorHasNoSourceOnceTheClassIsUnregistered depends on.
    bool present = false;
    std::string description, source;
    GUID guid{};
    std::string helpFile;
};
TakenError TakeError() {
    TakenError taken;
    IErrorInfo* info = nullptr;
    // GetErrorInfo answers S_FALSE when nothing is set. On S_OK it clears the thread's slot and
    // hands its reference to the caller, hence the Release at the end.
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return taken;
    taken.present = true;
    platform::Bstr text;
    info->GetDescription(text.out());
    taken.description = text.utf8();
    info->GetSource(text.out());
    taken.source = text.utf8();
    info->GetHelpFile(text.out());
    taken.helpFile = text.utf8();
    info->GetGUID(&taken.guid);
    info->Release();
    return taken;
}

// The fill for bytes a call must leave alone. A write of this same value would go unseen.
constexpr uint8_t kUntouched = 0xA5;
constexpr int kUntouchedInt = 0x5A5A5A5A;

// Small buffers for the failing calls: any write into them, or past them, is a fault.
struct Buffers {
    // Rows use these six buffers as sources or targets as they need. All six are checked
    // afterwards, so a write into a source is caught too.
    std::vector<uint8_t> a = std::vector<uint8_t>(256, kUntouched);
    std::vector<uint8_t> b = std::vector<uint8_t>(256, kUntouched);
    std::vector<uint8_t> c = std::vector<uint8_t>(256, kUntouched);
    std::vector<uint8_t> d = std::vector<uint8_t>(256, kUntouched);
    std::vector<uint8_t> e = std::vector<uint8_t>(256, kUntouched);
    std::vector<uint8_t> f = std::vector<uint8_t>(256, kUntouched);
    int i = kUntouchedInt, j = kUntouchedInt, k = kUntouchedInt;
    // A header as a source bitmap; its fields are set by the row.
    std::vector<uint8_t> dib = makeDib24(4, 4);
    // Taken after the row's header changes and before the call. untouched() compares against it,
    // so it must be filled in first or the comparison fails.
    std::vector<uint8_t> dibCopy;

    bool untouched() const {
        for (const auto* v : {&a, &b, &c, &d, &e, &f})
            for (uint8_t x : *v)
                if (x != kUntouched)
                    return false;
        return i == kUntouchedInt && j == kUntouchedInt && k == kUntouchedInt && dib == dibCopy;
    }
};

// Writes at a byte offset in the 40-byte bitmap header: 4 is the width, 8 the height, 14 the bit
// count, 20 the image size and 24 the horizontal resolution. memcpy avoids any alignment demand on
// the byte vector.
void SetHeaderField16(std::vector<uint8_t>& dib, size_t at, uint16_t value) {
    std::memcpy(&dib[at], &value, sizeof value);
}
void SetHeaderField32(std::vector<uint8_t>& dib, size_t at, int32_t value) {
    std::memcpy(&dib[at], &value, sizeof value);
}

struct ErrorCase {
    const char* name;
    std::function<void(Buffers&)> prepare; // header changes before the call
    // Makes the failing call itself. The buffers come in by reference, so the loop can inspect
    // them afterwards.
    std::function<HRESULT(RawPictureUtl&, Buffers&)> call;
    HRESULT result;
    const char* description;
};

// Table of calls that must each fail with an exact result code and text, leave every buffer as it
// was and set full error information. Most rows break one rule and keep the other arguments valid;
// rows that break two pin the order of the checks.
TEST_F(PictureUtlModule, FailingCallsReportTheirErrorAndWriteNothing) {
    constexpr int kHuge = 50000; // 50000 x 50000 pixels do not fit a signed 32-bit count
    const auto none = [](Buffers&) {};
    const ErrorCase cases[] = {
        {"DibSize16Bit", none,
         [](RawPictureUtl& p, Buffers& b) { return p.GetDibSize(4, 4, 16, &b.i); },
         DISP_E_EXCEPTION, "Can get bitmap size only 24 bit count"},
        // Pointers are checked before the bit count, the bit count before the sizes.
        {"DibSizeNullBeforeBitCount", none,
         [](RawPictureUtl& p, Buffers&) { return p.GetDibSize(4, 4, 16, nullptr); }, E_POINTER,
         "Null pointer argument"},
        {"DibSizeBitCountBeforeSize", none,
         [](RawPictureUtl& p, Buffers& b) { return p.GetDibSize(-1, 4, 32, &b.i); },
         DISP_E_EXCEPTION, "Can get bitmap size only 24 bit count"},
        {"DibSizeNegativeWidth", none,
         [](RawPictureUtl& p, Buffers& b) { return p.GetDibSize(-1, 4, 24, &b.i); }, E_INVALIDARG,
         "Picture size out of range"},
        {"DibSizeHuge", none,
         [&](RawPictureUtl& p, Buffers& b) { return p.GetDibSize(kHuge, kHuge, 24, &b.i); },
         E_INVALIDARG, "Picture size out of range"},
        {"Yuv420SizesHuge", none,
         [&](RawPictureUtl& p, Buffers& b) {
             return p.GetYuv420Sizes(kHuge, kHuge, &b.i, &b.j, &b.k);
         },
         E_INVALIDARG, "Picture size out of range"},
        {"Yuv420SizesNegativeHeight", none,
         [](RawPictureUtl& p, Buffers& b) { return p.GetYuv420Sizes(4, -2, &b.i, &b.j, &b.k); },
         E_INVALIDARG, "Picture size out of range"},
        {"Yuv420SizesNullV", none,
         [](RawPictureUtl& p, Buffers& b) { return p.GetYuv420Sizes(4, 4, &b.i, &b.j, nullptr); },
         E_POINTER, "Null pointer argument"},
        {"DibToYuvHuge", none,
         [&](RawPictureUtl& p, Buffers& b) {
             // The source buffer holds 256 bytes, so the size has to be refused before a pixel is
             // read or a plane written.
             return p.DibToYuv420(b.a.data(), kHuge, kHuge, b.b.data(), b.c.data(), b.d.data());
         },
         E_INVALIDARG, "Picture size out of range"},
        {"DibToYuvZeroWidth", none,
         [](RawPictureUtl& p, Buffers& b) {
             // An empty picture is an error for a conversion, although the size queries accept 0 x
             // 0, as SizesOfPlanesAndBitmaps shows.
             return p.DibToYuv420(b.a.data(), 0, 4, b.b.data(), b.c.data(), b.d.data());
         },
         E_INVALIDARG, "Picture size out of range"},
        {"DibToYuvNegativeHeight", none,
         [](RawPictureUtl& p, Buffers& b) {
             // A negative height is refused, not taken as the mark of a top-down bitmap.
             return p.DibToYuv420(b.a.data(), 4, -4, b.b.data(), b.c.data(), b.d.data());
         },
         E_INVALIDARG, "Picture size out of range"},
        {"DibToYuvNullU", none,
         [](RawPictureUtl& p, Buffers& b) {
             // Just the middle plane is null, so a check of the first or last pointer alone would
             // miss it.
             return p.DibToYuv420(b.a.data(), 4, 4, b.b.data(), nullptr, b.d.data());
         },
         E_POINTER, "Null pointer argument"},
        {"YuvToDibWidth12", none,
         [](RawPictureUtl& p, Buffers& b) {
             // Width 12 is even and a multiple of 4 and is still refused, while 16 is accepted
             // elsewhere in these tests. The inverse is stricter about sizes than DibToYuv420,
             // which takes even a 3 x 3 picture.
             return p.Yuv420ToDib(12, 4, b.a.data(), b.b.data(), b.c.data(), b.d.data());
         },
         E_INVALIDARG, "Picture size out of range"},
        {"YuvToDibOddHeight", none,
         [](RawPictureUtl& p, Buffers& b) {
             // Width 16 is acceptable, so the odd height alone causes the refusal.
             return p.Yuv420ToDib(16, 5, b.a.data(), b.b.data(), b.c.data(), b.d.data());
         },
         E_INVALIDARG, "Picture size out of range"},
        {"YuvToDibHuge", none,
         [](RawPictureUtl& p, Buffers& b) {
             return p.Yuv420ToDib(50000, 50000, b.a.data(), b.b.data(), b.c.data(), b.d.data());
         },
         E_INVALIDARG, "Picture size out of range"},
        {"YuvToDibNullDib", none,
         [](RawPictureUtl& p, Buffers& b) {
             // The size 16 x 4 is valid here, which leaves the null target as the one fault.
             return p.Yuv420ToDib(16, 4, b.a.data(), b.b.data(), b.c.data(), nullptr);
         },
         E_POINTER, "Null pointer argument"},
        {"ResizeDib16BitHeader", [](Buffers& b) { SetHeaderField16(b.dib, 14, 16); },
         [](RawPictureUtl& p, Buffers& b) { return p.ResizeDib(b.dib.data(), 2, 2, b.a.data()); },
         E_INVALIDARG, "Unsupported bitmap header"},
        {"ResizeDibTopDownHeader", [](Buffers& b) { SetHeaderField32(b.dib, 8, -4); },
         [](RawPictureUtl& p, Buffers& b) { return p.ResizeDib(b.dib.data(), 2, 2, b.a.data()); },
         E_INVALIDARG, "Unsupported bitmap header"},
        {"ResizeDibZeroWidthHeader", [](Buffers& b) { SetHeaderField32(b.dib, 4, 0); },
         [](RawPictureUtl& p, Buffers& b) { return p.ResizeDib(b.dib.data(), 2, 2, b.a.data()); },
         E_INVALIDARG, "Unsupported bitmap header"},
        {"ResizeDibHugeSource",
         [](Buffers& b) {
             // Both fields are positive and the bit count stays 24, so the header passes as
             // supported. The failure must then come from the pixel count, with the size message
             // and not the header one.
             SetHeaderField32(b.dib, 4, 50000);
             SetHeaderField32(b.dib, 8, 50000);
         },
         [](RawPictureUtl& p, Buffers& b) { return p.ResizeDib(b.dib.data(), 2, 2, b.a.data()); },
         E_INVALIDARG, "Picture size out of range"},
        {"ResizeDibHugeTarget", none,
         [&](RawPictureUtl& p, Buffers& b) {
             // The source header is a valid 4 x 4, so this reaches the check on the target size.
             return p.ResizeDib(b.dib.data(), kHuge, kHuge, b.a.data());
         },
         E_INVALIDARG, "Picture size out of range"},
        {"ResizeDibZeroTarget", none,
         [](RawPictureUtl& p, Buffers& b) { return p.ResizeDib(b.dib.data(), 0, 2, b.a.data()); },
         E_INVALIDARG, "Picture size out of range"},
        {"ResizeDibNullTarget", none,
         [](RawPictureUtl& p, Buffers& b) { return p.ResizeDib(b.dib.data(), 2, 2, nullptr); },
         E_POINTER, "Null pointer argument"},
        {"ResizeYuvHugeSource", none,
         [&](RawPictureUtl& p, Buffers& b) {
             return p.ResizeYuv420(kHuge, kHuge, b.a.data(), b.b.data(), b.c.data(), 4, 4,
                                   b.d.data(), b.e.data(), b.f.data());
         },
         E_INVALIDARG, "Picture size out of range"},
        {"ResizeYuvNegativeTarget", none,
         [](RawPictureUtl& p, Buffers& b) {
             // The source size is valid, so the target needs a check of its own.
             return p.ResizeYuv420(4, 4, b.a.data(), b.b.data(), b.c.data(), -4, 4, b.d.data(),
                                   b.e.data(), b.f.data());
         },
         E_INVALIDARG, "Picture size out of range"},
        // A one-column picture has no chroma column to resize.
        {"ResizeYuvNoChroma", none,
         [](RawPictureUtl& p, Buffers& b) {
             return p.ResizeYuv420(1, 4, b.a.data(), b.b.data(), b.c.data(), 4, 4, b.d.data(),
                                   b.e.data(), b.f.data());
         },
         E_INVALIDARG, "Picture size out of range"},
        {"ResizeYuvNullSourceV", none,
         [](RawPictureUtl& p, Buffers& b) {
             return p.ResizeYuv420(4, 4, b.a.data(), b.b.data(), nullptr, 4, 4, b.d.data(),
                                   b.e.data(), b.f.data());
         },
         E_POINTER, "Null pointer argument"},
    };

    // One object serves all the rows, so a failed call must also leave it fit for the next.
    RawPictureUtl picture(Create());
    ASSERT_TRUE(picture);
    for (const ErrorCase& row : cases) {
        SCOPED_TRACE(row.name);
        // Fresh buffers for each row, so header changes and stray writes do not carry over.
        Buffers buffers;
        row.prepare(buffers);
        buffers.dibCopy = buffers.dib;
        EXPECT_EQ(row.call(picture, buffers), row.result);
        EXPECT_TRUE(buffers.untouched());
        // Taking the error also clears it, so a row that sets none cannot pass on the error of the
        // row before.
        const TakenError error = TakeError();
        ASSERT_TRUE(error.present);
        EXPECT_EQ(error.description, row.description);
        // The source is the versioned ProgID, which the module can report only while the class is
        // registered; the next test covers the other case.
        EXPECT_EQ(error.source, "Lumvor.PICTUREUTL.1");
        EXPECT_EQ(error.guid, GUID_NULL);
        EXPECT_EQ(error.helpFile, "");
    }
}

// The object is made while the class is registered and outlives the registration. The call still
// fails with the same code and text, but the source comes back empty, so it is not a string fixed
// at creation.
TEST_F(PictureUtlModule, ErrorHasNoSourceOnceTheClassIsUnregistered) {
    RawPictureUtl picture(Create());
    ASSERT_TRUE(picture);
    ASSERT_EQ(RunRegsvr(std::string("-u ") + LUMVOR_MODULE_PATH), 0);
    int size = kUntouchedInt;
    EXPECT_EQ(picture.GetDibSize(4, 4, 8, &size), DISP_E_EXCEPTION);
    EXPECT_EQ(size, kUntouchedInt);
    const TakenError error = TakeError();
    ASSERT_TRUE(error.present);
    EXPECT_EQ(error.description, "Can get bitmap size only 24 bit count");
    EXPECT_EQ(error.source, "");
}

TEST_F(PictureUtlModule, SizesOfPlanesAndBitmaps) {
    RawPictureUtl picture(Create());
    ASSERT_TRUE(picture);
    struct Row {
        // A dib of -1 marks a size that GetDibSize must refuse.
        int width, height, y, chroma, dib;
    };
    // Halves truncate; bitmap rows pad to 4 bytes; an empty picture is only the header.
    const Row rows[] = {{7, 5, 35, 6, 24 * 5 + 40},
                        {5, 2, 10, 2, 16 * 2 + 40},
                        {720, 576, 414720, 103680, 2160 * 576 + 40},
                        {0, 0, 0, 0, 40},
                        {46340, 46340, 46340 * 46340, 23170 * 23170, -1}};
    // For 7 x 5, chroma is 3 * 2 = 6 and a row of 21 bytes pads to 24, giving 160 with the header.
    // 46340 squared is 2147395600, just inside a signed 32-bit int, so the plane sizes succeed
    // while the bitmap, at three bytes a pixel, overflows and is refused.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.width);
        // No expected size is negative, so -1 left in place shows an output that was not written.
        int y = -1, u = -1, v = -1, dib = -1;
        EXPECT_EQ(picture.GetYuv420Sizes(row.width, row.height, &y, &u, &v), S_OK);
        EXPECT_EQ(y, row.y);
        EXPECT_EQ(u, row.chroma);
        EXPECT_EQ(v, row.chroma);
        EXPECT_EQ(picture.GetDibSize(row.width, row.height, 24, &dib),
                  row.dib < 0 ? E_INVALIDARG : S_OK);
        if (row.dib >= 0) {
            EXPECT_EQ(dib, row.dib);
        }
        // Drops the error the refused size leaves on the thread, so it does not outlast its row.
        TakeError();
    }
}

// A bitmap of width x height, every pixel (b, g, r).
std::vector<uint8_t> FlatDib(int width, int height, uint8_t b, uint8_t g, uint8_t r) {
    // Colours are set pixel by pixel, so row padding keeps whatever makeDib24 put there.
    std::vector<uint8_t> dib = makeDib24(width, height);
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = dib24Pixel(dib, width, x, row);
            p[0] = b, p[1] = g, p[2] = r;
        }
    return dib;
}

TEST_F(PictureUtlModule, WhiteAndBlackBitmapsGiveTheStudioRangeEnds) {
    RawPictureUtl picture(Create());
    ASSERT_TRUE(picture);
    struct Row {
        uint8_t value, y;
    };
    // Grey input has no colour difference, so both chroma samples must be exactly 128 at either
    // end of the range.
    for (const Row row : {Row{255, 234}, Row{0, 16}}) {
        SCOPED_TRACE(int(row.value));
        std::vector<uint8_t> dib = FlatDib(2, 2, row.value, row.value, row.value);
        // The planes start at 0, which none of the expected values equals, so an unwritten sample
        // fails.
        std::vector<uint8_t> y(4, 0), u(1, 0), v(1, 0);
        ASSERT_EQ(picture.DibToYuv420(dib.data() + 40, 2, 2, y.data(), u.data(), v.data()), S_OK);
        EXPECT_EQ(y, std::vector<uint8_t>(4, row.y));
        EXPECT_EQ(u[0], 128);
        EXPECT_EQ(v[0], 128);
    }
}

TEST_F(PictureUtlModule, OddBitmapTakesChromaFromTheTopLeftBlockAndIsReadBottomUp) {
    RawPictureUtl picture(Create());
    ASSERT_TRUE(picture);
    // Black 3x3 with the first row in memory (the bottom) white; on top, blue (Y 40, Cb 239,
    // Cr 109) at the left and red (Y 81, Cb 90, Cr 239) at the right, outside the chroma block;
    // red again at the left of the middle row, inside it.
    std::vector<uint8_t> dib = FlatDib(3, 3, 0, 0, 0);
    // Memory row 0 is the bottom of the picture, so this white must come out as the last three
    // luma values.
    for (int x = 0; x < 3; ++x)
        std::memset(dib24Pixel(dib, 3, x, 0), 255, 3);
    // The pixel is black, so setting byte 0, the blue channel, is enough; the next line does the
    // same with byte 2 for red.
    dib24Pixel(dib, 3, 0, 2)[0] = 255;
    dib24Pixel(dib, 3, 2, 2)[2] = 255;
    std::memset(dib24Pixel(dib, 3, 0, 1), 0, 3);
    dib24Pixel(dib, 3, 0, 1)[2] = 255;
    // A 3 x 3 picture has one chroma sample, since 3 / 2 is 1 both ways. The second byte of each
    // plane is a guard against rounding up.
    std::vector<uint8_t> y(9, 0), u(2, kUntouched), v(2, kUntouched);
    ASSERT_EQ(picture.DibToYuv420(dib.data() + 40, 3, 3, y.data(), u.data(), v.data()), S_OK);
    // Rows top-down: blue, black, red; red (Y 81), black, black; white three times.
    EXPECT_EQ(y, (std::vector<uint8_t>{40, 16, 81, 81, 16, 16, 234, 234, 234}));
    // Blue, red and two black pixels: Cb (239 + 90 + 128 + 128) >> 2, Cr (109 + 239 + 256) >> 2.
    EXPECT_EQ(u, (std::vector<uint8_t>{146, kUntouched}));
    // The sums are 585 for Cb, whose quarter 146.25 is truncated to 146, and 604 for Cr, exactly 4
    // * 151. Taking in the red pixel at the right or the white row would change both.
    EXPECT_EQ(v, (std::vector<uint8_t>{151, kUntouched}));
}

// A bitmap whose every byte tells its row, column and channel apart.
std::vector<uint8_t> NumberedDib(int width, int height) {
    // The value is 100 * channel + 10 * row + column, so channel 1, row 2, column 3 holds 123. The
    // largest in a 4 x 4 bitmap is 233; larger bitmaps can wrap past 255 and lose the distinction.
    std::vector<uint8_t> dib = makeDib24(width, height);
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                dib24Pixel(dib, width, x, row)[c] = uint8_t(100 * c + 10 * row + x);
    return dib;
}

TEST_F(PictureUtlModule, BitmapResizeSamplesTheGridAndKeepsTheHeader) {
    RawPictureUtl picture(Create());
    ASSERT_TRUE(picture);
    std::vector<uint8_t> src = NumberedDib(4, 4);
    SetHeaderField32(src, 24, 2835); // a resolution, copied as it stands
    // Two pixels take 6 bytes and pad to 8, so the target is the header plus two 8-byte rows.
    std::vector<uint8_t> dst(40 + 8 * 2, kUntouched);
    ASSERT_EQ(picture.ResizeDib(src.data(), 2, 2, dst.data()), S_OK);
    std::vector<uint8_t> header(src.begin(), src.begin() + 40);
    // The resize rewrites three header fields: width, height and the image size, 8 * 2 = 16. The
    // other bytes must equal the source's.
    SetHeaderField32(header, 4, 2);
    SetHeaderField32(header, 8, 2);
    SetHeaderField32(header, 20, 16);
    EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + 40), header);
    // Every fraction is 0: pixels (0, 0), (0, 2), (2, 0), (2, 2) as they are.
    for (int row = 0; row < 2; ++row)
        for (int x = 0; x < 2; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(dst[40 + 8 * row + 3 * x + c], 100 * c + 20 * row + 2 * x)
                    << row << "," << x << "," << c;
    // Row padding is not written.
    EXPECT_EQ(dst[40 + 6], kUntouched);
    // Byte 15 is the last of the second row's padding, and of the whole target.
    EXPECT_EQ(dst[40 + 15], kUntouched);

    // Upward, halves blend two columns; the last column repeats the last source column.
    std::vector<uint8_t> small = NumberedDib(2, 2);
    std::vector<uint8_t> big(40 + 12 * 4, 0);
    // Target column x samples source position x * 2 / 4, so columns 0 to 3 fall on 0, 0.5, 1 and
    // 1.5. Position 1.5 would need a third source column, so column 1 is used twice.
    ASSERT_EQ(picture.ResizeDib(small.data(), 4, 4, big.data()), S_OK);
    const uint8_t* row0 = big.data() + 40;
    EXPECT_EQ(row0[0], 0);
    EXPECT_EQ(row0[3], 0); // (0 + 1) / 2, floor
    EXPECT_EQ(row0[6], 1);
    EXPECT_EQ(row0[9], 1); // x0 = 1 = x1
    // Channel 2 of source column 1 is 200 + 1, which shows that the channels are not mixed.
    EXPECT_EQ(row0[9 + 2], 201);
    const uint8_t* row3 = big.data() + 40 + 3 * 12;
    // Rows are limited like columns: target row 3 falls on 1.5 and uses source row 1 twice, giving
    // 10 + 1 = 11.
    EXPECT_EQ(row3[9], 11); // last row and column: source (1, 1)
}

TEST_F(PictureUtlModule, InverseOfZeroLumaAndBlueChromaClampsEachChannel) {
    RawPictureUtl picture(Create());
    ASSERT_TRUE(picture);
    constexpr int kW = 16, kH = 4;
    // Cb 0 lies 128 below neutral and Cr 128 is neutral. Blue becomes 1.772 * -128, about -227,
    // green rises by 0.344 * 128, about 44, and red stays at the luma, 0.
    std::vector<uint8_t> y(kW * kH, 0), u(kW * kH / 4, 0), v(kW * kH / 4, 128);
    // One byte more than header and pixels need; it is checked at the end for a write past the
    // last row.
    std::vector<uint8_t> dib(40 + 3 * kW * kH + 1, kUntouched);
    ASSERT_EQ(picture.Yuv420ToDib(kW, kH, y.data(), u.data(), v.data(), dib.data()), S_OK);
    std::vector<uint8_t> header = makeDib24(kW, kH);
    header.resize(40);
    EXPECT_EQ(std::vector<uint8_t>(dib.begin(), dib.begin() + 40), header);
    // The chroma is flat, so every pixel must match, including those at the edges where the
    // upsampling has fewer neighbours.
    for (int i = 0; i < kW * kH; ++i) {
        ASSERT_EQ(dib[40 + 3 * i + 0], 0) << i; // -227 clamped
        ASSERT_EQ(dib[40 + 3 * i + 1], 44) << i;
        ASSERT_EQ(dib[40 + 3 * i + 2], 0) << i;
    }
    EXPECT_EQ(dib.back(), kUntouched);
}

TEST_F(PictureUtlModule, PlaneSetResizeKeepsEachPlaneAndTruncatesOddChroma) {
    RawPictureUtl picture(Create());
    ASSERT_TRUE(picture);
    // Exactly sized planes: a resize that reads or writes a chroma plane of the untruncated
    // size leaves its allocation. Distinct flat planes show a swapped plane.
    constexpr int kSw = 33, kSh = 17, kDw = 16, kDh = 8;
    // 33 x 17 halves to 16 x 8 chroma, where rounding up would give 17 x 9. The target's 16 x 8
    // halves evenly to 8 x 4.
    std::vector<uint8_t> sy(kSw * kSh, 100), su(16 * 8, 50), sv(16 * 8, 200);
    std::vector<uint8_t> dy(kDw * kDh, 0), du(8 * 4, 0), dv(8 * 4, 0);
    ASSERT_EQ(picture.ResizeYuv420(kSw, kSh, sy.data(), su.data(), sv.data(), kDw, kDh, dy.data(),
                                   du.data(), dv.data()),
              S_OK);
    // Blending equal values must give the same value back, so any weights that do not add up to
    // one also show here.
    EXPECT_EQ(dy, std::vector<uint8_t>(kDw * kDh, 100));
    EXPECT_EQ(du, std::vector<uint8_t>(8 * 4, 50));
    EXPECT_EQ(dv, std::vector<uint8_t>(8 * 4, 200));
}

} // namespace
} // namespace picutiltest

// The picture utility's routines and class linked statically: the studio ranges over every
// colour, the inverse's chroma placement, and the temporary-buffer path with the module state.
#include <gtest/gtest.h>

#include <vector>

#include "picutil/conversions.h"
#include "picutil/pictureutl.h"
#include "platform/com/bstr.h"
#include "platform/com/com.h"

namespace {

// Runs all 256 x 256 x 256 colours through the conversion, one 256-pixel row at a time, and keeps
// just the extremes, so a single sample outside the range fails the test. A row takes 768 bytes, a
// multiple of 4, so it needs no padding.
TEST(PictureConversions, EveryColourLandsInTheStudioRange) {
    // One bitmap row per (R, G) pair holds every B; any wrap or sign fault leaves the range.
    std::vector<uint8_t> row(256 * 3);
    std::vector<uint8_t> y(256), cb(256), cr(256);
    // The minima start at the top of the byte range and the maxima at the bottom, so the first
    // samples replace them.
    int minY = 255, maxY = 0, minC = 255, maxC = 0;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g) {
            for (int b = 0; b < 256; ++b) {
                row[3 * b] = uint8_t(b), row[3 * b + 1] = uint8_t(g), row[3 * b + 2] = uint8_t(r);
            }
            lumvor::ConvertDibToYuv444(row.data(), 256, 1, y.data(), cb.data(), cr.data());
            for (int i = 0; i < 256; ++i) {
                minY = std::min<int>(minY, y[i]), maxY = std::max<int>(maxY, y[i]);
                minC = std::min<int>({minC, cb[i], cr[i]});
                maxC = std::max<int>({maxC, cb[i], cr[i]});
            }
        }
    // Equality, not a bound: a range that has shrunk fails as well as one that has been left.
    EXPECT_EQ(minY, 16);
    EXPECT_EQ(maxY, 234);
    EXPECT_EQ(minC, 16);
    EXPECT_EQ(maxC, 239);
}

TEST(PictureConversions, ChromaUpsamplingPlacesSamplesOnOddColumnsAndEvenRows) {
    constexpr int kW = 16, kH = 4;
    std::vector<uint8_t> chroma(8 * 2), full(kW * kH, 0xEE);
    // The second chroma row is the first plus 100, so the row between them lies exactly 50 above
    // the first. The largest sample is 170, well clear of the 0xEE fill that marks an unwritten
    // position.
    for (int k = 0; k < 8; ++k) {
        chroma[k] = uint8_t(10 * k);
        chroma[8 + k] = uint8_t(10 * k + 100);
    }
    lumvor::UpsampleChroma420(chroma.data(), kW, kH, full.data());
    // Sample k on column 2k + 1; column 2k forward means up to the fourth sample from the end,
    // which stands alone, then backward means.
    const std::vector<uint8_t> row0 = {5,  0,  15, 10, 25, 20, 35, 30,
                                       40, 40, 45, 50, 55, 60, 65, 70};
    // Column 0 is the mean of samples 0 and 1, (0 + 10) / 2 = 5; column 8 is sample 4 alone, 40;
    // column 10 is the mean of samples 4 and 5, 45.
    for (int x = 0; x < kW; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(full[x], row0[x]);
        EXPECT_EQ(full[2 * kW + x], row0[x] + 100);
        EXPECT_EQ(full[kW + x], row0[x] + 50);      // between the rows
        EXPECT_EQ(full[3 * kW + x], row0[x] + 100); // the last row repeats the one above
    }
}

std::unique_ptr<uint8_t[]> NoMemory(std::size_t) {
    return nullptr;
}

platform::ModuleState* gStateSeen = nullptr;
std::unique_ptr<uint8_t[]> Watching(std::size_t bytes) {
    // The allocator is called in the middle of a conversion, so the state current here is the one
    // the method runs in.
    gStateSeen = platform::currentModuleState();
    return std::unique_ptr<uint8_t[]>(new uint8_t[bytes]);
}

class PictureUtlClass : public ::testing::Test {
  protected:
    void SetUp() override {
        CoInitialize(nullptr);
        ASSERT_EQ((platform::ComObject<lumvor::PICTUREUTL>::create(
                      module_, nullptr, IID_IPICTUREUTL, reinterpret_cast<void**>(&picture_))),
                  S_OK);
    }
    void TearDown() override {
        // The allocator is set through a free function, not on the object, so it must be cleared
        // here or it would reach the next test. The object is released before COM is shut down.
        lumvor::SetTemporaryAllocator(nullptr);
        if (picture_)
            picture_->Release();
        CoUninitialize();
    }
    platform::ComModule module_;
    IPICTUREUTL* picture_ = nullptr;
};

TEST_F(PictureUtlClass, TemporariesThatCannotBeHadFailTheCallBeforeAnythingIsWritten) {
    lumvor::SetTemporaryAllocator(&NoMemory);
    constexpr int kW = 16, kH = 4;
    std::vector<uint8_t> pixels(kW * kH * 3, 7), y(kW * kH, 0xA5), u(kW * kH / 4, 0xA5),
        v(kW * kH / 4, 0xA5), dib(40 + kW * kH * 3, 0xA5);
    const std::vector<uint8_t> yBefore = y, uBefore = u, dibBefore = dib;
    EXPECT_EQ(picture_->DibToYuv420(pixels.data(), kW, kH, y.data(), u.data(), v.data()),
              E_OUTOFMEMORY);
    EXPECT_EQ(y, yBefore);
    EXPECT_EQ(u, uBefore);
    // v has the size and fill of u, so the copy of u serves for both.
    EXPECT_EQ(v, uBefore);
    EXPECT_EQ(picture_->Yuv420ToDib(kW, kH, y.data(), u.data(), v.data(), dib.data()),
              E_OUTOFMEMORY);
    EXPECT_EQ(dib, dibBefore);
    // The text checked is that of the last failing call, Yuv420ToDib. The reference received here
    // is released below.
    IErrorInfo* info = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    platform::Bstr text;
    info->GetDescription(text.out());
    EXPECT_EQ(text.utf8(), "Not enough memory");
    info->Release();
    // This test makes no state current itself, so null shows that the failing calls left none
    // behind.
    EXPECT_EQ(platform::currentModuleState(), nullptr);
}

TEST_F(PictureUtlClass, MethodsRunInTheModuleStateAndRestoreTheCallers) {
    lumvor::SetTemporaryAllocator(&Watching);
    platform::ModuleState callers{"caller"};
    platform::ModuleStateGuard outer(callers);
    constexpr int kW = 16, kH = 4;
    std::vector<uint8_t> pixels(kW * kH * 3, 7), y(kW * kH), u(kW * kH / 4), v(kW * kH / 4),
        dib(40 + kW * kH * 3);
    // Cleared before each conversion, so a state recorded by an earlier call cannot satisfy the
    // check.
    gStateSeen = nullptr;
    EXPECT_EQ(picture_->DibToYuv420(pixels.data(), kW, kH, y.data(), u.data(), v.data()), S_OK);
    EXPECT_EQ(gStateSeen, &lumvor::LumvorModuleState());
    EXPECT_EQ(platform::currentModuleState(), &callers);
    gStateSeen = nullptr;
    EXPECT_EQ(picture_->Yuv420ToDib(kW, kH, y.data(), u.data(), v.data(), dib.data()), S_OK);
    EXPECT_EQ(gStateSeen, &lumvor::LumvorModuleState());
    EXPECT_EQ(platform::currentModuleState(), &callers);
    // Failing calls restore it too.
    EXPECT_EQ(picture_->GetDibSize(1, 1, 8, nullptr), E_POINTER);
    EXPECT_EQ(platform::currentModuleState(), &callers);
}

} // namespace

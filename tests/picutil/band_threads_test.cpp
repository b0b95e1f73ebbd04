// PICTUREUTL's conversions shared out over its band threads give, byte for byte, what they give
// on the calling thread alone, for picture sizes that cut into bands evenly and unevenly.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "picutil/pictureutl.h"

namespace {

struct Size {
    int width, height;
};
void PrintTo(const Size& s, std::ostream* os) {
    *os << s.width << 'x' << s.height;
}

// Just below and at the smallest shared size, odd sizes, band counts that do not divide the
// height, and the sizes the tasks use.
constexpr Size kSizes[] = {{48, 63}, {64, 64}, {97, 131}, {321, 181}, {720, 576}, {1281, 721}};

struct Planes {
    std::vector<uint8_t> y, u, v;
    bool operator==(const Planes&) const = default;
};

Planes makePlanes(int w, int h) {
    const size_t full = size_t(w) * size_t(h), half = size_t(w / 2) * size_t(h / 2);
    return {std::vector<uint8_t>(full, 0xA5), std::vector<uint8_t>(half, 0xA5),
            std::vector<uint8_t>(half, 0xA5)};
}

class BandThreads : public ::testing::TestWithParam<Size> {
  protected:
    void TearDown() override { unsetenv("LUMVOR_THREADS"); }

    // A new object whose band threads LUMVOR_THREADS sets.
    IPICTUREUTL* make(const char* threads) {
        setenv("LUMVOR_THREADS", threads, 1);
        IPICTUREUTL* p = nullptr;
        EXPECT_EQ((platform::ComObject<lumvor::PICTUREUTL>::create(
                      module_, nullptr, IID_IPICTUREUTL, reinterpret_cast<void**>(&p))),
                  S_OK);
        return p;
    }

    Planes toYuv(const char* threads, const std::vector<uint8_t>& pixels, Size s) {
        IPICTUREUTL* p = make(threads);
        Planes out = makePlanes(s.width, s.height);
        std::vector<uint8_t> in = pixels;
        EXPECT_EQ(
            p->DibToYuv420(in.data(), s.width, s.height, out.y.data(), out.u.data(), out.v.data()),
            S_OK);
        p->Release();
        return out;
    }

    Planes resized(const char* threads, Planes& from, Size s, Size to) {
        IPICTUREUTL* p = make(threads);
        Planes out = makePlanes(to.width, to.height);
        EXPECT_EQ(p->ResizeYuv420(s.width, s.height, from.y.data(), from.u.data(), from.v.data(),
                                  to.width, to.height, out.y.data(), out.u.data(), out.v.data()),
                  S_OK);
        p->Release();
        return out;
    }

    platform::ComModule module_;
};

TEST_P(BandThreads, GiveTheCallingThreadsBytes) {
    const Size s = GetParam();
    std::mt19937 random(uint32_t(s.width * 7919 + s.height));
    std::vector<uint8_t> pixels(size_t((3 * s.width + 3) & ~3) * size_t(s.height));
    for (uint8_t& b : pixels)
        b = uint8_t(random());
    Planes alone = toYuv("1", pixels, s);
    for (const char* threads : {"2", "3", "8"}) {
        SCOPED_TRACE(threads);
        EXPECT_TRUE(toYuv(threads, pixels, s) == alone);
        for (const Size to : {Size{352, 288}, Size{s.width / 2 + 2, s.height + 5}}) {
            SCOPED_TRACE(to.width);
            EXPECT_TRUE(resized(threads, alone, s, to) == resized("1", alone, s, to));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, BandThreads, ::testing::ValuesIn(kSizes),
                         [](const ::testing::TestParamInfo<Size>& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

} // namespace

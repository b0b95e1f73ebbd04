// Picture helpers of the kernel set: plane, plane-set and bitmap resizes against direct library
// calls, bitmap conversions (channel order, plane sizes, statuses, allocation failure), the
// table-driven converter against BT.601, and the bitmap copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kernels/prim_heap.h"
#include "picture/kern_picture.h"
#include "picture/resize.h"
#include "picture/rgb_yuv.h"

namespace {

// Destination buffers start out filled with this byte, so a byte that still holds it after a call
// counts as not written. A call that happened to store 0xA5 would look the same.
constexpr uint8_t kSentinel = 0xA5;

// A linear congruential generator: equal n and seed give equal bytes, which lets a test build the
// same picture twice. The sample is the top byte because the low bits of such a generator modulo
// 2^32 repeat after very short cycles.
std::vector<uint8_t> noise(std::size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (auto& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = uint8_t(seed >> 24);
    }
    return v;
}

bool allSentinel(const std::vector<uint8_t>& v, std::size_t from = 0) {
    return std::all_of(v.begin() + std::ptrdiff_t(from), v.end(),
                       [](uint8_t b) { return b == kSentinel; });
}

// Rounds the 3 bytes per pixel up to a multiple of 4: width 5 gives 15, then 18 with the 3 added,
// and clearing the two low bits leaves 16.
int32_t dibStride(int32_t w) {
    return (3 * w + 3) & ~3;
}

// ---- Resizes ----

TEST(KernPicture, ResizePlaneIsTheDirectLinearResizeAtEveryKernelLevel) {
    const std::vector<uint8_t> src = noise(720 * 576, 1);
    std::vector<uint8_t> want(352 * 288, kSentinel);
    const PrimStatus direct =
        primResize8uC1_Sse2(src.data(), 720, 576, 720, 0, 0, 720, 576, want.data(), 352, 352, 288,
                            352.0 / 720, 0.5, PRIM_INTER_LINEAR);
    ASSERT_EQ(direct, PRIM_STS_OK);
    for (KernCpuLevel level = 0; level < kKernLevels; ++level) {
        SCOPED_TRACE("kernel level " + std::to_string(level));
        KernLevelGuard guard(level);
        std::vector<uint8_t> got(352 * 288, kSentinel);
        EXPECT_EQ(kernResizePlane(src.data(), got.data(), 720, 576, 352, 288), PRIM_STS_OK);
        EXPECT_EQ(got, want);
    }
}

// Source planes for a 4:2:0 frame, with chroma sizes rounded down. w and h are declared before the
// vectors because members are initialised in declaration order and the plane sizes are computed
// from them. The seeds differ per plane, so taking U for V changes the result.
struct PlaneSet {
    int32_t w, h;
    std::vector<uint8_t> y, u, v;
    PlaneSet(int32_t width, int32_t height, uint32_t seed)
        : w(width), h(height), y(noise(std::size_t(w) * h, seed)),
          u(noise(std::size_t(w / 2) * (h / 2), seed + 1)),
          v(noise(std::size_t(w / 2) * (h / 2), seed + 2)) {}
    VideoFrameDesc desc(int32_t chromaFormat = 0) {
        return {w, h, chromaFormat, y.data(), u.data(), v.data()};
    }
};

TEST(KernPicture, ResizeYuv420HalvesTheChromaSizesAndCarriesTheThirdWord) {
    PlaneSet src(352, 288, 3);
    VideoFrameDesc s = src.desc(7);
    // Exactly 88 x 72 chroma bytes, so a plane resized to the luma size would overrun.
    std::vector<uint8_t> y(176 * 144, kSentinel), u(88 * 72, kSentinel), v(88 * 72, kSentinel);
    VideoFrameDesc d{176, 144, 0, y.data(), u.data(), v.data()};
    ASSERT_EQ(kernResizeYuv420(&s, &d), PRIM_STS_OK);
    EXPECT_EQ(d.chromaFormat, 7);

    // kernResizePlane serves as the reference, itself tied to the direct resize by the test above,
    // so what is checked here is the pairing of planes and the sizes given to each.
    std::vector<uint8_t> wy(y.size()), wu(u.size()), wv(v.size());
    kernResizePlane(src.y.data(), wy.data(), 352, 288, 176, 144);
    kernResizePlane(src.u.data(), wu.data(), 176, 144, 88, 72);
    kernResizePlane(src.v.data(), wv.data(), 176, 144, 88, 72);
    EXPECT_EQ(y, wy);
    EXPECT_EQ(u, wu);
    EXPECT_EQ(v, wv);
}

TEST(KernPicture, ResizeYuv420ReportsAFailingPlaneEvenWhenVSucceeds) {
    PlaneSet src(32, 32, 5);
    std::vector<uint8_t> y(16 * 16), u(8 * 8), v(8 * 8);
    struct Case {
        const char* name;
        bool nullY, nullU;
    };
    // One source plane is null per case while V stays valid, so a status taken from the last plane
    // alone would be OK and miss the error.
    for (const Case& c : {Case{"Y", true, false}, Case{"U", false, true}}) {
        SCOPED_TRACE(c.name);
        VideoFrameDesc s = src.desc();
        if (c.nullY) {
            s.y = nullptr;
        }
        if (c.nullU) {
            s.u = nullptr;
        }
        VideoFrameDesc d{16, 16, 0, y.data(), u.data(), v.data()};
        EXPECT_EQ(kernResizeYuv420(&s, &d), PRIM_STS_NULL_PTR);
    }
}

TEST(KernPicture, ResizeDib24UsesThePaddedStrides) {
    // The default level runs the generic build; SSE2 the reference.
    const std::pair<PrimCpuLevel, PrimResize8uC3Fn*> levels[] = {
        {PRIM_LEVEL_GENERIC, primResize8uC3_Generic}, {PRIM_LEVEL_SSE2, primResize8uC3_Sse2}};
    for (const auto& [lvl, build] : levels) {
        PrimLevelGuard level(lvl);
        // 5 x 2 source: stride 16, one padding byte per row that must not be read as a pixel.
        std::vector<uint8_t> src = noise(16 * 2, 9);
        // 5 pixels take 15 bytes, so bytes 15 and 31 are the padding of rows 0 and 1. With a step
        // of 15 instead of 16, byte 15 would be taken as the first blue value of row 1.
        src[15] = src[31] = 0xFF;
        std::vector<uint8_t> want(32 * 2, kSentinel), got(32 * 2, kSentinel);
        ASSERT_EQ(build(src.data(), 5, 2, 16, 0, 0, 5, 2, want.data(), 32, 10, 2, 2.0, 1.0,
                        PRIM_INTER_LINEAR),
                  PRIM_STS_OK);
        ASSERT_EQ(kernResizeDib24(src.data(), 5, 2, got.data(), 10, 2), PRIM_STS_OK);
        // Comparing the full 64 bytes covers the padding too, and the two checks below establish
        // that the padding is untouched rather than equally overwritten in both buffers.
        EXPECT_EQ(got, want) << "level " << lvl;
        // Destination rows of 30 pixel bytes in a 32-byte stride: the padding stays.
        EXPECT_EQ(got[30], kSentinel);
        EXPECT_EQ(got[63], kSentinel);
    }
}

// ---- Conversions to YUV 4:2:0 ----

// A bitmap of w x h B, G, R pixels with padded rows (or B, G, R, X words), and the descriptor's
// tight planes: exactly w x h and (w / 2) x (h / 2) bytes, so any write beyond them is a heap
// overflow under AddressSanitizer and changes nothing else here.
struct Bitmap {
    int32_t w, h, stride;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> y, u, v;
    Bitmap(int32_t width, int32_t height, int bytesPerPixel, uint32_t seed)
        : w(width), h(height), stride(bytesPerPixel == 3 ? dibStride(width) : 4 * width),
          pixels(noise(std::size_t(stride) * height, seed)), y(std::size_t(w) * h, kSentinel),
          u(std::size_t(w / 2) * (h / 2), kSentinel), v(std::size_t(w / 2) * (h / 2), kSentinel) {}
    VideoFrameDesc desc() { return {w, h, 1, y.data(), u.data(), v.data()}; }
    // Sets the colour bytes and leaves row padding and the fourth byte of 4-byte pixels as noise,
    // so a converter that used those would give uneven results. bytesPerPixel must be the value
    // given to the constructor, as stride was derived from it.
    void fill(uint8_t b, uint8_t g, uint8_t r, int bytesPerPixel) {
        for (int32_t row = 0; row < h; ++row) {
            for (int32_t x = 0; x < w; ++x) {
                uint8_t* p = &pixels[std::size_t(row) * stride + std::size_t(x) * bytesPerPixel];
                p[0] = b;
                p[1] = g;
                p[2] = r;
            }
        }
    }
    bool untouched() const { return allSentinel(y) && allSentinel(u) && allSentinel(v); }
};

// The library converter's view of a bitmap: R, G, B rows in memory order (or reversed).
struct Reference {
    int32_t cw, ch;
    std::vector<uint8_t> y, u, v;
};
// Builds the expected planes by repacking the bitmap into tight R, G, B rows and running the model
// converter on them. Row order, channel order and padding are thereby resolved here, independently
// of the function under test.
Reference referenceOf(const Bitmap& b, int bytesPerPixel, bool flip) {
    std::vector<uint8_t> rgb(3 * std::size_t(b.w) * b.h);
    for (int32_t row = 0; row < b.h; ++row) {
        const int32_t from = flip ? b.h - 1 - row : row;
        for (int32_t x = 0; x < b.w; ++x) {
            const uint8_t* p =
                &b.pixels[std::size_t(from) * b.stride + std::size_t(x) * bytesPerPixel];
            uint8_t* q = &rgb[3 * (std::size_t(row) * b.w + x)];
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
        }
    }
    Reference r{(b.w + 1) / 2, (b.h + 1) / 2, {}, {}, {}};
    r.y.resize(std::size_t(b.w) * b.h);
    r.u.resize(std::size_t(r.cw) * r.ch);
    r.v.resize(std::size_t(r.cw) * r.ch);
    primRgbToYuv420Rows_Model(rgb.data(), r.y.data(), r.u.data(), r.v.data(), b.w, b.h, 3 * b.w,
                              b.w, r.cw, r.cw);
    return r;
}

// The descriptor's planes equal the converter's Y and the (w / 2) x (h / 2) corner of its
// chroma.
void expectMatchesReference(const Bitmap& b, const Reference& r) {
    EXPECT_EQ(b.y, r.y);
    for (int32_t i = 0; i < b.h / 2; ++i) {
        for (int32_t j = 0; j < b.w / 2; ++j) {
            // Each side is indexed with its own row length. For 5 x 3 the descriptor has one row
            // of 2 samples and the reference two rows of 3, whose last column and row are not
            // looked at. A failed ASSERT leaves this helper only, and the calling test goes on.
            ASSERT_EQ(b.u[std::size_t(i) * (b.w / 2) + j], r.u[std::size_t(i) * r.cw + j])
                << "U " << i << "," << j;
            ASSERT_EQ(b.v[std::size_t(i) * (b.w / 2) + j], r.v[std::size_t(i) * r.cw + j])
                << "V " << i << "," << j;
        }
    }
}

using ConvertFn = PrimStatus(const uint8_t*, const VideoFrameDesc*);
struct Converter {
    const char* name;
    ConvertFn* fn;
    int bytesPerPixel;
    bool flip;
};
const Converter kConverters[] = {
    {"kernDib24ToYuv420", kernDib24ToYuv420, 3, false},
    {"kernDib24ToYuv420Flip", kernDib24ToYuv420Flip, 3, true},
    {"kernDib32ToYuv420", kernDib32ToYuv420, 4, false},
};

TEST(KernPicture, BitmapsAreConvertedAsBgrWithUBlueAndVRed) {
    // Pure blue and pure red bitmaps: a blue-red swap would give Y 76 and exchange U and V.
    struct Case {
        const char* colour;
        uint8_t b, g, r;
        int y, u, v;
    };
    // These values hold for the converters in kConverters. The table converter weighs the channels
    // differently: its test below expects Y 25 and V 109 for blue, against 29 and 102 here.
    const Case cases[] = {{"blue", 255, 0, 0, 29, 239, 102}, {"red", 0, 0, 255, 76, 90, 255}};
    for (const Converter& c : kConverters) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + k.colour);
            Bitmap b(2, 2, c.bytesPerPixel, 1);
            b.fill(k.b, k.g, k.r, c.bytesPerPixel);
            const VideoFrameDesc d = b.desc();
            ASSERT_EQ(c.fn(b.pixels.data(), &d), PRIM_STS_OK);
            EXPECT_EQ(b.y, std::vector<uint8_t>(4, uint8_t(k.y)));
            EXPECT_EQ(b.u[0], k.u);
            EXPECT_EQ(b.v[0], k.v);
        }
    }
}

TEST(KernPicture, ConversionsFillExactlyTheDescriptorPlanesAtOddSizes) {
    // Each width here leaves padding in 24-bit rows, for instance 2 bytes at width 2 (6 in 8) and
    // 3 at width 19 (57 in 60), so a converter that ignored the stride would drift from the second
    // row on.
    const int32_t sizes[][2] = {{2, 2}, {5, 3}, {3, 5}, {7, 7}, {18, 4}, {19, 9}};
    for (const Converter& c : kConverters) {
        for (const auto& s : sizes) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(s[0]) + "x" +
                         std::to_string(s[1]));
            Bitmap b(s[0], s[1], c.bytesPerPixel, uint32_t(s[0] * 31 + s[1]));
            const VideoFrameDesc d = b.desc();
            ASSERT_EQ(c.fn(b.pixels.data(), &d), PRIM_STS_OK);
            expectMatchesReference(b, referenceOf(b, c.bytesPerPixel, c.flip));
        }
    }
}

TEST(KernPicture, ConversionStatusesWriteNothing) {
    struct Case {
        const char* name;
        int32_t w, h;
        bool nullDesc, nullPixels, nullU;
        PrimStatus want;
    };
    const Case cases[] = {
        {"null descriptor", 4, 4, true, false, false, PRIM_STS_NULL_PTR},
        {"null pixels", 4, 4, false, true, false, PRIM_STS_NULL_PTR},
        {"width 0", 0, 4, false, false, false, PRIM_STS_SIZE},
        {"null U", 4, 4, false, false, true, PRIM_STS_NULL_PTR},
        // Chroma row step width / 2 is 0.
        {"width 1", 1, 4, false, false, false, PRIM_STS_STEP},
    };
    for (const Converter& c : kConverters) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + k.name);
            Bitmap b(4, 4, c.bytesPerPixel, 2);
            // The buffers belong to a 4 x 4 bitmap in each case and only the call's arguments are
            // altered, so each row has a single reason to fail and a stray write could still land
            // where untouched() sees it.
            VideoFrameDesc d = b.desc();
            d.width = k.w;
            d.height = k.h;
            if (k.nullU) {
                d.u = nullptr;
            }
            EXPECT_EQ(c.fn(k.nullPixels ? nullptr : b.pixels.data(), k.nullDesc ? nullptr : &d),
                      k.want);
            EXPECT_TRUE(b.untouched());
        }
    }
    // The R, G, B copy cannot be allocated.
    for (const Converter& c : kConverters) {
        SCOPED_TRACE(std::string(c.name) + " no memory");
        Bitmap b(4, 4, c.bytesPerPixel, 2);
        const VideoFrameDesc d = b.desc();
        // Sizes and pointers are valid here, which leaves the refused allocation as the reason for
        // the status and the unwritten planes.
        PrimHeapRecorder heap;
        heap.failAll(true);
        EXPECT_EQ(c.fn(b.pixels.data(), &d), PRIM_STS_NO_MEMORY);
        EXPECT_TRUE(b.untouched());
    }
}

TEST(KernPicture, FlipConvertsBottomUpRowsTopDown) {
    Bitmap b(4, 4, 3, 11);
    const VideoFrameDesc d = b.desc();
    ASSERT_EQ(kernDib24ToYuv420Flip(b.pixels.data(), &d), PRIM_STS_OK);
    Bitmap m(4, 4, 3, 11);
    const VideoFrameDesc md = m.desc();
    ASSERT_EQ(kernDib24ToYuv420(m.pixels.data(), &md), PRIM_STS_OK);
    for (int32_t row = 0; row < 4; ++row) {
        EXPECT_TRUE(std::equal(b.y.begin() + 4 * row, b.y.begin() + 4 * row + 4,
                               m.y.begin() + 4 * (3 - row)))
            << "row " << row;
    }
}

// ---- Table-driven converter ----

// BT.601 studio-range chroma of an R, G, B colour in its 8-bit form: the coefficients 224 x
// (0.5, 0.331264, 0.168736, 0.418688, 0.081312) over 256.
double studioCb(int r, int g, int b) {
    // The three coefficients add up to 0, so every grey gives 128. Pure blue gives 128 + 112 x 255
    // / 256 = 239.56.
    return 128.0 + (-37.797 * r - 74.203 * g + 112.0 * b) / 256.0;
}
double studioCr(int r, int g, int b) {
    return 128.0 + (112.0 * r - 93.786 * g - 18.214 * b) / 256.0;
}

TEST(KernPicture, TableConverterChromaIsWithinOneOfStudioChroma) {
    int failures = 0;
    // Steps of 15 reach both 0 and 255, giving 18 values per channel and 5832 colours. The limit
    // of 10 failures is tested in this outer loop only, so the colours of the current red value
    // are still finished once it is reached.
    for (int r = 0; r <= 255 && failures < 10; r += 15) {
        for (int g = 0; g <= 255; g += 15) {
            for (int b = 0; b <= 255; b += 15) {
                Bitmap bmp(2, 2, 3, 0);
                bmp.fill(uint8_t(b), uint8_t(g), uint8_t(r), 3);
                ASSERT_TRUE(kernDib24ToYuv420Table(2, 2, bmp.pixels.data(), bmp.y.data(),
                                                   bmp.u.data(), bmp.v.data()));
                const double du = bmp.u[0] - studioCb(r, g, b);
                const double dv = bmp.v[0] - studioCr(r, g, b);
                // The table converter's luma, truncated in integers: blue alone gives 255 / 10 =
                // 25, white 2550 / 10 = 255. It must match exactly, while chroma may be off by up
                // to one.
                const int y = (6 * g + 3 * r + b) / 10;
                if (std::fabs(du) > 1.0 || std::fabs(dv) > 1.0 || bmp.y[0] != y) {
                    ++failures;
                    ADD_FAILURE() << "rgb " << r << "," << g << "," << b << ": U off by " << du
                                  << ", V by " << dv << ", Y " << int(bmp.y[0]) << " not " << y;
                }
            }
        }
    }
}

TEST(KernPicture, TableConverterOnThreeByThreeWritesNineLumaAndOneChromaSample) {
    // Bottom-up: memory rows 2 and 1 are the top two picture rows. Their two left pixels are
    // blue; everything else is black, so the one chroma sample and the luma show the placement.
    Bitmap b(3, 3, 3, 0);
    b.fill(0, 0, 0, 3);
    for (int32_t row : {1, 2}) {
        b.pixels[std::size_t(row) * b.stride] = 255;
        b.pixels[std::size_t(row) * b.stride + 3] = 255;
    }
    std::vector<uint8_t> y(9 + 8, kSentinel), u(1 + 8, kSentinel), v(1 + 8, kSentinel);
    ASSERT_TRUE(kernDib24ToYuv420Table(3, 3, b.pixels.data(), y.data(), u.data(), v.data()));
    EXPECT_EQ(std::vector<uint8_t>(y.begin(), y.begin() + 9),
              (std::vector<uint8_t>{25, 25, 0, 25, 25, 0, 0, 0, 0}));
    // Blue: (T_112[255] + 0x800000) >> 16 and (0x800000 - T_18.214[255]) >> 16.
    EXPECT_EQ(u[0], 239);
    EXPECT_EQ(v[0], 109);
    EXPECT_TRUE(allSentinel(y, 9));
    EXPECT_TRUE(allSentinel(u, 1));
    EXPECT_TRUE(allSentinel(v, 1));
}

TEST(KernPicture, TableConverterGivesWhiteFullLuma) {
    Bitmap b(4, 2, 3, 0);
    b.fill(255, 255, 255, 3);
    ASSERT_TRUE(kernDib24ToYuv420Table(4, 2, b.pixels.data(), b.y.data(), b.u.data(), b.v.data()));
    EXPECT_EQ(b.y, std::vector<uint8_t>(8, 255));
    EXPECT_EQ(b.u, std::vector<uint8_t>(2, 128));
    EXPECT_EQ(b.v, std::vector<uint8_t>(2, 128));
}

TEST(KernPicture, TableConverterWritesNothingWhenItsRowsCannotBeAllocated) {
    Bitmap b(4, 4, 3, 4);
    uint8_t header[40] = {};
    const int32_t w = 4, h = 4;
    const uint16_t bits = 24;
    // Width, height and bit count go to bytes 4, 8 and 14 of the 40-byte bitmap header; 24 bits
    // sends kernDibToYuv420 to the table converter, so both calls below meet the refused
    // allocation.
    std::memcpy(header + 4, &w, 4);
    std::memcpy(header + 8, &h, 4);
    std::memcpy(header + 14, &bits, 2);
    const VideoFrameDesc d = b.desc();
    PrimHeapRecorder heap;
    heap.failAll(true);
    EXPECT_FALSE(kernDib24ToYuv420Table(4, 4, b.pixels.data(), b.y.data(), b.u.data(), b.v.data()));
    EXPECT_FALSE(kernDibToYuv420(header, b.pixels.data(), &d));
    EXPECT_TRUE(b.untouched());
}

// ---- kernDibToYuv420 ----

struct Header {
    // A bitmap header with its size, width, height and bit count set and the other fields 0.
    // memcpy writes the values in native byte order without needing the byte array to be aligned
    // for them.
    uint8_t bytes[40] = {};
    Header(int32_t w, int32_t h, uint16_t bits) {
        bytes[0] = 40;
        std::memcpy(bytes + 4, &w, 4);
        std::memcpy(bytes + 8, &h, 4);
        std::memcpy(bytes + 14, &bits, 2);
    }
};

TEST(KernPicture, DibToYuv420ChoosesTheConverterByBitCount) {
    // 24 bits: the table converter, bottom-up.
    {
        Bitmap b(6, 4, 3, 21);
        std::vector<uint8_t> y(24), u(6), v(6);
        ASSERT_TRUE(kernDib24ToYuv420Table(6, 4, b.pixels.data(), y.data(), u.data(), v.data()));
        const VideoFrameDesc d = b.desc();
        EXPECT_TRUE(kernDibToYuv420(Header(6, 4, 24).bytes, b.pixels.data(), &d));
        EXPECT_EQ(b.y, y);
        EXPECT_EQ(b.u, u);
        EXPECT_EQ(b.v, v);
    }
    // 32 bits: kernDib32ToYuv420.
    {
        Bitmap b(6, 4, 4, 22), m(6, 4, 4, 22);
        const VideoFrameDesc d = b.desc(), md = m.desc();
        EXPECT_TRUE(kernDibToYuv420(Header(6, 4, 32).bytes, b.pixels.data(), &d));
        ASSERT_EQ(kernDib32ToYuv420(m.pixels.data(), &md), PRIM_STS_OK);
        EXPECT_EQ(b.y, m.y);
        EXPECT_EQ(b.u, m.u);
    }
    // Other bit counts do nothing; 24-bit sizes below 1 (a top-down bitmap's negative height)
    // fail without writing.
    struct Case {
        const char* name;
        int32_t w, h;
        uint16_t bits;
        bool want;
    };
    // A true result does not mean that something was converted: the unsupported bit counts return
    // true as well, and the untouched planes are what tells them apart.
    const Case cases[] = {{"16 bits", 4, 4, 16, true},
                          {"8 bits", 4, 4, 8, true},
                          {"width 0", 0, 4, 24, false},
                          {"negative height", 4, -4, 24, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap b(4, 4, 3, 23);
        const VideoFrameDesc d = b.desc();
        EXPECT_EQ(kernDibToYuv420(Header(c.w, c.h, c.bits).bytes, b.pixels.data(), &d), c.want);
        EXPECT_TRUE(b.untouched());
    }
}

// ---- Bitmap copies ----

TEST(KernPicture, Dib24ToRgb32FlipGivesTopDownWordsWithAZeroHighByte) {
    // 3 x 2: stride 12, padding bytes 9..11 of each row hold a sentinel and are not read.
    std::vector<uint8_t> src(24);
    for (std::size_t i = 0; i < src.size(); ++i) {
        src[i] = uint8_t(i + 1);
    }
    std::vector<uint32_t> dst(6 + 2, 0xDEADBEEF);
    kernDib24ToRgb32Flip(3, 2, src.data(), dst.data());
    // Row 1 starts at index 12 with 0x0D, 0x0E, 0x0F for blue, green and red, and comes out first
    // as 0x0F0E0D, blue in the low byte. The two last words guard against a write beyond 3 x 2.
    const std::vector<uint32_t> want = {0x0F0E0D, 0x121110, 0x151413,   0x030201,
                                        0x060504, 0x090807, 0xDEADBEEF, 0xDEADBEEF};
    EXPECT_EQ(dst, want);
}

TEST(KernPicture, CopyDibFlipReversesRowsAndLeavesThePadding) {
    // 5 x 3: 15 pixel bytes in a 16-byte stride.
    const std::vector<uint8_t> src = noise(48, 31);
    std::vector<uint8_t> dst(48 + 4, kSentinel);
    kernCopyDibFlip(5, 3, src.data(), dst.data());
    for (int32_t row = 0; row < 3; ++row) {
        EXPECT_TRUE(std::equal(dst.begin() + 16 * row, dst.begin() + 16 * row + 15,
                               src.begin() + 16 * (2 - row)))
            << "row " << row;
        EXPECT_EQ(dst[std::size_t(16 * row + 15)], kSentinel) << "padding of row " << row;
    }
    EXPECT_TRUE(allSentinel(dst, 48));
    std::vector<uint8_t> before = dst;
    // With height 0 the call has no rows to copy, and the snapshot shows that it leaves the result
    // of the first copy alone.
    kernCopyDibFlip(5, 0, src.data(), dst.data());
    EXPECT_EQ(dst, before);
}

TEST(KernPicture, MoveHandlesOverlapBothWays) {
    std::vector<uint8_t> base(32);
    for (std::size_t i = 0; i < base.size(); ++i) {
        base[i] = uint8_t(i);
    }
    std::vector<uint8_t> forward = base, backward = base;
    // The ranges share 16 bytes. Copying upwards would overwrite byte 4 with 0 before it is read,
    // and forward[8] would become 0 instead of 4.
    kernMove(forward.data() + 4, forward.data(), 20);   // destination after the source
    // Here copying downwards would do the harm: byte 19 would be overwritten with 23 before it is
    // read for backward[15], which should be 19.
    kernMove(backward.data(), backward.data() + 4, 20); // destination before the source
    for (std::size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(forward[4 + i], base[i]);
        EXPECT_EQ(backward[i], base[4 + i]);
    }
    EXPECT_EQ(forward[24], base[24]);
    EXPECT_EQ(backward[20], base[20]);
}

} // namespace

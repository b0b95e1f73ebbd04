// RGB to YUV 4:2:0 entries: the fixed colours on every path (groups of four blocks, blocks after
// them, tail pairs, corner) and their placement, the check order, and a colour cube against the
// closed-form BT.601 definition.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "picture/rgb_yuv.h"

namespace {

constexpr uint8_t kSentinel = 0xA5;

enum Path { kGroup, kAfter, kTail, kCorner };
const char* const kPathNames[] = {"group", "after", "tail", "corner"};

struct Yuv {
    int y, u, v;
};

struct Colour {
    const char* name;
    uint8_t r, g, b;
    Yuv at[4]; // by Path
};

const Colour kColours[] = {
    {"white", 255, 255, 255, {{254, 128, 128}, {255, 128, 128}, {255, 128, 128}, {255, 128, 128}}},
    {"grey", 128, 128, 128, {{127, 128, 128}, {128, 128, 128}, {128, 128, 128}, {128, 128, 128}}},
    {"red", 255, 0, 0, {{76, 90, 255}, {76, 90, 255}, {76, 90, 255}, {76, 90, 255}}},
    {"blue", 0, 0, 255, {{29, 239, 102}, {29, 239, 102}, {29, 238, 102}, {29, 238, 101}}},
    {"green", 0, 255, 0, {{149, 54, 0}, {149, 54, 0}, {149, 54, 0}, {149, 54, 0}}},
};
constexpr int kColourCount = int(std::size(kColours));

// A picture with its planes sized as the converter writes them, plus a sentinel tail on each.
struct Picture {
    int32_t w, h, cw, ch;
    std::vector<uint8_t> rgb, y, u, v;
    Picture(int32_t width, int32_t height)
        : w(width), h(height), cw((width + 1) / 2), ch((height + 1) / 2),
          rgb(3 * std::size_t(w) * h), y(std::size_t(w) * h + 16, kSentinel),
          u(std::size_t(cw) * ch + 16, kSentinel), v(std::size_t(cw) * ch + 16, kSentinel) {}
    void set(int32_t row, int32_t col, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t* p = &rgb[3 * (std::size_t(row) * w + col)];
        p[0] = r;
        p[1] = g;
        p[2] = b;
    }
    PrimStatus convert() {
        const PrimYuvPlanes planes{y.data(), u.data(), v.data()};
        const PrimYuvSteps steps{w, cw, cw};
        return primRgbToYuv420(rgb.data(), 3 * w, &planes, &steps, w, h);
    }
    // The unchecked entry over the same picture stored bottom-up, walked with a negative step.
    void convertFlipped() {
        std::vector<uint8_t> flipped(rgb.size());
        for (int32_t r = 0; r < h; ++r) {
            std::memcpy(&flipped[3 * std::size_t(h - 1 - r) * w], &rgb[3 * std::size_t(r) * w],
                        3 * std::size_t(w));
        }
        primRgb24ToYuv420(flipped.data() + 3 * std::size_t(h - 1) * w, y.data(), u.data(), v.data(),
                          w, h, -3 * w, w, cw, cw);
    }
    bool tailsIntact() const {
        auto intact = [](const std::vector<uint8_t>& p, std::size_t used) {
            return std::all_of(p.begin() + std::ptrdiff_t(used), p.end(),
                               [](uint8_t b) { return b == kSentinel; });
        };
        return intact(y, std::size_t(w) * h) && intact(u, std::size_t(cw) * ch) &&
               intact(v, std::size_t(cw) * ch);
    }
};

// The path of chroma block (i, j) of a w x h picture.
Path pathOf(int32_t w, int32_t h, int32_t i, int32_t j) {
    const int32_t blocks = w / 2, pairs = h / 2;
    const bool fullRow = i < pairs, fullCol = j < blocks;
    if (fullRow && fullCol) {
        return j < (blocks & ~3) ? kGroup : kAfter;
    }
    return fullRow || fullCol ? kTail : kCorner;
}

// Every block gets a colour of the table by its position; Y, U and V must match the table entry
// of the block's colour on the block's path, and nothing past the planes is written.
void expectColoursPlaced(int32_t w, int32_t h, bool flipped) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (flipped ? " flipped" : ""));
    Picture pic(w, h);
    auto colourOf = [](int32_t i, int32_t j) { return (3 * i + 2 * j) % kColourCount; };
    for (int32_t r = 0; r < h; ++r) {
        for (int32_t c = 0; c < w; ++c) {
            const Colour& k = kColours[colourOf(r / 2, c / 2)];
            pic.set(r, c, k.r, k.g, k.b);
        }
    }
    if (flipped) {
        pic.convertFlipped();
    } else {
        ASSERT_EQ(pic.convert(), PRIM_STS_OK);
    }
    for (int32_t r = 0; r < h; ++r) {
        for (int32_t c = 0; c < w; ++c) {
            const Colour& k = kColours[colourOf(r / 2, c / 2)];
            const Path p = pathOf(w, h, r / 2, c / 2);
            EXPECT_EQ(pic.y[std::size_t(r) * w + c], k.at[p].y)
                << k.name << " Y at " << r << "," << c << " (" << kPathNames[p] << ")";
        }
    }
    for (int32_t i = 0; i < pic.ch; ++i) {
        for (int32_t j = 0; j < pic.cw; ++j) {
            const Colour& k = kColours[colourOf(i, j)];
            const Path p = pathOf(w, h, i, j);
            const std::size_t at = std::size_t(i) * pic.cw + j;
            EXPECT_EQ(pic.u[at], k.at[p].u)
                << k.name << " U at " << i << "," << j << " (" << kPathNames[p] << ")";
            EXPECT_EQ(pic.v[at], k.at[p].v)
                << k.name << " V at " << i << "," << j << " (" << kPathNames[p] << ")";
        }
    }
    EXPECT_TRUE(pic.tailsIntact());
}

// Widths 8 (one group) and 10 (a group and one block after it), the tail shapes, and a picture
// with two groups, a block after them and every tail.
const std::array<std::array<int32_t, 2>, 8> kShapes = {
    {{8, 2}, {10, 2}, {1, 1}, {3, 3}, {5, 1}, {2, 3}, {1, 4}, {19, 5}}};

TEST(RgbToYuv, ColoursOnEveryPathAndTheirPlacement) {
    for (const auto& s : kShapes) {
        expectColoursPlaced(s[0], s[1], false);
    }
}

TEST(RgbToYuv, UncheckedEntryWithNegativeStepGivesTheSamePlanes) {
    for (const auto& s : kShapes) {
        expectColoursPlaced(s[0], s[1], true);
    }
}

TEST(RgbToYuv, OnePixelGivesOnlyTheCorner) {
    Picture pic(1, 1);
    pic.set(0, 0, 0, 0, 255);
    ASSERT_EQ(pic.convert(), PRIM_STS_OK);
    EXPECT_EQ(pic.y[0], 29);
    EXPECT_EQ(pic.u[0], 238);
    EXPECT_EQ(pic.v[0], 101);
    EXPECT_TRUE(pic.tailsIntact());
}

TEST(RgbToYuv, ChecksInOrderAndWriteNothingOnFailure) {
    struct Case {
        const char* name;
        PrimStatus want;
        bool nullSrc = false, nullPlanes = false, nullSteps = false;
        int32_t w = 4, h = 4;
        bool nullY = false, nullU = false, nullV = false;
        int32_t srcStep = 12, yStep = 4, uStep = 2, vStep = 2;
    };
    const Case cases[] = {
        {"null source", PRIM_STS_NULL_PTR, true},
        {"null planes", PRIM_STS_NULL_PTR, false, true},
        {"null steps", PRIM_STS_NULL_PTR, false, false, true},
        {"null source before size", PRIM_STS_NULL_PTR, true, false, false, 0},
        {"width 0", PRIM_STS_SIZE, false, false, false, 0},
        {"height 0", PRIM_STS_SIZE, false, false, false, 4, 0},
        {"negative width", PRIM_STS_SIZE, false, false, false, -2},
        {"size before plane pointers", PRIM_STS_SIZE, false, false, false, 0, 4, true},
        {"null Y", PRIM_STS_NULL_PTR, false, false, false, 4, 4, true},
        {"null U", PRIM_STS_NULL_PTR, false, false, false, 4, 4, false, true},
        {"null V", PRIM_STS_NULL_PTR, false, false, false, 4, 4, false, false, true},
        {"plane pointer before step", PRIM_STS_NULL_PTR, false, false, false, 4, 4, false, false,
         true, 0},
        {"source step 0", PRIM_STS_STEP, false, false, false, 4, 4, false, false, false, 0},
        {"negative source step", PRIM_STS_STEP, false, false, false, 4, 4, false, false, false,
         -12},
        {"Y step 0", PRIM_STS_STEP, false, false, false, 4, 4, false, false, false, 12, 0},
        {"U step 0", PRIM_STS_STEP, false, false, false, 4, 4, false, false, false, 12, 4, 0},
        {"V step 0", PRIM_STS_STEP, false, false, false, 4, 4, false, false, false, 12, 4, 2, 0},
        {"valid", PRIM_STS_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> rgb(48, 200), y(64, kSentinel), u(16, kSentinel), v(16, kSentinel);
        const PrimYuvPlanes planes{c.nullY ? nullptr : y.data(), c.nullU ? nullptr : u.data(),
                                   c.nullV ? nullptr : v.data()};
        const PrimYuvSteps steps{c.yStep, c.uStep, c.vStep};
        const PrimStatus got = primRgbToYuv420(c.nullSrc ? nullptr : rgb.data(), c.srcStep,
                                               c.nullPlanes ? nullptr : &planes,
                                               c.nullSteps ? nullptr : &steps, c.w, c.h);
        EXPECT_EQ(got, c.want);
        const bool untouched =
            std::all_of(y.begin(), y.end(), [](uint8_t b) { return b == kSentinel; }) &&
            std::all_of(u.begin(), u.end(), [](uint8_t b) { return b == kSentinel; }) &&
            std::all_of(v.begin(), v.end(), [](uint8_t b) { return b == kSentinel; });
        EXPECT_EQ(untouched, c.want != PRIM_STS_OK);
    }
}

// Closed form of the definition the kernels approximate.
struct Exact {
    double y, u, v;
};
Exact exact(int r, int g, int b) {
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    return {y, 0.492 * (b - y) + 128.0, 0.877 * (r - y) + 128.0};
}

// Every colour of a cube, as uniform 2x2 blocks (or the pixels a tail block has), on each path.
// The fixed-point forms truncate, so the exact value lies at most 1.5 above luma and 2 above
// chroma, and barely below; a swapped weight or channel is off by tens.
TEST(RgbToYuv, ColourCubeWithinTheFixedPointErrorOfTheClosedForm) {
    std::vector<std::array<int, 3>> cube;
    for (int r = 0; r <= 255; r += 17) {
        for (int g = 0; g <= 255; g += 17) {
            for (int b = 0; b <= 255; b += 17) {
                cube.push_back({r, g, b});
            }
        }
    }
    const int32_t n = int32_t(cube.size());
    struct Layout {
        Path path;
        int32_t w, h;           // picture holding every colour
        int32_t blockW, blockH; // pixels of one colour's block
        bool alongRows;         // blocks laid out along a row (else down a column)
    };
    const Layout layouts[] = {
        {kGroup, 2 * n, 2, 2, 2, true},  // n a multiple of 4: every block in a group
        {kAfter, 2, 2 * n, 2, 2, false}, // one block per row pair: never a group
        {kTail, 1, 2 * n, 1, 2, false},  // odd last column
        {kTail, 2 * n, 1, 2, 1, true},   // odd last row
        {kCorner, 1, 1, 1, 1, true},     // one picture per colour
    };
    ASSERT_EQ(n % 4, 0);
    for (const Layout& l : layouts) {
        SCOPED_TRACE(kPathNames[l.path]);
        const int32_t pictures = l.path == kCorner ? n : 1;
        const int32_t perPicture = l.path == kCorner ? 1 : n;
        int worst = 0;
        for (int32_t p = 0; p < pictures; ++p) {
            Picture pic(l.w, l.h);
            for (int32_t k = 0; k < perPicture; ++k) {
                const auto& c = cube[std::size_t(p + k)];
                for (int32_t dy = 0; dy < l.blockH; ++dy) {
                    for (int32_t dx = 0; dx < l.blockW; ++dx) {
                        const int32_t row = l.alongRows ? dy : k * l.blockH + dy;
                        const int32_t col = l.alongRows ? k * l.blockW + dx : dx;
                        pic.set(row, col, uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]));
                    }
                }
            }
            ASSERT_EQ(pic.convert(), PRIM_STS_OK);
            for (int32_t k = 0; k < perPicture && worst < 10; ++k) {
                const auto& c = cube[std::size_t(p + k)];
                const Exact e = exact(c[0], c[1], c[2]);
                const int32_t row = l.alongRows ? 0 : k * l.blockH;
                const int32_t col = l.alongRows ? k * l.blockW : 0;
                const std::size_t ci = l.alongRows ? std::size_t(k) : std::size_t(k) * pic.cw;
                const double dy = e.y - pic.y[std::size_t(row) * l.w + col];
                const double du = e.u - pic.u[ci];
                const double dv = e.v - pic.v[ci];
                const bool ok = dy >= -0.05 && dy <= 1.5 &&
                                (e.u < 0 || e.u > 255 || (du >= -1 && du <= 2)) &&
                                (e.v < 0 || e.v > 255 || (dv >= -1 && dv <= 2));
                if (!ok) {
                    ++worst;
                    ADD_FAILURE() << "rgb " << c[0] << "," << c[1] << "," << c[2] << ": Y off by "
                                  << dy << ", U by " << du << ", V by " << dv;
                }
            }
        }
    }
}

} // namespace

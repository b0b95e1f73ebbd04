// The picture utility's conversions and bilinear bitmap resize.
#include "picutil/conversions.h"

#include <algorithm>
#include <mutex>

namespace lumvor {
namespace {

// 16.16 fixed point: one unit and the offsets of the studio range.
constexpr int32_t kFixedOne = 65536;
constexpr int32_t kLumaOffset = 16 * kFixedOne;
constexpr int32_t kChromaOffset = 128 * kFixedOne;

// Fractions of the bilinear resize are in 1/256; the four weights sum to 65536.
constexpr int32_t kFractionOne = 256;
// Two fractions in 1/256 multiply to 1/65536, so 16 bits bring a weighted sum back to a byte.
constexpr int kWeightShift = 16;

// 13-bit fixed point of 1.772, 0.344, 0.714 and 1.402, with one half for rounding.
constexpr int32_t kInverseOne = 8192;
constexpr int32_t kBFromU = 14516;
constexpr int32_t kGFromU = 2819;
constexpr int32_t kGFromV = 5850;
constexpr int32_t kRFromV = 11485;
constexpr int32_t kInverseHalf = 4096;
constexpr int kInverseShift = 13;

// Written inside the call_once of BuildRgbToYuvTables and handed out as const, so readers need no
// lock once that call has returned.
RgbToYuvTables gTables;
std::once_flag gTablesOnce;

// Entries are 16.16 products scaled for byte input: 255 x 256 x 65.481 truncates to 4274599, about
// 65.2 once shifted right by 16.
void FillTable(int32_t (&table)[256], float coefficient) {
    for (int i = 0; i < 256; ++i) {
        // Exact in double: a 24-bit mantissa times at most 16 bits.
        table[i] = static_cast<int32_t>(double(i) * 256.0 * double(coefficient));
    }
}

// A plain cast would wrap modulo 256, turning an overshoot of 256 into black, so out-of-range
// channels are pinned first.
uint8_t ClampByte(int32_t value) {
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// Chroma row c (width / 2 samples) to a full-size row of width samples.
void UpsampleChromaRow(const uint8_t* c, int32_t width, uint8_t* out) {
    const int32_t half = width / 2;
    // The last four samples interpolate backwards, so nothing beyond the row is read.
    const int32_t tail = half - 4;
    // With half = 8, tail is 4: samples 0 to 3 average with the next one, sample 4 is copied, and
    // samples 5 to 7 average with the previous one. A half of at least 4 is required; below that,
    // k = 0 would reach the last branch and read c[-1].
    for (int32_t k = 0; k < half; ++k) {
        out[2 * k + 1] = c[k];
        if (k < tail) {
            out[2 * k] = uint8_t((c[k] + c[k + 1]) >> 1);
        } else if (k == tail) {
            out[2 * k] = c[k];
        } else {
            out[2 * k] = uint8_t((c[k] + c[k - 1]) >> 1);
        }
    }
}

} // namespace

// Works in two passes: chroma rows are widened into the even rows of full, then the odd rows are
// averaged from those. The first pass has to finish first, because an odd row also reads the even
// row below it.
void UpsampleChroma420(const uint8_t* c, int32_t width, int32_t height, uint8_t* full) {
    const std::size_t w = std::size_t(width);
    for (int32_t j = 0; j < height / 2; ++j) {
        UpsampleChromaRow(c + std::size_t(j) * (w / 2), width, full + 2 * std::size_t(j) * w);
    }
    // For height 8 this fills rows 1, 3 and 5 from rows 0, 2, 4 and 6. Row 7 has no even row below
    // it and is left to the copy that follows.
    for (int32_t m = 0; m + 1 < height / 2; ++m) {
        const uint8_t* above = full + 2 * std::size_t(m) * w;
        const uint8_t* below = above + 2 * w;
        uint8_t* row = full + (2 * std::size_t(m) + 1) * w;
        for (std::size_t x = 0; x < w; ++x) {
            row[x] = uint8_t((above[x] + below[x]) >> 1);
        }
    }
    std::copy_n(full + std::size_t(height - 2) * w, w, full + std::size_t(height - 1) * w);
}

const RgbToYuvTables& BuildRgbToYuvTables() {
    std::call_once(gTablesOnce, [] {
        // The three luma coefficients add up to 219, so white gives 218.1 + 16 and truncates to
        // 234, the top of the Y range.
        FillTable(gTables.yFromR, 65.481f);
        FillTable(gTables.yFromG, 128.553f);
        FillTable(gTables.yFromB, 24.966f);
        // This pair adds up to 112, as does the crFromG and crFromB pair, so for a grey pixel the
        // terms cancel and both chroma values come out as 128.
        FillTable(gTables.cbFromR, 37.797f);
        FillTable(gTables.cbFromG, 74.203f);
        FillTable(gTables.c112, 112.0f);
        FillTable(gTables.crFromG, 93.786f);
        FillTable(gTables.crFromB, 18.214f);
    });
    return gTables;
}

// The output index runs forward while the memory row runs backward, which flips the picture. The
// routine also accepts a horizontal band, given the band's lowest memory row and its own row
// count.
void ConvertDibToYuv444(const uint8_t* pixels, int32_t width, int32_t height, uint8_t* y,
                        uint8_t* cb, uint8_t* cr) {
    const RgbToYuvTables& t = BuildRgbToYuvTables();
    const std::size_t stride = std::size_t(dibStride(width));
    std::size_t out = 0;
    // The top of the picture is the last row in memory.
    for (int32_t row = height - 1; row >= 0; --row) {
        const uint8_t* p = pixels + std::size_t(row) * stride;
        for (int32_t x = 0; x < width; ++x, p += 3, ++out) {
            const uint8_t b = p[0], g = p[1], r = p[2];
            y[out] = uint8_t((t.yFromR[r] + t.yFromG[g] + t.yFromB[b] + kLumaOffset) >> 16);
            // The extremes stay inside a byte without clamping: 128 x 65536 - 112 x 65280 shifts
            // down to 16, and with a plus sign to 239.
            cb[out] = uint8_t((kChromaOffset - t.cbFromR[r] - t.cbFromG[g] + t.c112[b]) >> 16);
            cr[out] = uint8_t((kChromaOffset + t.c112[r] - t.crFromG[g] - t.crFromB[b]) >> 16);
        }
    }
}

void ReduceChroma420(const uint8_t* full, int32_t width, int32_t height, uint8_t* half) {
    const std::size_t w = std::size_t(width);
    for (int32_t j = 0; j < height / 2; ++j) {
        const uint8_t* top = full + 2 * std::size_t(j) * w;
        const uint8_t* bottom = top + w;
        // Four bytes sum to at most 1020, so the shifted mean fits a byte. The output pointer just
        // advances, leaving rows of width / 2 samples with no gaps.
        for (int32_t i = 0; i < width / 2; ++i) {
            *half++ =
                uint8_t((top[2 * i] + top[2 * i + 1] + bottom[2 * i] + bottom[2 * i + 1]) >> 2);
        }
    }
}

// Blends the four source pixels around each mapped position. Shrinking uses the same four, so
// source pixels between the sampled positions have no influence.
void ResizeDibBilinear(int32_t sw, int32_t sh, const uint8_t* src, int32_t dw, int32_t dh,
                       uint8_t* dst) {
    const double xr = double(sw) / double(dw);
    const double yr = double(sh) / double(dh);
    const std::size_t srcStride = std::size_t(dibStride(sw));
    const std::size_t dstStride = std::size_t(dibStride(dw));
    for (int32_t i = 0; i < dh; ++i) {
        const double sy = double(i) * yr;
        const int32_t y0 = int32_t(sy);
        const int32_t fy = int32_t((sy - y0) * kFractionOne);
        const int32_t y1 = y0 < sh - 1 ? y0 + 1 : y0;
        const uint8_t* row0 = src + std::size_t(y0) * srcStride;
        const uint8_t* row1 = src + std::size_t(y1) * srcStride;
        uint8_t* out = dst + std::size_t(i) * dstStride;
        for (int32_t j = 0; j < dw; ++j) {
            // Computed from j instead of accumulated, so rounding errors do not build up along the
            // row. Going from 4 to 8 columns, j = 3 gives sx = 1.5, hence x0 = 1, fx = 128 and an
            // even mix of columns 1 and 2.
            const double sx = double(j) * xr;
            const int32_t x0 = int32_t(sx);
            const int32_t fx = int32_t((sx - x0) * kFractionOne);
            const int32_t x1 = x0 < sw - 1 ? x0 + 1 : x0;
            // For fy = 64 and fx = 128 the weights are 24576, 24576, 8192 and 8192, which total
            // 65536. A sum therefore peaks at 255 x 65536 and fits 32 bits.
            const int32_t w00 = (kFractionOne - fy) * (kFractionOne - fx);
            const int32_t w01 = (kFractionOne - fy) * fx;
            const int32_t w10 = fy * (kFractionOne - fx);
            const int32_t w11 = fy * fx;
            for (int c = 0; c < 3; ++c) {
                const int32_t sum = row0[3 * x0 + c] * w00 + row0[3 * x1 + c] * w01 +
                                    row1[3 * x0 + c] * w10 + row1[3 * x1 + c] * w11;
                out[3 * j + c] = uint8_t(sum >> kWeightShift);
            }
        }
    }
}

void ConvertYuv420ToRgb24(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width,
                          int32_t height, uint8_t* pixels, uint8_t* work) {
    const std::size_t w = std::size_t(width);
    uint8_t* fullU = work;
    uint8_t* fullV = work + w * std::size_t(height);
    // Both chroma planes are completed before any pixel is made, since the loop below visits the
    // odd rows first.
    UpsampleChroma420(u, width, height, fullU);
    UpsampleChroma420(v, width, height, fullV);
    const std::size_t stride = 3 * w;
    // Odd picture rows first, then the even ones; picture row r lands on memory row
    // height - 1 - r.
    for (int32_t first : {1, 0}) {
        for (int32_t r = first; r < height; r += 2) {
            const std::size_t at = std::size_t(r) * w;
            uint8_t* out = pixels + std::size_t(height - 1 - r) * stride;
            for (std::size_t x = 0; x < w; ++x) {
                const int32_t luma = kInverseOne * y[at + x];
                const int32_t cu = fullU[at + x] - 128;
                const int32_t cv = fullV[at + x] - 128;
                // Strong chroma leaves the byte range: Y = 255 with U = 255 gives 480 before
                // clamping, and Y = 0 with U = 0 gives a negative value that becomes 0.
                out[3 * x + 0] = ClampByte((luma + kBFromU * cu + kInverseHalf) >> kInverseShift);
                out[3 * x + 1] =
                    ClampByte((luma - kGFromU * cu - kGFromV * cv + kInverseHalf) >> kInverseShift);
                out[3 * x + 2] = ClampByte((luma + kRFromV * cv + kInverseHalf) >> kInverseShift);
            }
        }
    }
}

} // namespace lumvor

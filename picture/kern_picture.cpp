// Picture helpers of the encoder's kernel set: resizes, bitmap conversions and copies, and the
// two dispatch stubs that name them.
#include "picture/kern_picture.h"

#include <cstring>

#include "kernels/prim_heap.h"
#include "picture/resize.h"
#include "picture/rgb_yuv.h"

// ---- Resizes ----

PrimStatus kernResizePlaneBody(const uint8_t* src, uint8_t* dst, int32_t srcWidth,
                               int32_t srcHeight, int32_t dstWidth, int32_t dstHeight) {
    // The numerators are cast first so that the factors are formed in double: 640 to 320 gives
    // 0.5, where an integer division would give 0. Rows must be packed without padding.
    return primResize8uC1_Sse2(src, srcWidth, srcHeight, srcWidth, 0, 0, srcWidth, srcHeight, dst,
                               dstWidth, dstWidth, dstHeight, double(dstWidth) / srcWidth,
                               double(dstHeight) / srcHeight, PRIM_INTER_LINEAR);
}

PrimStatus kernResizePlane_Generic(const uint8_t* src, uint8_t* dst, int32_t srcWidth,
                                   int32_t srcHeight, int32_t dstWidth, int32_t dstHeight) {
    return kernResizePlaneBody(src, dst, srcWidth, srcHeight, dstWidth, dstHeight);
}

const KernDispatchTable<KernResizePlaneFn> kernResizePlaneTable = {
    {kernResizePlane_Generic, kernResizePlane_Generic, kernResizePlane_Generic,
     kernResizePlane_Generic, kernResizePlane_Generic, nullptr, nullptr, nullptr}};

PrimStatus kernResizePlane(const uint8_t* src, uint8_t* dst, int32_t srcWidth, int32_t srcHeight,
                           int32_t dstWidth, int32_t dstHeight) {
    return kernPick(kernResizePlaneTable)(src, dst, srcWidth, srcHeight, dstWidth, dstHeight);
}

// The destination's width, height and plane pointers are inputs and must be set before the call;
// the chroma format is the one descriptor field written here.
PrimStatus kernResizeYuv420(const VideoFrameDesc* src, VideoFrameDesc* dst) {
    dst->chromaFormat = src->chromaFormat;
    const int32_t sw = src->width, sh = src->height, dw = dst->width, dh = dst->height;
    const PrimStatus y = kernResizePlane(src->y, dst->y, sw, sh, dw, dh);
    // Halving rounds down: a 175 x 99 frame has 87 x 49 chroma. All three resizes run even when an
    // earlier one fails, and a positive status of Y or U is lost, since V's is returned then.
    const PrimStatus u = kernResizePlane(src->u, dst->u, sw >> 1, sh >> 1, dw >> 1, dh >> 1);
    const PrimStatus v = kernResizePlane(src->v, dst->v, sw >> 1, sh >> 1, dw >> 1, dh >> 1);
    // A plane that failed is not written; the caller must not take the set as resized.
    return y < 0 ? y : u < 0 ? u : v;
}

namespace {

// Adding 3 and clearing the low two bits rounds up to a multiple of 4: width 5 has 15 pixel bytes
// and a stride of 16, while width 4 stays at 12.
int32_t dib24Stride(int32_t width) {
    return (3 * width + 3) & ~3;
}

} // namespace

PrimStatus kernResizeDib24(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, uint8_t* dst,
                           int32_t dstWidth, int32_t dstHeight) {
    return primResize8uC3(src, srcWidth, srcHeight, dib24Stride(srcWidth), 0, 0, srcWidth,
                          srcHeight, dst, dib24Stride(dstWidth), dstWidth, dstHeight,
                          double(dstWidth) / srcWidth, double(dstHeight) / srcHeight,
                          PRIM_INTER_LINEAR);
}

// ---- Conversions to YUV 4:2:0 ----

namespace {

// One row in the converter's R, G, B order.
using RowToRgb = void(const uint8_t* row, int32_t width, uint8_t* out);

void bgrToRgb(const uint8_t* row, int32_t width, uint8_t* out) {
    for (int32_t x = 0; x < width; ++x, row += 3, out += 3) {
        out[0] = row[2];
        out[1] = row[1];
        out[2] = row[0];
    }
}

void bgrxToRgb(const uint8_t* row, int32_t width, uint8_t* out) {
    for (int32_t x = 0; x < width; ++x, row += 4, out += 3) {
        out[0] = row[2];
        out[1] = row[1];
        out[2] = row[0];
    }
}

// Memory makes the first row in memory the top of the planes; Flipped makes the last one the top,
// which sets a bottom-up bitmap upright.
enum class RowOrder { Memory, Flipped };

// Checks the call as the library converter would see it, copies the pixels into R, G, B rows
// and converts them. The converter writes ((w + 1) / 2) x ((h + 1) / 2) chroma; for an odd size
// it writes into work planes, and only the descriptor's (w / 2) x (h / 2) part is copied out.
PrimStatus convertBitmap(const uint8_t* pixels, const VideoFrameDesc* frame, int32_t stride,
                         RowToRgb* toRgb, RowOrder order) {
    if (frame == nullptr) {
        return PRIM_STS_NULL_PTR;
    }
    const int32_t w = frame->width, h = frame->height;
    const PrimYuvPlanes planes{frame->y, frame->u, frame->v};
    const PrimYuvSteps steps{w, w / 2, w / 2};
    // A status other than OK ends the call here, before memory is taken or a plane is written. The
    // steps checked are the descriptor's own, not the rounded-up chromaStep used below.
    PrimStatus status = primRgbToYuv420Check(pixels, stride, &planes, &steps, w, h);
    if (status != PRIM_STS_OK) {
        return status;
    }
    const bool odd = ((w | h) & 1) != 0;
    const std::size_t rgbStep = 3 * std::size_t(w);
    const std::size_t rgbBytes = rgbStep * std::size_t(h);
    // For w = 5, h = 3: rgbStep is 15 and rgbBytes 45, chromaStep is 3 and chromaBytes 3 x 2 = 6,
    // so 57 bytes are taken. With both sizes even chromaBytes is 0 and the converter writes
    // straight into the descriptor's U and V.
    const int32_t chromaStep = odd ? (w + 1) / 2 : w / 2;
    const std::size_t chromaBytes = odd ? std::size_t(chromaStep) * std::size_t((h + 1) / 2) : 0;
    auto* work = static_cast<uint8_t*>(
        primHeapAllocate(rgbBytes + 2 * chromaBytes, PrimHeapSource::FreeStore));
    if (work == nullptr) {
        return PRIM_STS_NO_MEMORY;
    }
    uint8_t* rgb = work;
    for (int32_t r = 0; r < h; ++r) {
        toRgb(pixels + std::ptrdiff_t(r) * stride, w, rgb + r * rgbStep);
    }
    // The work block holds the R, G, B rows, then the U plane, then the V plane. Y is not rounded
    // up at odd sizes and goes straight to the descriptor.
    const PrimYuvPlanes out{frame->y, odd ? work + rgbBytes : frame->u,
                            odd ? work + rgbBytes + chromaBytes : frame->v};
    if (order == RowOrder::Memory) {
        const PrimYuvSteps outSteps{w, chromaStep, chromaStep};
        status = primRgbToYuv420(rgb, int32_t(rgbStep), &out, &outSteps, w, h);
    } else {
        // Starting at the last row and stepping back by rgbStep turns the picture over without a
        // second copy. No status is taken from this call, so the OK of the earlier check is
        // returned.
        primRgb24ToYuv420(rgb + (h - 1) * rgbStep, out.y, out.u, out.v, w, h, -int32_t(rgbStep), w,
                          chromaStep, chromaStep);
    }
    if (odd) {
        const int32_t cw = w / 2;
        for (int32_t r = 0; r < h / 2; ++r) {
            std::memcpy(frame->u + std::ptrdiff_t(r) * cw, out.u + std::ptrdiff_t(r) * chromaStep,
                        std::size_t(cw));
            std::memcpy(frame->v + std::ptrdiff_t(r) * cw, out.v + std::ptrdiff_t(r) * chromaStep,
                        std::size_t(cw));
        }
    }
    primHeapRelease(work, PrimHeapSource::FreeStore);
    return status;
}

} // namespace

PrimStatus kernDib24ToYuv420(const uint8_t* pixels, const VideoFrameDesc* frame) {
    // The stride is worked out before convertBitmap tests the descriptor, so a null one must not
    // be read here; the 0 is then never used.
    const int32_t stride = frame ? dib24Stride(frame->width) : 0;
    return convertBitmap(pixels, frame, stride, bgrToRgb, RowOrder::Memory);
}

PrimStatus kernDib24ToYuv420Flip(const uint8_t* pixels, const VideoFrameDesc* frame) {
    const int32_t stride = frame ? dib24Stride(frame->width) : 0;
    return convertBitmap(pixels, frame, stride, bgrToRgb, RowOrder::Flipped);
}

PrimStatus kernDib32ToYuv420_Generic(const uint8_t* pixels, const VideoFrameDesc* frame) {
    const int32_t stride = frame ? 4 * frame->width : 0;
    return convertBitmap(pixels, frame, stride, bgrxToRgb, RowOrder::Memory);
}

const KernDispatchTable<KernDib32ToYuv420Fn> kernDib32ToYuv420Table = {
    {kernDib32ToYuv420_Generic, kernDib32ToYuv420_Generic, kernDib32ToYuv420_Generic,
     kernDib32ToYuv420_Generic, kernDib32ToYuv420_Generic, nullptr, nullptr, nullptr}};

PrimStatus kernDib32ToYuv420(const uint8_t* pixels, const VideoFrameDesc* frame) {
    return kernPick(kernDib32ToYuv420Table)(pixels, frame);
}

namespace {

// BT.601 studio-range chroma coefficients over 256, as single-precision constants.
constexpr float kCb112 = 112.0f;
// The two coefficients subtracted in each chroma sum add up to 112 (37.797 + 74.203 and 93.786 +
// 18.214), so a grey pixel's terms cancel to within truncation and both chroma values come out as
// 128.
constexpr float kCbR = 37.797f;
constexpr float kCbG = 74.203f;
constexpr float kCrG = 93.786f;
constexpr float kCrB = 18.214f;
// 128 << 16: the chroma offset in the tables' 16 fractional bits.
constexpr int32_t kChromaOffset = 0x800000;

constexpr int32_t chromaEntry(int i, float c) {
    // The product is exact in double, and the cast then cuts off the fraction: i = 1 with 37.797
    // gives about 9676.03, stored as 9676.
    return int32_t(double(i * 256) * double(c));
}

constexpr KernChromaTables makeChromaTables() {
    KernChromaTables t{};
    for (int i = 0; i < 256; ++i) {
        t.c112[i] = chromaEntry(i, kCb112);
        t.c37797[i] = chromaEntry(i, kCbR);
        t.c74203[i] = chromaEntry(i, kCbG);
        t.c93786[i] = chromaEntry(i, kCrG);
        t.c18214[i] = chromaEntry(i, kCrB);
    }
    return t;
}

} // namespace

// The tables are filled at compile time, so code that runs during static initialisation can
// already read them.
constinit const KernChromaTables kernChromaTables = makeChromaTables();

bool kernDib24ToYuv420Table(uint32_t width, uint32_t height, const uint8_t* pixels, uint8_t* y,
                            uint8_t* u, uint8_t* v) {
    if (width == 0 || height == 0) {
        return true;
    }
    const std::size_t w = width;
    const std::size_t stride = (3 * w + 3) & ~std::size_t(3);
    auto* rows = static_cast<uint8_t*>(primHeapAllocate(4 * w, PrimHeapSource::FreeStore));
    if (rows == nullptr) {
        return false;
    }
    const KernChromaTables& t = kernChromaTables;
    // The top of the picture is the last row in memory.
    auto row = [&](uint32_t i) { return pixels + (height - 1 - i) * stride; };

    for (uint32_t i = 0; i < height; ++i) {
        const uint8_t* p = row(i);
        for (std::size_t x = 0; x < w; ++x, p += 3) {
            *y++ = uint8_t((6 * p[1] + 3 * p[2] + p[0]) / 10);
        }
    }

    // Two Cb rows and two Cr rows share the block. Row i goes to slot i & 1, so after an odd row
    // the two slots hold one complete pair of picture rows.
    uint8_t* cb[2] = {rows, rows + w};
    uint8_t* cr[2] = {rows + 2 * w, rows + 3 * w};
    const std::size_t half = w >> 1;
    for (uint32_t i = 0; i < height; ++i) {
        const uint8_t* p = row(i);
        uint8_t* b = cb[i & 1];
        uint8_t* r = cr[i & 1];
        for (std::size_t x = 0; x < w; ++x, p += 3) {
            // No clamp is needed: the sum is lowest at 8388608 - 7311360 = 1077248, which shifts
            // to 16, and highest at 8388608 + 7311360 = 15699968, which shifts to 239.
            b[x] = uint8_t((t.c112[p[0]] - t.c37797[p[2]] - t.c74203[p[1]] + kChromaOffset) >> 16);
            r[x] = uint8_t((t.c112[p[2]] - t.c93786[p[1]] - t.c18214[p[0]] + kChromaOffset) >> 16);
        }
        // The last row of an odd height fills a slot but is not averaged, and half leaves out an
        // odd last column: 5 x 3 pixels give 2 x 1 chroma. The average rounds down, so 128, 128,
        // 129, 129 gives 128.
        if (i & 1) {
            for (std::size_t k = 0; k < half; ++k) {
                u[k] = uint8_t(
                    (cb[0][2 * k] + cb[0][2 * k + 1] + cb[1][2 * k] + cb[1][2 * k + 1]) >> 2);
                v[k] = uint8_t(
                    (cr[0][2 * k] + cr[0][2 * k + 1] + cr[1][2 * k] + cr[1][2 * k + 1]) >> 2);
            }
            u += half;
            v += half;
        }
    }
    primHeapRelease(rows, PrimHeapSource::FreeStore);
    return true;
}

bool kernDibToYuv420(const uint8_t* header, const uint8_t* pixels, const VideoFrameDesc* frame) {
    int32_t width = 0, height = 0;
    uint16_t bitCount = 0;
    // Copying the fields out with memcpy lets the header start at an unaligned address.
    std::memcpy(&width, header + 4, sizeof width);
    std::memcpy(&height, header + 8, sizeof height);
    std::memcpy(&bitCount, header + 14, sizeof bitCount);
    if (bitCount == 24) {
        // A negative height (a top-down bitmap) or a width of 0 would read as a huge unsigned
        // size.
        if (width < 1 || height < 1) {
            return false;
        }
        // The size comes from the header here and the descriptor's own width and height are not
        // read, so its planes must have room for the header's size.
        return kernDib24ToYuv420Table(uint32_t(width), uint32_t(height), pixels, frame->y, frame->u,
                                      frame->v);
    }
    if (bitCount == 32) {
        // Here the size comes from the descriptor instead, and the header's width and height have
        // no effect.
        kernDib32ToYuv420(pixels, frame);
    }
    return true;
}

// ---- Bitmap copies ----

void kernDib24ToRgb32Flip(int32_t width, int32_t height, const uint8_t* pixels, uint32_t* dst) {
    const std::size_t stride = std::size_t(dib24Stride(width));
    // The index is signed so that the loop can end at -1; an unsigned one would never fall below
    // 0.
    for (int32_t i = height - 1; i >= 0; --i) {
        const uint8_t* p = pixels + std::size_t(i) * stride;
        for (int32_t x = 0; x < width; ++x, p += 3) {
            *dst++ = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
        }
    }
}

void kernCopyDibFlip(int32_t width, int32_t height, const uint8_t* pixels, uint8_t* dst) {
    const std::size_t stride = std::size_t(dib24Stride(width));
    for (int32_t i = height - 1; i >= 0; --i, dst += stride) {
        std::memcpy(dst, pixels + std::size_t(i) * stride, 3 * std::size_t(width));
    }
}

void kernMove(void* dst, const void* src, std::size_t count) {
    // memcpy would not do here, because it does not allow overlapping regions.
    std::memmove(dst, src, count);
}

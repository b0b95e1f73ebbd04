// Four-wide float bodies of the resize row kernels on the SSE single-precision unit alone, shared
// by the SSE, SSE2 and SSE3 builds (and the SSE build's MMX file, for the cubic vertical values
// it converts). Every value is the scalar form's of the same position bit for bit: the lanes do
// the same single-precision operations in the same order, and which values share a register
// does not change any of them. Each body does the first part of a row and returns how many
// values it wrote; the kernel's scalar loop does the rest. Everything here has internal linkage.
#pragma once

#include <xmmintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace {
namespace resizesse {

// One third one step below the nearest float, and the bias of the four-at-a-time vertical
// results.
constexpr float kThirdQuad = std::bit_cast<float>(0x3EAAAAAAu);
constexpr float kQuadBias = 1e-5f;

// ---- Cubic ----

// The four-at-a-time weights: a = t + 1, b = (a t) / 2, c = (t - 1) (b x kThirdQuad).
struct QuadWeights {
    __m128 a, b, c;
    explicit QuadWeights(__m128 t) {
        a = _mm_add_ps(t, _mm_set1_ps(1.0f));
        b = _mm_mul_ps(_mm_mul_ps(a, t), _mm_set1_ps(0.5f));
        c = _mm_mul_ps(_mm_sub_ps(t, _mm_set1_ps(1.0f)), _mm_mul_ps(b, _mm_set1_ps(kThirdQuad)));
    }
};

// (p0 + a d1) + (b d2 + c d3) with Newton's forward differences of the taps.
inline __m128 quadValue(__m128 p0, __m128 p1, __m128 p2, __m128 p3, const QuadWeights& w) {
    const __m128 d1 = _mm_sub_ps(p1, p0);
    const __m128 d2 = _mm_sub_ps(_mm_sub_ps(p2, p1), d1);
    const __m128 d3 = _mm_sub_ps(_mm_add_ps(_mm_sub_ps(p1, _mm_add_ps(p2, p2)), p3), d2);
    return _mm_add_ps(_mm_add_ps(p0, _mm_mul_ps(w.a, d1)),
                      _mm_add_ps(_mm_mul_ps(w.b, d2), _mm_mul_ps(w.c, d3)));
}

// The vertical value of four consecutive positions of the four buffered rows, bias added.
inline __m128 quadRows(const QuadWeights& w, const float* r0, const float* r1, const float* r2,
                       const float* r3) {
    return _mm_add_ps(
        quadValue(_mm_loadu_ps(r0), _mm_loadu_ps(r1), _mm_loadu_ps(r2), _mm_loadu_ps(r3), w),
        _mm_set1_ps(kQuadBias));
}

template <typename Sample>
inline __m128 taps4(const Sample* a, const Sample* b, const Sample* c, const Sample* d) {
    return _mm_setr_ps(float(*a), float(*b), float(*c), float(*d));
}

// One channel: the first width & ~3 outputs, taps k - 1 .. k + 2 around column offset k.
template <typename Sample>
int32_t cubicH(const Sample* src, int32_t width, const int32_t* colOffsets, const float* fractions,
               float* out) {
    const int32_t quad = width & ~3;
    for (int32_t j = 0; j < quad; j += 4) {
        const Sample* q[4] = {src + colOffsets[j], src + colOffsets[j + 1], src + colOffsets[j + 2],
                              src + colOffsets[j + 3]};
        const QuadWeights w(_mm_loadu_ps(fractions + j));
        _mm_storeu_ps(out + j, quadValue(taps4(q[0] - 1, q[1] - 1, q[2] - 1, q[3] - 1),
                                         taps4(q[0], q[1], q[2], q[3]),
                                         taps4(q[0] + 1, q[1] + 1, q[2] + 1, q[3] + 1),
                                         taps4(q[0] + 2, q[1] + 2, q[2] + 2, q[3] + 2), w));
    }
    return quad;
}

// Three channels of pixels `s` elements apart: the first (3 width) & ~3 values, value v being
// channel v % 3 of output pixel v / 3.
template <typename Sample>
int32_t cubicHC3(const Sample* src, int32_t width, int32_t s, const int32_t* colOffsets,
                 const float* fractions, float* out) {
    const int32_t quad = int32_t((3 * int64_t(width)) & ~int64_t(3));
    const std::ptrdiff_t step = s;
    int32_t j = 0, c = 0;
    for (int32_t v = 0; v < quad; v += 4) {
        const Sample* q[4];
        float t[4];
        for (int l = 0; l < 4; ++l) {
            q[l] = src + colOffsets[j] + c;
            t[l] = fractions[j];
            if (++c == 3) {
                c = 0;
                ++j;
            }
        }
        const QuadWeights w(_mm_loadu_ps(t));
        _mm_storeu_ps(out + v, quadValue(taps4(q[0] - step, q[1] - step, q[2] - step, q[3] - step),
                                         taps4(q[0], q[1], q[2], q[3]),
                                         taps4(q[0] + step, q[1] + step, q[2] + step, q[3] + step),
                                         taps4(q[0] + 2 * step, q[1] + 2 * step, q[2] + 2 * step,
                                               q[3] + 2 * step),
                                         w));
    }
    return quad;
}

// The four channels of one four-element pixel as floats.
template <typename Sample> inline __m128 pixel4(const Sample* p) {
    if constexpr (std::is_same_v<Sample, float>) {
        return _mm_loadu_ps(p);
    } else {
        return taps4(p, p + 1, p + 2, p + 3);
    }
}

// Four-element pixels: every channel of output pixels 0 .. n - 1, a pixel a step (its four
// channels share the fraction).
template <typename Sample>
int32_t cubicHC4(const Sample* src, int32_t n, const int32_t* colOffsets, const float* fractions,
                 float* out) {
    for (int32_t j = 0; j < n; ++j) {
        const Sample* p = src + colOffsets[j];
        const QuadWeights w(_mm_set1_ps(fractions[j]));
        _mm_storeu_ps(out + 4 * std::ptrdiff_t(j),
                      quadValue(pixel4(p - 4), pixel4(p), pixel4(p + 4), pixel4(p + 8), w));
    }
    return n;
}

// Flat vertical rows of floats: the first count & ~3 values, bias added.
inline int32_t cubicV32f(float* dst, int32_t count, float t, const float* r0, const float* r1,
                         const float* r2, const float* r3) {
    const QuadWeights w(_mm_set1_ps(t));
    const int32_t quad = count & ~3;
    for (int32_t i = 0; i < quad; i += 4) {
        _mm_storeu_ps(dst + i, quadRows(w, r0 + i, r1 + i, r2 + i, r3 + i));
    }
    return quad;
}

// ---- Linear, one channel of floats ----

// out = a + (b - a) t for the first width & ~3 columns.
inline int32_t linearH32f(const float* src, int32_t width, const int32_t* colOffsets,
                          const float* fractions, float* out) {
    const int32_t quad = width & ~3;
    for (int32_t j = 0; j < quad; j += 4) {
        const float* q[4] = {src + colOffsets[j], src + colOffsets[j + 1], src + colOffsets[j + 2],
                             src + colOffsets[j + 3]};
        const __m128 a = taps4(q[0], q[1], q[2], q[3]);
        const __m128 b = taps4(q[0] + 1, q[1] + 1, q[2] + 1, q[3] + 1);
        _mm_storeu_ps(out + j,
                      _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), _mm_loadu_ps(fractions + j))));
    }
    return quad;
}

// out = upper x keep + lower x w (keep = 1 - w, rounded once) for the first count & ~3 values.
inline int32_t linearV32f(float* dst, int32_t count, float weight, float keep, const float* upper,
                          const float* lower) {
    const __m128 w = _mm_set1_ps(weight), k = _mm_set1_ps(keep);
    const int32_t quad = count & ~3;
    for (int32_t i = 0; i < quad; i += 4) {
        _mm_storeu_ps(dst + i, _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(upper + i), k),
                                          _mm_mul_ps(_mm_loadu_ps(lower + i), w)));
    }
    return quad;
}

// ---- Row copy ----

// Copies bytes 16 at a time through the SSE registers (the loads and stores move the bits as
// they are), then the rest one at a time; the two rows do not overlap.
struct RowCopy {
    static void copy(void* to, const void* from, std::size_t bytes) {
        auto* d = static_cast<unsigned char*>(to);
        const auto* s = static_cast<const unsigned char*>(from);
        std::size_t i = 0;
        for (; i + 16 <= bytes; i += 16) {
            _mm_storeu_ps(reinterpret_cast<float*>(d + i),
                          _mm_loadu_ps(reinterpret_cast<const float*>(s + i)));
        }
        for (; i < bytes; ++i) {
            d[i] = s[i];
        }
    }
};

// Four cubic vertical values of positions v .. v + 3 of a row of three values per pixel into
// four-element pixels: value i into element i % 3 of pixel i / 3.
template <typename Sample> inline void scatterAC4(Sample* dst, int32_t v, const Sample four[4]) {
    for (int l = 0; l < 4; ++l) {
        const int32_t value = v + l;
        dst[4 * std::ptrdiff_t(value / 3) + value % 3] = four[l];
    }
}

// The float bodies as the vector bodies a resize build policy names (resize_body.h); a build's
// own vector set derives from it and adds its integer bodies.
struct FloatVec {
    using RowCopy = resizesse::RowCopy;
    template <typename Sample>
    static int32_t cubicH(const Sample* src, int32_t width, const int32_t* colOffsets,
                          const float* fractions, float* out) {
        return resizesse::cubicH(src, width, colOffsets, fractions, out);
    }
    template <typename Sample>
    static int32_t cubicHC3(const Sample* src, int32_t width, int32_t s, const int32_t* colOffsets,
                            const float* fractions, float* out) {
        return resizesse::cubicHC3(src, width, s, colOffsets, fractions, out);
    }
    static int32_t cubicHC4(const float* src, int32_t width, const int32_t* colOffsets,
                            const float* fractions, float* out) {
        return resizesse::cubicHC4(src, width, colOffsets, fractions, out);
    }
    static int32_t linearH32f(const float* src, int32_t width, const int32_t* colOffsets,
                              const float* fractions, float* out) {
        return resizesse::linearH32f(src, width, colOffsets, fractions, out);
    }
    static int32_t linearV32f(float* dst, int32_t count, float weight, float keep,
                              const float* upper, const float* lower) {
        return resizesse::linearV32f(dst, count, weight, keep, upper, lower);
    }
};

} // namespace resizesse
} // namespace

// Plain models of the flat cubic vertical kernels: the reference the SSE2 builds' intrinsics
// are held to, value by value, in single precision.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>

#include "picture/resize.h"

namespace {

constexpr float kThirdQuad = std::bit_cast<float>(0x3EAAAAAAu);
constexpr float kThirdSingle = std::bit_cast<float>(0x3EAAAAABu);
constexpr float kQuadBias = 1e-5f;
constexpr double kLift = 1e-7;

// Newton's forward differences of the four taps.
struct Differences {
    float d1, d2, d3;
};

Differences differencesOf(float p0, float p1, float p2, float p3) {
    const float d1 = p1 - p0;
    const float d2 = (p2 - p1) - d1;
    return {d1, d2, ((p1 - 2.0f * p2) + p3) - d2};
}

// The first multiple of four values of a row: (p0 + a d1) + (b d2 + c d3), one third rounded
// down, + 1e-5 before the store; integers round to nearest and saturate.
template <typename Sample> Sample fourAtATime(float p0, float p1, float p2, float p3, float t) {
    const float a = t + 1.0f;
    const float b = a * t * 0.5f;
    const float c = (t - 1.0f) * (b * kThirdQuad);
    const Differences d = differencesOf(p0, p1, p2, p3);
    const float v = ((p0 + a * d.d1) + (b * d.d2 + c * d.d3)) + kQuadBias;
    if constexpr (std::is_floating_point_v<Sample>) {
        return v;
    } else {
        const float r = std::nearbyint(v);
        return Sample(std::clamp(r, 0.0f, float(std::numeric_limits<Sample>::max())));
    }
}

// The last one to three values: ((p0 + c d3) + b d2) + a d1 with the nearest float to one
// third; integers widen to double, + 1e-7, truncate and clamp; floats are stored as computed.
template <typename Sample> Sample oneAtATime(float p0, float p1, float p2, float p3, float t) {
    const float a = 1.0f + t;
    const float b = a * t * 0.5f;
    const float c = ((t - 1.0f) * b) * kThirdSingle;
    const Differences d = differencesOf(p0, p1, p2, p3);
    const float v = ((p0 + c * d.d3) + b * d.d2) + a * d.d1;
    if constexpr (std::is_floating_point_v<Sample>) {
        return v;
    } else {
        const double r = std::trunc(double(v) + kLift);
        return Sample(std::clamp(r, 0.0, double(std::numeric_limits<Sample>::max())));
    }
}

template <typename Sample>
void verticalModel(Sample* dst, int32_t count, float t, const float* r0, const float* r1,
                   const float* r2, const float* r3) {
    const int32_t quad = count & ~3;
    for (int32_t i = 0; i < count; ++i) {
        dst[i] = i < quad ? fourAtATime<Sample>(r0[i], r1[i], r2[i], r3[i], t)
                          : oneAtATime<Sample>(r0[i], r1[i], r2[i], r3[i], t);
    }
}

} // namespace

void primResizeCubicRowV8u_Model(uint8_t* dst, int32_t count, float t, const float* row1,
                                 const float* row2, const float* row3, const float* row4) {
    verticalModel(dst, count, t, row1, row2, row3, row4);
}

void primResizeCubicRowV16u_Model(uint16_t* dst, int32_t count, float t, const float* row1,
                                  const float* row2, const float* row3, const float* row4) {
    verticalModel(dst, count, t, row1, row2, row3, row4);
}

void primResizeCubicRowV32f_Model(float* dst, int32_t count, float t, const float* row1,
                                  const float* row2, const float* row3, const float* row4) {
    verticalModel(dst, count, t, row1, row2, row3, row4);
}

// Shared pieces of the area-average tests: the builds under test, images with padded rows, and
// a brute-force exact-area reference.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <type_traits>
#include <vector>

#include "downscale/super.h"

namespace supertest {

struct Build {
    const char* name;
    PrimResizeSuperFn* entry;
    const PrimSuperBuild* kernels;
};

inline const Build kBuilds[] = {
    {"generic", primResizeSuper_Generic, &primSuperBuild_Generic},
    {"sse2", primResizeSuper_Sse2, &primSuperBuild_Sse2},
    {"sse3", primResizeSuper_Sse3, &primSuperBuild_Sse3},
    {"sse", primResizeSuper_Sse, &primSuperBuild_Sse},
};

template <typename T> constexpr PrimDataKind kindOf() {
    return std::is_same_v<T, uint8_t>    ? PRIM_DATA_8U
           : std::is_same_v<T, uint16_t> ? PRIM_DATA_16U
                                         : PRIM_DATA_32F;
}

template <typename T> T maxSample() {
    return std::is_floating_point_v<T> ? T(1000) : std::numeric_limits<T>::max();
}

// An interleaved image: width x height pixels of `stride` elements, rows of `step` bytes.
template <typename T> struct Image {
    int32_t width = 0, height = 0, stride = 1, step = 0;
    std::vector<T> data;

    Image() = default;
    Image(int32_t w, int32_t h, int32_t s, T fillValue, int32_t padElements = 0)
        : width(w), height(h), stride(s), step(int32_t((w * s + padElements) * sizeof(T))),
          data(std::size_t(w * s + padElements) * h, fillValue) {}
    T& at(int32_t x, int32_t y, int32_t c) {
        return data[std::size_t(y) * (step / sizeof(T)) + std::size_t(x) * stride + c];
    }
    T at(int32_t x, int32_t y, int32_t c) const {
        return data[std::size_t(y) * (step / sizeof(T)) + std::size_t(x) * stride + c];
    }
};

template <typename T> T randomSample(std::mt19937& rng) {
    if constexpr (std::is_floating_point_v<T>) {
        return T(std::uniform_real_distribution<double>(0.0, 1000.0)(rng));
    } else {
        return T(std::uniform_int_distribution<int>(0, maxSample<T>())(rng));
    }
}

// Fills channels 0..channels-1 of every pixel at random.
template <typename T> void randomize(Image<T>& im, int32_t channels, std::mt19937& rng) {
    for (int32_t y = 0; y < im.height; ++y) {
        for (int32_t x = 0; x < im.width; ++x) {
            for (int32_t c = 0; c < channels; ++c) {
                im.at(x, y, c) = randomSample<T>(rng);
            }
        }
    }
}

// Weight of cell i of [0, cells) in the box [lo, hi), cells at or past `cells` folding onto the
// last one.
inline std::vector<long double> exactWeights(long double lo, long double hi, int32_t cells) {
    std::vector<long double> w(cells, 0.0L);
    for (int64_t i = int64_t(std::floor(lo)); i < int64_t(std::ceil(hi)); ++i) {
        long double part = std::min<long double>(hi, i + 1) - std::max<long double>(lo, i);
        if (part > 0) {
            w[std::min<int64_t>(i, cells - 1)] += part;
        }
    }
    return w;
}

// The mean of every box over exact overlaps in long double, for a region of rw x rh pixels at
// the origin of `src`; returns W x H x channels values.
template <typename T>
std::vector<long double> exactMeans(const Image<T>& src, int32_t channels, int32_t rw, int32_t rh,
                                    int32_t dstW, int32_t dstH, double xFactor, double yFactor) {
    const long double sx = 1.0L / xFactor, sy = 1.0L / yFactor;
    std::vector<long double> out;
    for (int32_t j = 0; j < dstH; ++j) {
        const auto wy = exactWeights(j * sy, (j + 1) * sy, rh);
        for (int32_t k = 0; k < dstW; ++k) {
            const auto wx = exactWeights(k * sx, (k + 1) * sx, rw);
            for (int32_t c = 0; c < channels; ++c) {
                long double sum = 0;
                for (int32_t y = 0; y < rh; ++y) {
                    if (wy[y] == 0) {
                        continue;
                    }
                    for (int32_t x = 0; x < rw; ++x) {
                        sum += wy[y] * wx[x] * (long double)src.at(x, y, c);
                    }
                }
                out.push_back(sum / (sx * sy));
            }
        }
    }
    return out;
}

} // namespace supertest

namespace supertest {

// Runs an interleaved call over the whole image into `dst` (already sized and filled); returns
// the status.
template <typename T>
PrimStatus runInterleaved(const Build& b, const Image<T>& src, int32_t channels, Image<T>& dst,
                          double xFactor, double yFactor, PrimRect region = {0, 0, 0, 0}) {
    if (region.width == 0) {
        region = {0, 0, src.width, src.height};
    }
    return b.entry(src.data.data(), src.width, src.height, src.step, region, dst.data.data(),
                   dst.step, dst.width, dst.height, xFactor, yFactor, src.stride, channels,
                   kindOf<T>(), 0);
}

} // namespace supertest

// Pictures for the resize tests: interleaved or planar, 8-bit, 16-bit or float, with padded
// rows and every element outside the pixels' channels left at a sentinel.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <type_traits>
#include <vector>

#include "picture/resize.h"

namespace resizetest {

template <typename T> constexpr PrimDataKind kindOf() {
    return std::is_same_v<T, uint8_t>    ? PRIM_DATA_8U
           : std::is_same_v<T, uint16_t> ? PRIM_DATA_16U
                                         : PRIM_DATA_32F;
}

template <typename T> T sentinel() {
    return std::is_floating_point_v<T> ? T(-12345.5) : T(0xA5);
}

// The layouts the resize takes: one channel, three at pixel stride 3 or 4, four, and planes
// (three for three channels, four otherwise).
struct Layout {
    const char* name;
    int32_t channels;
    int32_t stride; // elements per pixel, interleaved only
    bool planar;
    int32_t planes() const { return planar ? (channels == 3 ? 3 : 4) : 1; }
    // Channels a pixel carries: every plane counts as one.
    int32_t values() const { return planar ? planes() : channels; }
};

inline const Layout kLayouts[] = {
    {"C1", 1, 1, false}, {"C3", 3, 3, false},          {"C3 stride 4", 3, 4, false},
    {"C4", 4, 4, false}, {"three planes", 3, 0, true}, {"four planes", 1, 0, true},
};

template <typename T> struct Picture {
    Layout layout;
    int32_t width, height, step; // step in elements
    std::vector<std::vector<T>> planes;

    Picture(const Layout& l, int32_t w, int32_t h, int32_t pad = 3)
        : layout(l), width(w), height(h), step((l.planar ? w : w * l.stride) + pad),
          planes(size_t(l.planes()), std::vector<T>(size_t(step) * h, sentinel<T>())) {}

    T& at(int32_t x, int32_t y, int32_t c) {
        return layout.planar ? planes[c][size_t(y) * step + x]
                             : planes[0][size_t(y) * step + size_t(x) * layout.stride + c];
    }
    T at(int32_t x, int32_t y, int32_t c) const { return const_cast<Picture*>(this)->at(x, y, c); }

    // Every channel of every pixel from gen(); padding keeps the sentinel.
    template <typename Gen> void fill(Gen gen) {
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                for (int32_t c = 0; c < layout.values(); ++c) {
                    at(x, y, c) = gen(x, y, c);
                }
            }
        }
    }
    void randomise(std::mt19937& rng, double lo, double hi) {
        std::uniform_real_distribution<double> d(lo, hi);
        fill([&](int32_t, int32_t, int32_t) {
            double v = d(rng);
            return std::is_floating_point_v<T> ? T(v) : T(std::floor(v));
        });
    }
};

struct Call {
    double xFactor = 1.0, yFactor = 1.0;
    PrimInterpolation interpolation = PRIM_INTER_CUBIC;
    PrimResizeMapping mapping = PRIM_MAP_SCALE;
    PrimRect region{0, 0, 0, 0}; // width 0: the whole source
};

// A build's main from src into dst (dst's size is the largest accepted).
template <typename T>
PrimStatus resizeWith(PrimResizeImageFn* main, const Picture<T>& src, Picture<T>& dst,
                      const Call& c) {
    constexpr int32_t e = sizeof(T);
    const void* from[4] = {};
    void* to[4] = {};
    for (size_t p = 0; p < src.planes.size(); ++p) {
        from[p] = src.planes[p].data();
        to[p] = dst.planes[p].data();
    }
    const bool planar = src.layout.planar;
    const PrimRect region = c.region.width ? c.region : PrimRect{0, 0, src.width, src.height};
    return main(planar ? static_cast<const void*>(from) : from[0], src.width, src.height,
                src.step * e, region, planar ? static_cast<void*>(to) : to[0], dst.step * e,
                dst.width, dst.height, c.xFactor, c.yFactor, 0.0, 0.0,
                planar ? 1 : src.layout.stride, src.layout.channels, kindOf<T>(), planar ? 1 : 0,
                c.interpolation, c.mapping);
}

// The SSE2 main.
template <typename T> PrimStatus resize(const Picture<T>& src, Picture<T>& dst, const Call& c) {
    return resizeWith(primResizeImage_Sse2, src, dst, c);
}

} // namespace resizetest

// Argument checks, region clipping and destination fitting shared by the resize main and the
// area-average entry, so both answer a bad call with the same status in the same order.
#pragma once

#include <cmath>
#include <cstdint>

#include "picture/resize.h"

// Added before a scaled size is truncated, so that a product one rounding below an integer
// (62.99999999999999 for 90 x 0.7) still reaches it.
inline constexpr double kPrimResizeLift = 1e-7;

// Truncation toward zero, saturated to the int32 range (NaN gives INT32_MIN): a product too
// large for an int gives the largest int instead of undefined behaviour. Kept in 64 bits so
// that callers can add 1 without overflow.
inline int64_t primResizeTruncToInt(double v) {
    if (std::isnan(v)) {
        return INT32_MIN;
    }
    if (v >= 2147483647.0) {
        return INT32_MAX;
    }
    if (v <= -2147483648.0) {
        return INT32_MIN;
    }
    return int64_t(int32_t(v));
}

// The image checks, first failing one wins: null pointers, source size, steps, region and
// requested size, then the region's origin outside the image (a warning). PRIM_STS_OK when all
// pass.
inline PrimStatus primResizeCheckImage(const void* src, int32_t srcWidth, int32_t srcHeight,
                                       int32_t srcStep, PrimRect region, const void* dst,
                                       int32_t dstStep, int32_t dstWidth, int32_t dstHeight) {
    if (src == nullptr || dst == nullptr) {
        return PRIM_STS_NULL_PTR;
    }
    if (srcWidth < 1 || srcHeight < 1) {
        return PRIM_STS_SIZE;
    }
    if (srcStep < 1 || dstStep < 1) {
        return PRIM_STS_STEP;
    }
    if (region.x < 0 || region.y < 0 || region.width < 1 || region.height < 1 || dstWidth < 1 ||
        dstHeight < 1) {
        return PRIM_STS_SIZE;
    }
    if (region.x >= srcWidth || region.y >= srcHeight) {
        return PRIM_STS_NO_OVERLAP;
    }
    return PRIM_STS_OK;
}

// Extent of a checked region along one axis, cut at the image's far edge.
inline int32_t primResizeClip(int32_t origin, int32_t extent, int32_t imageSize) {
    return int64_t(origin) + extent > imageSize ? imageSize - origin : extent;
}

// Destination size along one axis: trunc(extent x factor + 1e-7), at least 1, and the requested
// size when that is smaller.
inline int32_t primResizeFitSize(int32_t extent, double factor, int32_t requested) {
    int64_t size = primResizeTruncToInt(extent * factor + kPrimResizeLift);
    if (size < 1) {
        size = 1;
    }
    return size < requested ? int32_t(size) : requested;
}

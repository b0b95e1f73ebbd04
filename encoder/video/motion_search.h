// Motion search constants and the macroblock search the mode decision calls.
#pragma once

#include <cstdint>

namespace tarvik {

// Full-pel search range; fixed.
inline constexpr int32_t ME_SEARCH_RANGE = 58;

// One macroblock in one direction: (reference source, reference reconstruction,
// current macroblock, x, y, range h, range v, coded width, coded height, out half-pel x,
// out half-pel y); the results are absolute half-pel positions in the reference.
using MacroblockSearchFn = void(const uint8_t* referenceSource,
                                const uint8_t* referenceReconstruction, const uint8_t* current,
                                int32_t x, int32_t y, int32_t rangeH, int32_t rangeV, int32_t width,
                                int32_t height, int32_t* halfPelX, int32_t* halfPelY);

// The search installed until the hierarchical search is in place: the zero vector.
MacroblockSearchFn SearchMacroblockZero;

// f_code of a search range (full pels): 1 below 8, 2 below 16, 3 below 32, ... up to 9.
int32_t FcodeForRangeH(int32_t range);
int32_t FcodeForRangeV(int32_t range);

} // namespace tarvik

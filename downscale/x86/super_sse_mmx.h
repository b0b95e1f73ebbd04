// The MMX steps of the SSE build of the area-average downscale (super_sse_mmx.cpp, built without
// SSE2): column sums and whole-box sums that stay below 2^31, in 32-bit lanes. Each leaves the
// MMX state empty.
#pragma once

#include <cstddef>
#include <cstdint>

// cells[i] = the sum of element i of `rows` rows `srcStep` bytes apart, for i < n; every sum
// below 2^31.
void primSuperColSumsSmall8u_Mmx(const uint8_t* src, int32_t srcStep, size_t n, int32_t rows,
                                 uint32_t* cells);
void primSuperColSumsSmall16u_Mmx(const uint16_t* src, int32_t srcStep, size_t n, int32_t rows,
                                  uint32_t* cells);

// Sums of `boxes` whole boxes of kx pixels from pixel `first` on (pixels `stride` cells apart),
// C channels per box at sums + C k; a box sum below 2^31. The four-lane forms (C3, C4) read the
// cell after a pixel's last channel and store four values per box, the fourth of C3 is
// overwritten by the next box or lies past the row.
void primSuperBoxSumsC1_Mmx(const uint32_t* cells, int32_t first, int32_t boxes, int32_t kx,
                            int32_t* sums);
void primSuperBoxSumsC3_Mmx(const uint32_t* cells, int32_t first, int32_t boxes, int32_t kx,
                            int32_t stride, int32_t* sums);
void primSuperBoxSumsC4_Mmx(const uint32_t* cells, int32_t first, int32_t boxes, int32_t kx,
                            int32_t* sums);

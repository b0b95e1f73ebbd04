// The MMX bodies of the SSE build of the resize family (resize_sse_mmx.cpp, built without SSE2):
// the 8-bit and 16-bit linear kernels on 64-bit registers and the integer stores of the four-wide
// cubic vertical values. Each does the first part of a row with the scalar form's results, returns
// how many values or pixels it wrote, and leaves the MMX state empty; arguments as the row
// kernels'.
#pragma once

#include <cstdint>

int32_t primResizeLinearRowH8uPart_Mmx(const uint8_t* src, int32_t width, const int32_t* colOffsets,
                                       const uint16_t* colWeights, int16_t* out);
int32_t primResizeLinearRowH8uC3Part_Mmx(const uint8_t* src, int32_t width, int32_t pixelStride,
                                         const int32_t* colOffsets, const uint16_t* colWeights,
                                         int16_t* out);
int32_t primResizeLinearRowH8uC4Part_Mmx(const uint8_t* src, int32_t width,
                                         const int32_t* colOffsets, const uint16_t* colWeights,
                                         int16_t* out);
int32_t primResizeLinearRowV8uPart_Mmx(uint8_t* dst, int32_t count, uint16_t weight,
                                       const int16_t* upper, const int16_t* lower);
int32_t primResizeLinearRowV8uAC4Part_Mmx(uint8_t* dst, int32_t count, uint16_t weight,
                                          const int16_t* upper, const int16_t* lower);

int32_t primResizeLinearRowH16uPart_Mmx(const uint16_t* src, int32_t width,
                                        const int32_t* colOffsets, const uint16_t* colWeights,
                                        uint16_t* out);
int32_t primResizeLinearRowH16uC3Part_Mmx(const uint16_t* src, int32_t width, int32_t pixelStride,
                                          const int32_t* colOffsets, const uint16_t* colWeights,
                                          uint16_t* out);
int32_t primResizeLinearRowH16uC4Part_Mmx(const uint16_t* src, int32_t width,
                                          const int32_t* colOffsets, const uint16_t* colWeights,
                                          uint16_t* out);
int32_t primResizeLinearRowV16uPart_Mmx(uint16_t* dst, int32_t count, uint16_t weight,
                                        const uint16_t* upper, const uint16_t* lower);
int32_t primResizeLinearRowV16uAC4Part_Mmx(uint16_t* dst, int32_t count, uint16_t weight,
                                           const uint16_t* upper, const uint16_t* lower);

// Cubic vertical values four at a time (the first count & ~3 of a flat row, or of the 3 count
// values of an AC4 row), rounded by the current mode and saturated.
int32_t primResizeCubicRowV8uPart_Mmx(uint8_t* dst, int32_t count, float t, const float* row1,
                                      const float* row2, const float* row3, const float* row4);
int32_t primResizeCubicRowV16uPart_Mmx(uint16_t* dst, int32_t count, float t, const float* row1,
                                       const float* row2, const float* row3, const float* row4);
int32_t primResizeCubicRowV8uAC4Part_Mmx(uint8_t* dst, int32_t count, float t, const float* row1,
                                         const float* row2, const float* row3, const float* row4);
int32_t primResizeCubicRowV16uAC4Part_Mmx(uint16_t* dst, int32_t count, float t, const float* row1,
                                          const float* row2, const float* row3, const float* row4);

// One picture as three 8-bit planes, shared by the encoder and the picture helpers.
#pragma once

#include <cstdint>

// A YUV picture handed over by pointer: the caller owns the planes, and a receiver copies
// what it keeps during the call. Chroma format 1 is 4:2:0 (chroma planes (width/2) x
// (height/2)), 3 is 4:4:4 (chroma planes width x height). Rows are tightly packed. The picture
// helpers treat the chroma format as an opaque word that a resize carries over.
struct VideoFrameDesc {
    int32_t width = 0;
    int32_t height = 0;
    int32_t chromaFormat = 0;
    uint8_t* y = nullptr;
    uint8_t* u = nullptr;
    uint8_t* v = nullptr;
};

// Two-dimensional FFT, SSE3 build: rows and columns by the SSE3 1-D members.
#include "fft/fft2d_body.h"

namespace {
constexpr OneDimBuild kOneDimSse3{PRIM_LEVEL_SSE3, primFftInit32fc_Sse3, primFftInv32fc_Sse3,
                                  primFftGetBufSize32fc_Sse2};
} // namespace

ZOLVANE_FFT2D_DEFINE(_Sse3, kOneDimSse3)

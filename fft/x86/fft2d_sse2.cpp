// Two-dimensional FFT, SSE2 build: rows and columns by the SSE2 1-D members.
#include "fft/fft2d_body.h"

namespace {
constexpr OneDimBuild kOneDimSse2{PRIM_LEVEL_SSE2, primFftInit32fc_Sse2, primFftInv32fc_Sse2,
                                  primFftGetBufSize32fc_Sse2};
} // namespace

ZOLVANE_FFT2D_DEFINE(_Sse2, kOneDimSse2)

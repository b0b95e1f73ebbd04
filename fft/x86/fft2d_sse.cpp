// Two-dimensional FFT, SSE build: rows and columns by the SSE 1-D members.
#include "fft/fft2d_body.h"

namespace {
constexpr OneDimBuild kOneDimSse{PRIM_LEVEL_SSE, primFftInit32fc_Sse, primFftInv32fc_Sse,
                                 primFftGetBufSize32fc_Generic};
} // namespace

ZOLVANE_FFT2D_DEFINE(_Sse, kOneDimSse)

// Split-double FFT, SSE3 build: the SSE2 arithmetic in its own unit.
#include "fft/fft_split64f_body.h"
#include "fft/x86/fft_split64f_simd.h"

ZOLVANE_FFT_SPLIT64F_DEFINE(_Sse3, PRIM_LEVEL_SSE3, SplitSimdPasses)

ZOLVANE_FFT_SPLIT64F_PAIR_DEFINE(_Sse3)

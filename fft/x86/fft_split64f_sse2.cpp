// Split-double FFT, SSE2 build: pair-split working copies, 8192-point passes.
#include "fft/fft_split64f_body.h"
#include "fft/x86/fft_split64f_simd.h"

ZOLVANE_FFT_SPLIT64F_DEFINE(_Sse2, PRIM_LEVEL_SSE2, SplitSimdPasses)

ZOLVANE_FFT_SPLIT64F_PAIR_DEFINE(_Sse2)

// Single-precision FFT, generic build: the rule the other builds are held to.
#include "fft/fft_c32f_body.h"

ZOLVANE_FFT_C32F_DEFINE(_Generic, PRIM_LEVEL_GENERIC, C32NoSimdPasses)

void primFftRadix4Pass32fc_Generic(float* data, int32_t n, const float* triples) {
    genericPass(data, n, triples);
}
void primFftRadix2Combine32fc_Generic(float* data, int32_t n, int32_t len, const float* quarter,
                                      int32_t) {
    combine<double>(data, n, len, quarter);
}
PrimStatus primFftGetBufSize32fc_Generic(const PrimFftSpec* spec, int32_t* size) {
    return getBufSize32fc(spec, size);
}

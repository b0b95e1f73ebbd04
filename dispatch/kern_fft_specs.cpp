// Teardown of the audio model's FFT specs.
#include "dispatch/kern_fft_specs.h"

// Teardown of two FFT specs gated by one flag, so a repeated call returns early instead of freeing
// them twice.
uint8_t kernFftSpecsHeld = 0;
PrimFft2dSpec* kernFft2dSpec = nullptr;
PrimFftSpecSplit64f* kernFftSplitSpec = nullptr;

void kernFreeFftSpecs() {
    if (kernFftSpecsHeld == 0) {
        return;
    }
    primFft2dFree32fc(kernFft2dSpec);
    primFftFreeSplit64f(kernFftSplitSpec);
    kernFftSpecsHeld = 0;
    kernFft2dSpec = nullptr;
}

// Teardown of the FFT specs that the audio model's kernels may hold.
#pragma once

#include <cstdint>

#include "fft/fft_spec.h"

// Process-wide slots of the two specs and the flag that says they exist.
// Nothing creates the specs or sets the flag; the slots are public for tests.
extern uint8_t kernFftSpecsHeld;
extern PrimFft2dSpec* kernFft2dSpec;
extern PrimFftSpecSplit64f* kernFftSplitSpec;

// When the flag is set: frees the 2-D spec (primFft2dFree32fc), then the
// split-double spec (primFftFreeSplit64f), then clears the flag and the 2-D
// spec slot. Statuses are ignored. Without the flag it does nothing.
void kernFreeFftSpecs();

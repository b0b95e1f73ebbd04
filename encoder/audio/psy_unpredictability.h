// The unpredictability step of psychoacoustic model 2 behind its kernel stub: how far each
// spectral line's magnitude and phase stray from the linear prediction out of the channel's
// two previous blocks (0 predicted exactly, up to 1).
#pragma once

#include <cstdint>

#include "kernels/kern_dispatch.h"

namespace tarvik {
struct PsyModel2State;
}

// (state, channel, phase of lines 0..512, unpredictability out for lines 0..512): toggles the
// history slots, then per line predicts r' = 2 r_old - r_oldest and phi' = 2 phi_old -
// phi_oldest, stores sqrt(energy[k]) and phase[k] in the new slot and gives
// c[k] = |r e^(j phase) - r' e^(j phi')| / (r + |r'|), 0 when r + |r'| = 0.
using KernPsyUnpredictabilityFn = void(tarvik::PsyModel2State* state, int32_t channel,
                                       const double* phase, double* unpredictability);
KernPsyUnpredictabilityFn kernPsyUnpredictability, kernPsyUnpredictability_Generic;
extern const KernDispatchTable<KernPsyUnpredictabilityFn> kernPsyUnpredictabilityTable;

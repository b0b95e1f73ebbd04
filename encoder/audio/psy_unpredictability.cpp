// The unpredictability step of the psychoacoustic model and its stub; every level runs the one
// build.
#include "encoder/audio/psy_unpredictability.h"

#include <cmath>

#include "encoder/audio/psy_model2.h"

void kernPsyUnpredictability_Generic(tarvik::PsyModel2State* state, int32_t channel,
                                     const double* phase, double* unpredictability) {
    tarvik::PsyModel2State& s = *state;
    // Each block of either channel toggles the slots, so each channel alternates its two slots
    // and the oldest always names the one about to be overwritten.
    s.slotNew = 1 - s.slotNew;
    s.slotOldest = s.slotNew;
    s.slotOld = 1 - s.slotOld;
    double* rNew = s.magnitudeHistory[channel][s.slotNew];
    double* phiNew = s.phaseHistory[channel][s.slotNew];
    const double* rOld = s.magnitudeHistory[channel][s.slotOld];
    const double* phiOld = s.phaseHistory[channel][s.slotOld];
    for (int32_t k = 0; k < tarvik::kPsyLines; ++k) {
        // The oldest slot is the new one: read it before storing this block.
        const double rPred = 2.0 * rOld[k] - rNew[k];
        const double phiPred = 2.0 * phiOld[k] - phiNew[k];
        const double r = std::sqrt(s.energy[k]);
        rNew[k] = r;
        phiNew[k] = phase[k];
        const double dx = r * std::cos(phase[k]) - rPred * std::cos(phiPred);
        const double dy = r * std::sin(phase[k]) - rPred * std::sin(phiPred);
        const double sum = r + std::fabs(rPred);
        unpredictability[k] = sum == 0.0 ? 0.0 : std::sqrt(dx * dx + dy * dy) / sum;
    }
}

const KernDispatchTable<KernPsyUnpredictabilityFn> kernPsyUnpredictabilityTable = {
    {kernPsyUnpredictability_Generic, kernPsyUnpredictability_Generic,
     kernPsyUnpredictability_Generic, kernPsyUnpredictability_Generic,
     kernPsyUnpredictability_Generic, nullptr, nullptr, nullptr}};

void kernPsyUnpredictability(tarvik::PsyModel2State* state, int32_t channel, const double* phase,
                             double* unpredictability) {
    kernPick(kernPsyUnpredictabilityTable)(state, channel, phase, unpredictability);
}

// The threshold in quiet per spectral line for the three sample rates, as an energy in the
// units of the model's spectrum.
//
// The levels are those of the standard's threshold tables: Terhardt's approximation
//   3.64 f^-0.8 - 6.5 exp(-0.6 (f - 3.3)^2) + 0.001 f^4 dB (f in kHz),
// printed to 0.01 dB, on their frequency grid (every line up to index 48, every second to 96,
// every fourth to 192, every eighth above). Line k takes the level of the first grid index at
// or above k + 1, so the tables are piecewise constant. A level L dB becomes the energy
// 10^((L + kOffsetDb) / 10), where the offset maps 96 dB, the loudest level the tables hold,
// to the cap: from the band edge up every line holds the cap.
#include <cmath>
#include <mutex>

#include "encoder/audio/psy_model2.h"

namespace tarvik {
namespace {

const double kOffsetDb = 10.0 * std::log10(kPsyThresholdCap) - 96.0; // about 41.837375
constexpr double kLoudestDb = 96.0;

struct RateTable {
    int32_t rate;
    int32_t capLine;      // first line holding the cap
    double firstLines[3]; // lines 0..2 as the reference tables give them
};
constexpr RateTable kRates[3] = {
    {32000, 480, {10156347392.0, 33708348.0, 3987838.75}},
    {44100, 464, {488357088.0, 5898447.0, 1131716.5}},
    {48000, 428, {247592464.0, 3987838.75, 852584.69}},
};

int32_t gridIndexAtOrAbove(int32_t index) {
    const int32_t step = index <= 48 ? 1 : index <= 96 ? 2 : index <= 192 ? 4 : 8;
    return (index + step - 1) / step * step;
}

double quietDb(double hz) {
    const double f = hz / 1000.0;
    const double db = 3.64 * std::pow(f, -0.8) - 6.5 * std::exp(-0.6 * (f - 3.3) * (f - 3.3)) +
                      0.001 * f * f * f * f;
    return std::min(std::round(db * 100.0) / 100.0, kLoudestDb);
}

void build(const RateTable& r, double* out) {
    for (int32_t k = 0; k < kPsyLines; ++k) {
        if (k >= r.capLine) {
            out[k] = kPsyThresholdCap;
            continue;
        }
        const double hz = gridIndexAtOrAbove(k + 1) * (r.rate / 1024.0);
        out[k] = static_cast<float>(std::pow(10.0, (quietDb(hz) + kOffsetDb) / 10.0));
    }
    for (int32_t k = 0; k < 3; ++k) {
        out[k] = r.firstLines[k];
    }
}

double tables[3][kPsyLines];
std::once_flag built;

} // namespace

const double* PsyAbsoluteThreshold(int32_t sampleRate) {
    std::call_once(built, [] {
        for (int i = 0; i < 3; ++i) {
            build(kRates[i], tables[i]);
        }
    });
    const int i = sampleRate == 32000 ? 0 : sampleRate == 48000 ? 2 : 1;
    return tables[i];
}

} // namespace tarvik

// Audio model spectrum: both transform builds against a naive DFT in long double, the edge
// cases where the builds differ on purpose, the stubs' routing, and the harness slots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kernels/psy_fft.h"
#include "tests/kernels/harness.h"

namespace {

constexpr int N = kPsyFftSize;
constexpr int kHalf = kPsyFftHalf;

struct Spectrum {
    std::vector<double> energy = std::vector<double>(N);
    std::vector<double> phase = std::vector<double>(N);
};

// |X[k]|^2 (lines 1..511 raised to the floor) and arg X[k], k = 0..512, of the DFT.
struct Reference {
    std::vector<long double> energy = std::vector<long double>(kHalf + 1);
    std::vector<long double> phase = std::vector<long double>(kHalf + 1);
    std::vector<long double> hartley = std::vector<long double>(N);
    long double peak = 0;
};

Reference naiveDft(const std::vector<double>& x) {
    static const std::vector<long double> cosTable = [] {
        std::vector<long double> t(N);
        for (int i = 0; i < N; ++i) {
            t[i] = std::cos(2.0L * 3.14159265358979323846264338327950288L * i / N);
        }
        return t;
    }();
    Reference r;
    for (int k = 0; k <= kHalf; ++k) {
        long double re = 0, im = 0;
        for (int n = 0; n < N; ++n) {
            const int a = (n * k) % N;
            re += x[n] * cosTable[a];
            im -= x[n] * cosTable[(a + 3 * N / 4) % N]; // sin(a) = cos(a - pi/2)
        }
        long double e = re * re + im * im;
        if (k != 0 && k != kHalf && e < kPsyEnergyFloor) {
            e = kPsyEnergyFloor;
        }
        r.energy[k] = e;
        r.phase[k] = std::atan2(im, re);
        r.hartley[k] = re - im;
        r.hartley[(N - k) % N] = re + im;
        r.peak = std::max(r.peak, e);
    }
    return r;
}

std::vector<double> hannNoise(harness::Rng& rng, double amplitude) {
    std::vector<double> x(N);
    for (int i = 0; i < N; ++i) {
        const double w = 0.5 * (1.0 - std::cos(0.006135923151542565 * (i - 0.5)));
        x[i] = std::round((rng.unit() * 2.0 - 1.0) * amplitude) * w;
    }
    return x;
}

std::vector<double> tone(int bin, double amplitude, double phase) {
    std::vector<double> x(N);
    for (int i = 0; i < N; ++i) {
        x[i] = amplitude * std::cos(2.0 * M_PI * bin * i / N + phase);
    }
    return x;
}

std::vector<double> constant(double v) {
    return std::vector<double>(N, v);
}

std::vector<double> alternating(double v) {
    std::vector<double> x(N);
    for (int i = 0; i < N; ++i) {
        x[i] = (i & 1) ? -v : v;
    }
    return x;
}

// The single-precision transform's rotation twiddles come from repeated rotation by the
// single-precision stage values, whose magnitude is not exactly 1: after 127 steps the
// twiddles of the last pass are off by up to 2e-6, which lines far below the spectrum's mean
// see as a relative energy error of a few 1e-5.
constexpr double kSingleTolerance = 2e-4;
// Rounding of the single-precision transform relative to the amplitude of the peak line.
constexpr double kSingleNoise = 4e-6;
// The same for the 64-bit transform.
constexpr double kDoubleNoise = 1e-14;

struct Build {
    const char* name;
    KernPsyFftFn* fn;
    double energyTolerance; // relative to max(energy, 1e-9 peak)
    double noise;           // rounding relative to the peak line's amplitude
};
const Build kBuilds[] = {{"generic", kernPsyFft_Generic, 1e-12, kDoubleNoise},
                         {"sse2", kernPsyFft_Sse2, kSingleTolerance, kSingleNoise}};

// Energies relative to max(energy, 1e-9 peak), plus the rounding noise of the peak line; phases
// modulo 2 pi where the energy is at least 1000 times the floor, to the angle the energy tolerance
// allows there.
void expectMatchesDft(const Build& b, const std::vector<double>& x, const std::string& what) {
    SCOPED_TRACE(std::string(b.name) + " " + what);
    const Reference ref = naiveDft(x);
    std::vector<double> block = x;
    Spectrum s;
    b.fn(block.data(), s.energy.data(), s.phase.data());
    int failures = 0;
    for (int k = 0; k <= kHalf && failures < 5; ++k) {
        const long double scale = b.energyTolerance * std::max(ref.energy[k], 1e-9L * ref.peak) +
                                  b.noise * std::sqrt(ref.energy[k] * ref.peak) +
                                  b.noise * b.noise * ref.peak;
        const long double err = std::fabs(s.energy[k] - ref.energy[k]) / scale;
        if (err > 1) {
            ADD_FAILURE() << "energy line " << k << ": " << s.energy[k] << " against "
                          << double(ref.energy[k]) << " (relative " << double(err) << ")";
            ++failures;
        }
        if (ref.energy[k] >= 1000 * kPsyEnergyFloor && k != 0 && k != kHalf) {
            const long double tol = 4 * scale / ref.energy[k] + 1e-9;
            const long double d = std::remainder(s.phase[k] - ref.phase[k], 2 * M_PIl);
            if (std::fabs(d) > tol) {
                ADD_FAILURE() << "phase line " << k << ": " << s.phase[k] << " against "
                              << double(ref.phase[k]);
                ++failures;
            }
        }
    }
    for (int k = 1; k < kHalf; ++k) {
        ASSERT_EQ(s.energy[N - k], s.energy[k]) << "mirror line " << k;
        ASSERT_EQ(s.phase[N - k], -s.phase[k]) << "mirror line " << k;
    }
    if (b.fn == kernPsyFft_Sse2) {
        EXPECT_EQ(block, x) << "the block is left unchanged";
    } else {
        for (int k = 0; k < N; ++k) {
            const long double scale = std::sqrt(ref.peak) + 1;
            ASSERT_LE(std::fabs(block[k] - ref.hartley[k]) / scale, 1e-12) << "H line " << k;
        }
    }
}

TEST(PsyFft, BothBuildsMatchTheDft) {
    harness::Rng rng(harness::slotSeed(harness::runSeed(), "PsyFftDft"));
    std::vector<std::pair<std::string, std::vector<double>>> blocks = {
        {"zero", constant(0.0)},
        {"dc", constant(-12345.0)},
        {"alternating", alternating(32767.0)},
        {"tone 1", tone(1, 20000.0, 0.3)},
        {"tone 37", tone(37, 30000.0, -1.1)},
        {"tone 300", tone(300, 100.0, 2.0)},
        {"tone 511", tone(511, 32767.0, 0.7)},
        {"quiet noise", hannNoise(rng, 3.0)},
        {"full noise", hannNoise(rng, 32767.0)},
    };
    for (int i = 0; i < 6; ++i) {
        blocks.push_back({"noise " + std::to_string(i), hannNoise(rng, 32767.0 * rng.unit())});
    }
    for (const Build& b : kBuilds) {
        for (const auto& [name, x] : blocks) {
            expectMatchesDft(b, x, name);
        }
    }
}

TEST(PsyFft, ZeroAndConstantBlocksGiveTheFloorAndNoPhase) {
    for (const Build& b : kBuilds) {
        const double floor = b.fn == kernPsyFft_Sse2 ? double(kPsyEnergyFloorF) : kPsyEnergyFloor;
        for (double v : {0.0, 1.0, -1000.0, 32767.0}) {
            SCOPED_TRACE(std::string(b.name) + " v " + std::to_string(v));
            std::vector<double> block = constant(v);
            Spectrum s;
            b.fn(block.data(), s.energy.data(), s.phase.data());
            const double h0 = 1024.0 * v;
            EXPECT_EQ(s.energy[0],
                      b.fn == kernPsyFft_Sse2 ? double(float(h0) * float(h0)) : h0 * h0);
            EXPECT_EQ(s.energy[kHalf], 0.0);
            for (int k = 1; k < N; ++k) {
                if (k != kHalf) {
                    ASSERT_EQ(s.energy[k], floor) << "line " << k;
                }
            }
            for (int k = 0; k < N; ++k) {
                ASSERT_EQ(s.phase[k], 0.0) << "line " << k;
            }
        }
    }
}

// H[512] = sum of x[n] (-1)^n: negative for -(-1)^n, where only the generic build says pi.
TEST(PsyFft, PhaseOfTheLastLineDependsOnTheBuild) {
    for (double v : {500.0, -500.0}) {
        for (const Build& b : kBuilds) {
            std::vector<double> block = alternating(v);
            Spectrum s;
            b.fn(block.data(), s.energy.data(), s.phase.data());
            const double want = b.fn == kernPsyFft_Sse2 || v > 0 ? 0.0 : M_PI;
            EXPECT_EQ(s.phase[kHalf], want) << b.name << " v " << v;
            EXPECT_EQ(s.energy[kHalf], 1024.0 * 1024.0 * v * v) << b.name;
        }
    }
}

// Values a, b near sqrt(0.002) whose energy 0.5 (a^2 + b^2) hits the floor exactly.
template <typename T> bool findExactFloor(T floor, T& a, T& b) {
    T x = std::sqrt(floor);
    for (int i = 0; i < 2000; ++i, x = std::nextafter(x, T(1))) {
        T y = std::sqrt(T(2) * floor - x * x);
        for (int j = 0; j < 8; ++j, y = std::nextafter(y, T(0))) {
            if ((x * x + y * y) * T(0.5) == floor) {
                a = x;
                b = y;
                return true;
            }
        }
    }
    return false;
}

TEST(PsyFft, EnergyExactlyAtTheFloor) {
    const int k = 100;
    {
        double a = 0, b = 0;
        ASSERT_TRUE(findExactFloor(kPsyEnergyFloor, a, b));
        std::vector<double> h(N, 0.0);
        h[k] = a;
        h[N - k] = b;
        Spectrum s;
        kernPsySpectrumOfHartley(h.data(), s.energy.data(), s.phase.data());
        EXPECT_EQ(s.energy[k], kPsyEnergyFloor);
        EXPECT_EQ(s.phase[k], std::atan2(-a, b) + kPsyQuarterPiGeneric) << "kept with a phase";
        h[k] = a * 0.999;
        kernPsySpectrumOfHartley(h.data(), s.energy.data(), s.phase.data());
        EXPECT_EQ(s.energy[k], kPsyEnergyFloor);
        EXPECT_EQ(s.phase[k], 0.0) << "below the floor";
    }
    {
        float a = 0, b = 0;
        ASSERT_TRUE(findExactFloor(kPsyEnergyFloorF, a, b));
        KernPsyScratch* scratch = kernPsyScratch();
        std::fill(std::begin(scratch->t), std::end(scratch->t), 0.0f);
        scratch->t[k] = a;
        scratch->t[N - k] = b;
        Spectrum s;
        kernPsySpectrum_Sse2(s.energy.data(), s.phase.data());
        EXPECT_EQ(s.energy[k], double(kPsyEnergyFloorF));
        EXPECT_EQ(s.phase[k], 0.0) << "no phase at the floor";
        scratch->t[k] = 2 * a;
        kernPsySpectrum_Sse2(s.energy.data(), s.phase.data());
        EXPECT_GT(s.energy[k], double(kPsyEnergyFloorF));
        EXPECT_NEAR(s.phase[k], std::atan2(-2.0 * a, double(b)) + M_PI / 4, 1e-6);
    }
}

// At level 1 the stub gives the SSE2 build's result and keeps the block; at level 3 the
// generic build's, with H in the block.
TEST(PsyFft, StubsRouteByLevel) {
    harness::Rng rng(7);
    const std::vector<double> x = hannNoise(rng, 20000.0);
    const std::pair<KernCpuLevel, KernPsyFftFn*> routes[] = {{KERN_LEVEL_SSE2, kernPsyFft_Sse2},
                                                             {KERN_LEVEL_MMX, kernPsyFft_Generic}};
    for (const auto& [level, build] : routes) {
        std::vector<double> want = x, got = x;
        Spectrum ws, gs;
        build(want.data(), ws.energy.data(), ws.phase.data());
        {
            KernLevelGuard guard(level);
            kernPsyFft(got.data(), gs.energy.data(), gs.phase.data());
        }
        EXPECT_EQ(got, want) << "level " << level;
        EXPECT_EQ(gs.energy, ws.energy) << "level " << level;
        EXPECT_EQ(gs.phase, ws.phase) << "level " << level;
        EXPECT_EQ(got == x, level == KERN_LEVEL_SSE2) << "level " << level;
    }
}

// ---- Harness slots ----

void fillBlock(harness::Check<KernPsyFftFn>& c, harness::Pattern p, double* x) {
    harness::fill(c.rng(), x, N, -32768.0, 32767.0, p);
    for (int i = 0; i < N; ++i) {
        x[i] *= 0.5 * (1.0 - std::cos(0.006135923151542565 * (i - 0.5)));
    }
}

// The SSE2 build against the generic one: single-precision energies within the relative
// tolerance plus the rounding noise of the peak, phases to the matching angle where the energy
// is well above the floor, phase[512] = 0, and the block left as it was.
void checkPsyFft(harness::Check<KernPsyFftFn>& c) {
    for (harness::Pattern p : harness::kPatterns) {
        for (int rep = 0; rep < 3; ++rep) {
            const std::string size = std::string("1024_") + harness::patternName(p);
            harness::Guarded<double> x(N), refBlock(N), block(N);
            fillBlock(c, p, x.data());
            refBlock.copyFrom(x);
            block.copyFrom(x);
            harness::Guarded<double> re(N), rp(N), be(N), bp(N);
            c.ref()(refBlock.data(), re.data(), rp.data());
            c.build()(block.data(), be.data(), bp.data());
            c.expectSame(size, x, block);
            c.expect(be.guardsIntact() && bp.guardsIntact(), size, "guard band overwritten");
            double peak = 0;
            for (int k = 0; k <= kHalf; ++k) {
                peak = std::max(peak, re[k]);
            }
            for (int k = 0; k < N; ++k) {
                // Single-precision rounding of H is relative to the peak line, so lines far
                // below it carry an error of their own beside the relative one.
                const double allowed = kSingleTolerance * re[k] +
                                       kSingleNoise * std::sqrt(re[k] * peak) +
                                       kSingleNoise * kSingleNoise * peak;
                const double err = std::fabs(be[k] - re[k]);
                c.expect(err <= allowed, size, "energy line " + std::to_string(k));
                if (k != 0 && k != kHalf && re[k] >= 1000 * kPsyEnergyFloor) {
                    const double d = std::remainder(bp[k] - rp[k], 2 * M_PI);
                    c.expect(std::fabs(d) <= 4 * allowed / re[k] + 1e-6, size,
                             "phase line " + std::to_string(k));
                }
            }
            c.expect(bp[kHalf] == 0.0, size, "phase line 512");
        }
    }
}

// Scalar single-precision model of the energy step.
void energyModel(const float* t, float* e) {
    for (int k = 1; k < kHalf; ++k) {
        const float v = (t[k] * t[k] + t[N - k] * t[N - k]) * 0.5f;
        e[k] = v > kPsyEnergyFloorF ? v : kPsyEnergyFloorF;
    }
    e[0] = t[0] * t[0];
    e[kHalf] = t[kHalf] * t[kHalf];
}

void checkEnergy(harness::Check<KernPsyEnergyFn>& c) {
    const std::pair<float, float> ranges[] = {{-0.05f, 0.05f}, {-3e6f, 3e6f}, {-1e19f, 1e19f}};
    for (const auto& [lo, hi] : ranges) {
        for (harness::Pattern p : harness::kPatterns) {
            const std::string size = std::string("513_") + harness::patternName(p);
            harness::Guarded<float> t(N), want(kHalf + 1), got(kHalf + 1);
            harness::fill(c.rng(), t.data(), N, lo, hi, p);
            c.ref()(t.data(), want.data());
            c.build()(t.data(), got.data());
            c.expectSame(size, want, got);
        }
    }
}

// The SSE2 spectrum against the generic one on the same buffer T: energies to single
// precision, the floors, and phase[512] = 0.
void checkSpectrum(harness::Check<KernPsySpectrumFn>& c) {
    KernPsyScratch* scratch = kernPsyScratch();
    for (harness::Pattern p : harness::kPatterns) {
        const std::string size = std::string("1024_") + harness::patternName(p);
        harness::fill(c.rng(), scratch->t, N, -2e5f, 2e5f, p);
        for (int k = 0; k < N; k += 7) {
            scratch->t[k] *= 1e-6f; // lines around the floor
        }
        harness::Guarded<double> re(N), rp(N), be(N), bp(N);
        c.ref()(re.data(), rp.data());
        c.build()(be.data(), bp.data());
        for (int k = 0; k < N; ++k) {
            const bool floorLine = be[k] == double(kPsyEnergyFloorF);
            if (floorLine) {
                c.expect(re[k] <= double(kPsyEnergyFloorF) * 1.000001, size,
                         "floor line " + std::to_string(k));
                c.expect(bp[k] == 0.0, size, "phase at floor " + std::to_string(k));
                continue;
            }
            c.expect(std::fabs(be[k] - re[k]) <= 1e-6 * re[k], size,
                     "energy line " + std::to_string(k));
            if (k != kHalf && k != 0) {
                const double d = std::remainder(bp[k] - rp[k], 2 * M_PI);
                c.expect(std::fabs(d) <= 1e-5, size, "phase line " + std::to_string(k));
            }
        }
        c.expect(bp[kHalf] == 0.0, size, "phase line 512");
    }
}

// The SSE2 transform against its one-line-at-a-time model, bit for bit: windowed blocks of the
// whole PCM range and raw blocks far beyond it (large partial sums, cancellations).
using KernFft1024Fn = void(float* t, const double* block);
void checkFft1024(harness::Check<KernFft1024Fn>& c) {
    const std::pair<double, double> ranges[] = {{-32768.0, 32767.0}, {-1.0, 1.0}, {-1e30, 1e30}};
    for (const auto& [lo, hi] : ranges) {
        for (harness::Pattern p : harness::kPatterns) {
            const std::string size = std::string("1024_") + harness::patternName(p);
            harness::Guarded<double> x(N);
            harness::fill(c.rng(), x.data(), N, lo, hi, p);
            if (c.rng().coin()) {
                for (int i = 0; i < N; ++i) {
                    x[i] *= 0.5 * (1.0 - std::cos(0.006135923151542565 * (i - 0.5)));
                }
            }
            harness::Guarded<float> want(N, 16), got(N, 16);
            c.ref()(want.data(), x.data());
            c.build()(got.data(), x.data());
            c.expectSame(size, want, got);
        }
    }
}

harness::Slot<KernFft1024Fn> fft1024Slot("kernFft1024", kernFft1024_Generic,
                                         {{"sse2", harness::Isa::Sse2, -1, kernFft1024}},
                                         checkFft1024);

harness::KernSlot<KernPsyFftFn> psyFftSlot("kernPsyFft", kernPsyFftTable, kernPsyFft_Generic,
                                           checkPsyFft);
harness::KernSlot<KernPsySpectrumFn> psySpectrumSlot("kernPsySpectrum", kernPsySpectrumTable,
                                                     kernPsySpectrum_Generic, checkSpectrum);
harness::Slot<KernPsyEnergyFn> psyEnergySlot("kernPsyEnergy", energyModel,
                                             {{"sse", harness::Isa::Sse, -1, kernPsyEnergy_Sse}},
                                             checkEnergy);

TEST(PsyFft, PlanHoldsTheRotationTwiddles) {
    const KernFft1024Plan* plan = kernFft1024Plan();
    ASSERT_EQ(plan, kernFft1024Plan()) << "built once";
    EXPECT_EQ(reinterpret_cast<uintptr_t>(plan) % 16, 0u);
    for (int i = 0; i < kKernFft1024Passes; ++i) {
        const KernFft1024Pass& p = plan->pass[i];
        EXPECT_EQ(p.groupSize, 16 << (2 * i));
        EXPECT_EQ(p.groups, N / (4 * p.groupSize));
        EXPECT_EQ(p.twiddleSets, p.groupSize / 2);
        for (int j = 0; j < p.twiddleSets; ++j) {
            const double t = j * M_PI / (2 * p.groupSize);
            const double want[6] = {std::cos(t),     std::cos(2 * t), std::sin(t),
                                    std::sin(2 * t), std::cos(3 * t), std::sin(3 * t)};
            for (int v = 0; v < 6; ++v) {
                ASSERT_NEAR(p.sets[j][v], want[v], 5e-6) << "pass " << i << " set " << j;
                ASSERT_EQ(p.packed[j / 4][v][j % 4], p.sets[j][v]);
            }
        }
    }
}

} // namespace

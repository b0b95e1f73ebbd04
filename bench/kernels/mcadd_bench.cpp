// Nanoseconds per call of the motion-compensation-with-residual entries at each library level,
// for the full-pel pair, a half-pel pair and the diagonal pair, and of each level's
// single-reference kernels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "kernels/families/mcadd.h"

namespace {

// References in a 720-sample-wide plane; the residual block and destination are 16-byte
// aligned, so the 16x16 entry takes its aligned variants where the references allow.
constexpr int kStep = 720;
// The second reference starts at row 24; sixteen rows and one more for vertical interpolation end
// at row 40, inside the 48.
constexpr int kRows = 48;

// Residual and destination are sized for 16x16; the 8x8 runs use only the first 64 entries of
// each, packed without gaps.
struct Blocks {
    std::vector<uint8_t> plane;
    alignas(16) int16_t residual[16 * 16];
    alignas(16) uint8_t dst[16 * 16];
    Blocks() : plane(std::size_t(kStep) * kRows) {
        std::mt19937 rng(1);
        for (uint8_t& p : plane) {
            p = uint8_t(rng());
        }
        for (int16_t& r : residual) {
            // The cast to int comes before the subtraction to keep it signed: 0 gives -256 and 511
            // gives 255.
            r = int16_t(int(rng() % 512) - 256);
        }
    }
};

// Times the 8x8 and 16x16 entries alike, since they share a signature. The block side n sets the
// steps: residual rows are 2 * n bytes apart (16 or 32), destination rows n (8 or 16).
void mcAdd(benchmark::State& state, PrimMcAddBidir8x8Fn* build, int n) {
    Blocks b;
    const int32_t mode = int32_t(state.range(0));
    const int offset = int(state.range(1));
    // Rows 8 and 24 start at 5760 and 17280, both multiples of 16, so the offset argument alone
    // decides how the references are aligned relative to the plane's start.
    const uint8_t* ref1 = b.plane.data() + kStep * 8 + offset;
    const uint8_t* ref2 = b.plane.data() + kStep * 24 + offset;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            build(ref1, kStep, mode, ref2, kStep, mode, b.residual, 2 * n, b.dst, n, 0));
        benchmark::ClobberMemory();
    }
}

// Three modes at two offsets make six rows per build; offset 1 shows the cost of references off
// the 16-byte grid.
void pairs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"mode", "offset"});
    for (int m : {PRIM_HP_FULL, PRIM_HP_HORZ, PRIM_HP_BOTH}) {
        for (int offset : {0, 1}) {
            b->Args({m, offset});
        }
    }
}

BENCHMARK_CAPTURE(mcAdd, McAddBidir8x8_Generic, primMcAddBidir8x8_Generic, 8)->Apply(pairs);
BENCHMARK_CAPTURE(mcAdd, McAddBidir8x8_Sse, primMcAddBidir8x8_Sse, 8)->Apply(pairs);
BENCHMARK_CAPTURE(mcAdd, McAddBidir8x8_Sse2, primMcAddBidir8x8_Sse2, 8)->Apply(pairs);
BENCHMARK_CAPTURE(mcAdd, McAddBidir8x8_Sse3, primMcAddBidir8x8_Sse3, 8)->Apply(pairs);
BENCHMARK_CAPTURE(mcAdd, McAddBidir16x16_Generic, primMcAddBidir16x16_Generic, 16)->Apply(pairs);
BENCHMARK_CAPTURE(mcAdd, McAddBidir16x16_Sse, primMcAddBidir16x16_Sse, 16)->Apply(pairs);
BENCHMARK_CAPTURE(mcAdd, McAddBidir16x16_Sse2, primMcAddBidir16x16_Sse2, 16)->Apply(pairs);
BENCHMARK_CAPTURE(mcAdd, McAddBidir16x16_Sse3, primMcAddBidir16x16_Sse3, 16)->Apply(pairs);

// The single-reference kernels of each level straight from their tables (level 2's are those of
// primMcAdd8x8), rounding 0.
void singleKernel(benchmark::State& state, PrimMcAddKernelFn* const* modes, int stride, int n) {
    Blocks b;
    const int m = int(state.range(0));
    const uint8_t* ref = b.plane.data() + kStep * 8 + 1;
    // The tables space their modes differently, hence the stride: mode 3 is entry 12 in an 8x8
    // table (stride 4) and entry 6 in a 16x16 one (stride 2). The lookup is done once, outside the
    // timing.
    PrimMcAddKernelFn* kernel = modes[stride * m];
    for (auto _ : state) {
        kernel(ref, kStep, b.residual, 2 * n, b.dst, n, 0);
        benchmark::ClobberMemory();
    }
}

// Mode 1 is not timed; with these values the highest entry read is stride * 3.
void modes(benchmark::internal::Benchmark* b) {
    b->ArgName("mode")->Arg(0)->Arg(2)->Arg(3);
}

BENCHMARK_CAPTURE(singleKernel, McAdd8x8Single_Generic, primMcAdd8x8Table_Generic.single, 4, 8)
    ->Apply(modes);
BENCHMARK_CAPTURE(singleKernel, McAdd8x8Single_Sse, primMcAdd8x8Table_Sse.single, 4, 8)
    ->Apply(modes);
BENCHMARK_CAPTURE(singleKernel, McAdd8x8Single_Sse2, primMcAdd8x8Table_Sse2.single, 4, 8)
    ->Apply(modes);
BENCHMARK_CAPTURE(singleKernel, McAdd8x8Single_Sse3, primMcAdd8x8Table_Sse3.single, 4, 8)
    ->Apply(modes);
// The 16x16 tables need stride 2 along with n 16; passing the 8x8 pair's 4 would pick other
// entries.
BENCHMARK_CAPTURE(singleKernel, McAdd16x16Single_Generic, primMcAdd16x16Table_Generic.single, 2, 16)
    ->Apply(modes);
BENCHMARK_CAPTURE(singleKernel, McAdd16x16Single_Sse, primMcAdd16x16Table_Sse.single, 2, 16)
    ->Apply(modes);
BENCHMARK_CAPTURE(singleKernel, McAdd16x16Single_Sse2, primMcAdd16x16Table_Sse2.single, 2, 16)
    ->Apply(modes);
BENCHMARK_CAPTURE(singleKernel, McAdd16x16Single_Sse3, primMcAdd16x16Table_Sse3.single, 2, 16)
    ->Apply(modes);

// Calls the 8x8 entry with the mode as an argument, so its handling of the mode is timed as well,
// unlike in singleKernel. The steps 16 and 8 are those of a packed 8x8 block: eight 2-byte
// residuals and eight samples per row.
void mcAddSingle(benchmark::State& state) {
    Blocks b;
    const int32_t mode = int32_t(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            primMcAdd8x8(b.plane.data() + kStep * 8 + 1, kStep, b.residual, 16, b.dst, 8, mode, 0));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(mcAddSingle)->Name("McAdd8x8")->ArgName("mode")->Arg(PRIM_HP_FULL)->Arg(PRIM_HP_BOTH);

} // namespace

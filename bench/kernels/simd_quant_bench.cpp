// Nanoseconds per 8x8 block for the block quantiser families and per coded
// block for the MPEG-2 block decoders, plain model against processor build.
// The quantisers work in place, so every iteration copies a fresh block in.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "bench/kernels/block_pools.h"
#include "kernels/families/dequant_block.h"
#include "kernels/families/mpeg2_decode.h"
#include "kernels/families/quant_block.h"
#include "kernels/quant.h"
#include "kernels/vlc.h"

namespace {

using kernbench::Block;
using kernbench::runBlocks;

// Times block quantisers, inverse quantisers and MPEG-2 block decoders on data from one pool of
// coefficient blocks. The quantisers take the coefficients directly; the inverse quantisers take
// the levels derived from them with kQ. For the decoders the same levels are first coded into a
// bit stream, and each block's start is recorded so that decodeInter() can jump to it. Pools,
// stream and decode table are built on first use, before the timed loop starts.
constexpr int kPool = 64;
constexpr int kQ = 8;

const std::vector<Block>& coefficientPool() {
    static const std::vector<Block> pool = kernbench::coefficientBlocks(113, kPool);
    return pool;
}

const std::vector<Block>& levelPool() {
    static const std::vector<Block> pool = kernbench::levelBlocks(coefficientPool(), kQ);
    return pool;
}

// Reciprocals of the intra matrix, so that the float kernels can multiply instead of divide: an
// entry of 16 becomes 0.0625. The 16-byte alignment suits aligned SSE loads.
alignas(16) const std::array<float, 64> kRecip = [] {
    std::array<float, 64> r{};
    for (int i = 0; i < 64; ++i)
        r[i] = 1.0f / float(kernIntraMatrix[i]);
    return r;
}();

// The same matrix as uint16_t, the element type that the inverse quantisers and the decoders take.
const std::array<uint16_t, 64> kMatrix = [] {
    std::array<uint16_t, 64> w{};
    for (int i = 0; i < 64; ++i)
        w[i] = uint16_t(kernIntraMatrix[i]);
    return w;
}();

void dequant(benchmark::State& state, PrimDequantBlockFn* fn) {
    runBlocks(state, levelPool(), [fn](int16_t* b) { fn(b, kQ, kMatrix.data(), 0); });
}
BENCHMARK_CAPTURE(dequant, IntraShift4_Generic, primDequantIntraShift4_Generic);
BENCHMARK_CAPTURE(dequant, IntraShift4_Mmx, primDequantIntraShift4_Mmx);
BENCHMARK_CAPTURE(dequant, InterShift5_Generic, primDequantInterShift5_Generic);
BENCHMARK_CAPTURE(dequant, InterShift5_Mmx, primDequantInterShift5_Mmx);
BENCHMARK_CAPTURE(dequant, InterShift5Quarter_Generic, primDequantInterShift5Quarter_Generic);
BENCHMARK_CAPTURE(dequant, InterShift5Quarter_Mmx, primDequantInterShift5Quarter_Mmx);

void quantFloat(benchmark::State& state, PrimQuantFloatFn* fn) {
    runBlocks(state, coefficientPool(), [fn](int16_t* b) { fn(b, kQ, kRecip.data()); });
}
BENCHMARK_CAPTURE(quantFloat, Block_Generic, primQuantBlock_Generic);
BENCHMARK_CAPTURE(quantFloat, Block_Sse2, primQuantBlock_Sse2);
BENCHMARK_CAPTURE(quantFloat, X8_Generic, primQuantFloatX8_Generic);
BENCHMARK_CAPTURE(quantFloat, X8_Sse2, primQuantFloatX8_Sse2);

void quantCount(benchmark::State& state, PrimQuantCountFn* fn) {
    runBlocks(state, coefficientPool(), [fn](int16_t* b) {
        int32_t count;
        fn(b, kQ, &count);
        benchmark::DoNotOptimize(count);
    });
}
BENCHMARK_CAPTURE(quantCount, RecipCount_Generic, primQuantRecipCount_Generic);
BENCHMARK_CAPTURE(quantCount, RecipCount_Sse2, primQuantRecipCount_Sse2);

void quantFlat(benchmark::State& state, PrimQuantFlatFn* fn) {
    runBlocks(state, coefficientPool(), [fn](int16_t* b) { fn(b, kQ); });
}
BENCHMARK_CAPTURE(quantFlat, Flat_Generic, primQuantFlat_Generic);
BENCHMARK_CAPTURE(quantFlat, Flat_Sse2, primQuantFlat_Sse2);

// A stream of the level pool's blocks coded back to back with table B.14.
struct CodedPool {
    std::vector<uint32_t> words;
    std::vector<std::pair<std::size_t, int32_t>> starts; // word index, unread bits
    PrimVlcDecodeTable* table = nullptr;
};

const CodedPool& codedPool() {
    static const CodedPool pool = [] {
        CodedPool p;
        // The run-level tables are held for the whole coding loop and released once the last block
        // is written.
        kernAcquireRunLevelTables();
        // Room for one 32-bit word per coefficient plus two spare words. The longest MPEG-2
        // coefficient code, the escape, has 24 bits, so a full block needs 64 * 24 = 1536 bits and
        // its end code, below the 2048 provided.
        p.words.assign(kPool * 64 + 2, 0);
        uint32_t* word = p.words.data();
        int32_t freeBits = 32;
        for (const Block& b : levelPool()) {
            // Taken before the block is written. The bits still free for the writer are the ones a
            // reader has yet to read: a block that begins after 40 coded bits starts at word 1
            // with 24 unread bits.
            p.starts.emplace_back(std::size_t(word - p.words.data()), freeBits);
            int32_t count = 0;
            for (int16_t v : b)
                count += v != 0;
            // An empty block cannot be coded with table B.14, whose end-of-block code has no place
            // before a first coefficient. A copy with a single level of 1 takes its place and the
            // pool stays unchanged.
            if (count == 0) {
                Block one = b;
                one[0] = 1;
                kernPutInterBlockMpeg2(&word, &freeBits, one.data(), kernZigzagScan,
                                       kKernEobLengthB14, kKernEobCodeB14, 1);
            } else {
                kernPutInterBlockMpeg2(&word, &freeBits, b.data(), kernZigzagScan,
                                       kKernEobLengthB14, kKernEobCodeB14, count);
            }
        }
        kernReleaseRunLevelTables();
        primBuildCoefDecodeTable(primDctCoefCodesB14.data(), &p.table);
        return p;
    }();
    return pool;
}

void decodeInter(benchmark::State& state, PrimDecodeBlockMpeg2Fn* fn) {
    const CodedPool& p = codedPool();
    // One past the whole buffer, spare words included, so the decoder's limit is the same for
    // every block.
    const uint32_t* end = p.words.data() + p.words.size();
    alignas(16) Block out;
    std::size_t k = 0;
    for (auto _ : state) {
        // The decoder receives the addresses of these and may advance them, so each iteration
        // loads fresh copies from the recorded start.
        const uint32_t* word = p.words.data() + p.starts[k].first;
        int32_t unread = p.starts[k].second;
        int32_t last = 0;
        benchmark::DoNotOptimize(fn(&word, &unread, end, p.table, p.table, kernZigzagScan, kQ,
                                    kMatrix.data(), out.data(), &last));
        benchmark::DoNotOptimize(out);
        // Steps through the blocks and returns from 63 to 0, so the time is an average over the
        // pool rather than the cost of one block.
        k = (k + 1) % p.starts.size();
    }
}
BENCHMARK_CAPTURE(decodeInter, Generic, primDecodeBlockMpeg2_Generic);
BENCHMARK_CAPTURE(decodeInter, Sse2, primDecodeBlockMpeg2_Sse2);

} // namespace

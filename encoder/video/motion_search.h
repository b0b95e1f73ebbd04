// Motion search: constants, the coarse-search state, the search window, the ring walk and
// the macroblock search the mode decision calls.
#pragma once

#include <cstdint>
#include <vector>

#include "encoder/video/macroblock.h"
#include "encoder/video/search_sad.h"
#include "encoder/workers/worker_pool.h"
#include "kernels/kern_dispatch.h"

namespace tarvik {

// Full-pel search range; fixed.
inline constexpr int32_t ME_SEARCH_RANGE = 58;
// Half-width of the full-pel window around a macroblock: the coarse start lies at most
// 4 x 14 pels away and the fine search adds 4 rings, so every position stays inside.
inline constexpr int32_t kSearchWindowHalfWidth = ME_SEARCH_RANGE + 4;
inline constexpr int32_t kFineSearchRings = 4;
// A sum of squared differences below this (over 256 samples, 3 x 3 x 256) is too small
// for the mode decision to trust a comparison with the variance or the zero vector.
inline constexpr int64_t kDecisionFloor = 2304;
// The decimated picture counts as busy from this spread per picture sample.
inline constexpr int64_t kBusySpreadPerSample = 20;
// Costs of the half-pel refinement start above the largest 16x16 SAD (65280).
inline constexpr int32_t kHalfPelStartCost = 65536;

enum SearchDirection : int32_t {
    SEARCH_FORWARD = 0,
    SEARCH_BACKWARD = 1,
};

// Decimated pictures and per-macroblock start positions of the coarse search. All blocks
// are 16-byte aligned (kernAlloc16); sizes from the coded width W and height H.
struct CoarseSearchState {
    int32_t dw = 0; // W >> 2
    int32_t dh = 0; // H >> 2
    int32_t mbColumns = 0;
    int32_t mbRows = 0;
    int32_t forwardRange = 0;  // decimated pels
    int32_t backwardRange = 0; // decimated pels
    uint8_t* current = nullptr;
    uint8_t* newestAnchor = nullptr;
    uint8_t* olderAnchor = nullptr;
    // Absolute full-pel start positions in the reference, raster order of macroblocks.
    int32_t* forwardX = nullptr;
    int32_t* forwardY = nullptr;
    int32_t* backwardX = nullptr;
    int32_t* backwardY = nullptr;
    int32_t busyMode = 1; // 1 or 2: stall checkpoints a search may pass without improving
};

// What the macroblock search reads and raises: the coarse starts, the macroblock and
// direction being searched (set by the mode decision) and the stream's vector maxima.
struct MotionSearch {
    CoarseSearchState coarse;
    int32_t macroblock = 0;
    int32_t direction = SEARCH_FORWARD;
    MotionVectorMaxima* maxima = nullptr;
};

// One picture's motion estimation as its tasks see it: the planes (luminance, coded size, row
// step W), the ranges (forward h, v, backward h, v), the coarse state whose starts it reads and
// writes, the records it fills, and one maxima slot per task, merged after the tasks in task
// order. A B picture's job has both directions; a P picture's only the forward one.
struct MotionJob {
    int32_t type = 0; // 2 P, 3 B
    const uint8_t* forwardSource = nullptr;
    const uint8_t* forwardReconstruction = nullptr;
    const uint8_t* backwardSource = nullptr;
    const uint8_t* backwardReconstruction = nullptr;
    const uint8_t* current = nullptr;
    int32_t ranges[4] = {0, 0, 0, 0};
    CoarseSearchState* coarse = nullptr;
    MacroblockRecord* records = nullptr;
    MotionVectorMaxima* taskMaxima = nullptr;
};

// The motion estimation of the picture after the current one, run on the workers while the
// current picture is coded: the second B picture of a pair, whose references are complete once
// the first one's are. Its own decimated picture, starts, luminance copy and records; the
// decimated anchors are the primary state's.
struct MotionLookahead {
    CoarseSearchState coarse;
    uint8_t* current = nullptr;
    MacroblockRecord* records = nullptr;
    std::vector<MotionVectorMaxima> taskMaxima;
    MotionJob job;
    WorkerPool::BatchHandle batch;
    int32_t codingIndex = -1; // of the picture searched; -1 when none is under way
};

// Inclusive full-pel bounds of a block's top-left corner; inside is false when a bound had
// to be clipped to the picture.
struct MotionSearchWindow {
    int32_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    bool inside = true;
    int32_t startX = 0, startY = 0;
    int32_t ringsX = kFineSearchRings, ringsY = kFineSearchRings;
};

// Visits the 8k positions of the square ring at distance k >= 1 around (cx, cy) clockwise
// from its top-left corner: along the top row, down the right column, back along the bottom
// row, up the left column. visit(x, y) returns false to stop; so does VisitRing.
template <typename Visit> bool VisitRing(int32_t k, int32_t cx, int32_t cy, Visit&& visit) {
    for (int32_t i = 0; i < 2 * k; ++i) {
        if (!visit(cx - k + i, cy - k)) {
            return false;
        }
    }
    for (int32_t i = 0; i < 2 * k; ++i) {
        if (!visit(cx + k, cy - k + i)) {
            return false;
        }
    }
    for (int32_t i = 0; i < 2 * k; ++i) {
        if (!visit(cx + k - i, cy + k)) {
            return false;
        }
    }
    for (int32_t i = 0; i < 2 * k; ++i) {
        if (!visit(cx - k, cy + k - i)) {
            return false;
        }
    }
    return true;
}

// One macroblock in one direction: (search state, reference source, reference
// reconstruction, current macroblock, x, y, range h, range v, coded width, coded height,
// out half-pel x, out half-pel y). The current macroblock and both references have row step
// W; the results are absolute half-pel positions in the reference. The ranges do not change
// the window. The search raises the maxima of its direction.
using MacroblockSearchFn = void(MotionSearch& search, const uint8_t* referenceSource,
                                const uint8_t* referenceReconstruction, const uint8_t* current,
                                int32_t x, int32_t y, int32_t rangeH, int32_t rangeV, int32_t width,
                                int32_t height, int32_t* halfPelX, int32_t* halfPelY);
MacroblockSearchFn kernSearchMacroblock, kernSearchMacroblock_Generic;
extern const KernDispatchTable<MacroblockSearchFn> kernSearchMacroblockTable;

// Full-pel ring search for a window wholly inside the picture: (rings, start x, start y,
// reference plane, row step, current macroblock, out x, out y). The first cost is the start's;
// each ring keeps the first strictly smaller cost; a cost of 0 ends the search.
using KernSpiralSearchFn = void(int32_t rings, int32_t startX, int32_t startY,
                                const uint8_t* reference, int32_t step, const uint8_t* current,
                                int32_t* outX, int32_t* outY);
// _Sse2 (slots 1 to 4, like the search's own sums at every level) costs each side of a ring
// as one run of candidates and gives the _Generic build's results.
KernSpiralSearchFn kernSpiralSearch, kernSpiralSearch_Generic, kernSpiralSearch_Sse2;
extern const KernDispatchTable<KernSpiralSearchFn> kernSpiralSearchTable;

// The window of the macroblock at (x, y) in a W x H picture, start (startX, startY).
MotionSearchWindow SetSearchWindow(int32_t x, int32_t y, int32_t width, int32_t height,
                                   int32_t startX, int32_t startY);
// kernSpiralSearch's positions and order for a clipped window, skipping positions outside it.
// cost is SearchSad16x16 but for tests that record the positions visited.
void RingSearchClipped(const MotionSearchWindow& window, const uint8_t* reference, int32_t step,
                       const uint8_t* current, int32_t* outX, int32_t* outY,
                       SearchSad16x16Fn* cost = SearchSad16x16);
// Half-pel refinement around the full-pel result (fx, fy) on the reference reconstruction;
// out the absolute half-pel position.
void RefineHalfPel(const uint8_t* reconstruction, int32_t step, const uint8_t* current, int32_t fx,
                   int32_t fy, int32_t width, int32_t height, int32_t* halfPelX, int32_t* halfPelY);
// The coarse search of one direction over the decimated picture: per macroblock the
// absolute full-pel start in startX / startY. busyMode 1 or 2. cost is the 4x4 cost of one
// candidate, for tests that watch the positions; null takes the search's own costs, several
// candidates at a time, with the same results.
void CoarseSearch(const uint8_t* currentDecimated, const uint8_t* referenceDecimated, int32_t dw,
                  int32_t dh, int32_t range, int32_t busyMode, int32_t* startX, int32_t* startY,
                  SearchSad4x4Fn* cost = nullptr);
// The same for the macroblock at (column, row); out its absolute full-pel start.
void CoarseSearchMacroblock(const uint8_t* currentDecimated, const uint8_t* referenceDecimated,
                            int32_t dw, int32_t dh, int32_t range, int32_t busyMode, int32_t column,
                            int32_t row, int32_t* startX, int32_t* startY,
                            SearchSad4x4Fn* cost = nullptr);

struct VideoState;

// The second B picture's search while the first is coded (VideoState::lookahead, allocated
// only for a pool with workers). Start copies the queued picture of displayIndex, decimates it
// and queues its tasks behind the current picture's work; Take, at the picture of codingIndex,
// waits for them, raises the maxima by theirs and makes the records they filled the picture's
// (taken false, nothing done, for any other picture); Wait drops a search under way. False when
// a task failed.
void StartMotionLookahead(VideoState& s, int32_t displayIndex, int32_t codingIndex,
                          const int32_t (&ranges)[4]);
bool TakeMotionLookahead(VideoState& s, bool& taken);
void WaitMotionLookahead(VideoState& s);

// f_code of a search range (full pels): 1 below 8, 2 below 16, 3 below 32, ... up to 9.
int32_t FcodeForRangeH(int32_t range);
int32_t FcodeForRangeV(int32_t range);

} // namespace tarvik

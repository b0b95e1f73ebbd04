// Hierarchical motion estimation of P and B pictures: a coarse search on pictures decimated
// 4 x 4 gives each macroblock a start, a full-pel ring search on the reference source and a
// half-pel refinement on its reconstruction follow; the mode decision compares squared
// errors with the macroblock's variance.
#include "encoder/video/motion_search.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "encoder/video/row_tasks.h"
#include "encoder/video/search_sad.h"
#include "encoder/video/video_state.h"
#include "kernels/distortion.h"
#include "kernels/kern_copy.h"
#include "kernels/kern_core.h"
#include "kernels/predict.h"

namespace tarvik {

namespace {

int32_t FcodeForRange(int32_t range) {
    // f_code f covers vectors up to 8 * 2^(f - 1) - 1 full pels.
    int32_t fcode = 1;
    while (fcode < 9 && range >= (8 << (fcode - 1))) {
        ++fcode;
    }
    return fcode;
}

// The coarse checkpoints: after these rings a search that has not improved counts a stall.
bool IsCheckpointRing(int32_t k) {
    return k == 1 || k == 2 || k == 4 || k == 8;
}

PrimHalfPelMode ModeOf(int32_t hx, int32_t hy) {
    return ((hx & 1) << 3) | ((hy & 1) << 2);
}

const uint8_t* FullPelAt(const uint8_t* plane, int32_t step, int32_t hx, int32_t hy) {
    return plane + int64_t{hy >> 1} * step + (hx >> 1);
}

void RaiseMaxima(MotionVectorMaxima& m, int32_t direction, int32_t vx, int32_t vy) {
    const int32_t ax = std::abs(vx) / 2;
    const int32_t ay = std::abs(vy) / 2;
    if (direction == SEARCH_FORWARD) {
        m.forwardX = std::max(m.forwardX, ax);
        m.forwardY = std::max(m.forwardY, ay);
    } else {
        m.backwardX = std::max(m.backwardX, ax);
        m.backwardY = std::max(m.backwardY, ay);
    }
}

} // namespace

int32_t FcodeForRangeH(int32_t range) {
    return FcodeForRange(range);
}

int32_t FcodeForRangeV(int32_t range) {
    return FcodeForRange(range);
}

// ---- Coarse search ------------------------------------------------------------------------

namespace {

// The best cost of a coarse search so far and where it is.
struct CoarseBest {
    int32_t cost;
    int32_t x, y;
    int32_t stall = 0;

    // Takes a strictly smaller cost; false once the best is 0, which ends the search.
    bool Offer(int32_t c, int32_t px, int32_t py) {
        if (c < cost) {
            cost = c;
            x = px;
            y = py;
            stall = 0;
            return cost != 0;
        }
        return true;
    }
};

// The window of the coarse search: bounds of a candidate's top-left corner, included.
struct CoarseWindow {
    int32_t xmin, xmax, ymin, ymax;
};

// One ring of the coarse search costed side by side: each side a run of the in-window
// candidates, top and bottom along rows, right and left along columns, with the least cost.
class CoarseRing {
  public:
    static constexpr int32_t kMaxSide = 64;

    CoarseRing(const uint8_t* block, const uint8_t* reference, int32_t dw, int32_t dh,
               const CoarseWindow& w)
        : block_(block), reference_(reference), dw_(dw), dh_(dh), w_(w) {}

    // Costs ring k around (cx, cy) (2k <= kMaxSide); returns its least cost, above every cost
    // when no position is in the window.
    int32_t Cost(int32_t k, int32_t cx, int32_t cy) {
        int32_t least = INT32_MAX;
        // Visiting order: top left to right, right side downwards, bottom right to left, left
        // side upwards; each side's run is stored in increasing x or y.
        sides_[0] = Side{true, cy - k, cx - k, cx + k - 1};
        sides_[1] = Side{false, cx + k, cy - k, cy + k - 1};
        sides_[2] = Side{true, cy + k, cx - k + 1, cx + k};
        sides_[3] = Side{false, cx - k, cy - k + 1, cy + k};
        for (int32_t i = 0; i < 4; ++i) {
            least = std::min(least, Run(sides_[i], costs_[i]));
        }
        return least;
    }

    // The first position of ring k, in visiting order, whose cost is c (which Cost found).
    void Find(int32_t c, int32_t& x, int32_t& y) const {
        for (int32_t i = 0; i < 4; ++i) {
            const Side& side = sides_[i];
            const int32_t n = side.last - side.first + 1;
            const bool backwards = i >= 2;
            for (int32_t j = 0; j < n; ++j) {
                const int32_t at = backwards ? n - 1 - j : j;
                if (costs_[i][at] == c) {
                    const int32_t v = side.first + at;
                    x = side.row ? v : side.fixed;
                    y = side.row ? side.fixed : v;
                    return;
                }
            }
        }
    }

  private:
    struct Side {
        bool row;      // along a row (fixed y) or a column (fixed x)
        int32_t fixed; // the y of a row, the x of a column
        int32_t first, last;
    };

    // Clips side to the window and costs it; the least cost of the run.
    int32_t Run(Side& side, int32_t* costs) const {
        const bool fixedInside = side.row ? side.fixed >= w_.ymin && side.fixed <= w_.ymax
                                          : side.fixed >= w_.xmin && side.fixed <= w_.xmax;
        side.first = std::max(side.first, side.row ? w_.xmin : w_.ymin);
        side.last = std::min(side.last, side.row ? w_.xmax : w_.ymax);
        if (!fixedInside || side.first > side.last) {
            side.last = side.first - 1;
            return INT32_MAX;
        }
        const int32_t n = side.last - side.first + 1;
        if (!side.row) {
            return SearchSad4x4Column(block_, reference_ + side.first * dw_ + side.fixed, dw_, n,
                                      costs);
        }
        const uint8_t* ref = reference_ + side.fixed * dw_ + side.first;
        // The row build reads past the run; near the end of the picture the plain one serves.
        if (int64_t{side.fixed + 3} * dw_ + side.last + 3 + kSearchSad4x4RowOverread <
            int64_t{dw_} * dh_) {
            return SearchSad4x4Row(block_, ref, dw_, n, costs);
        }
        return SearchSad4x4Row_Generic(block_, ref, dw_, n, costs);
    }

    const uint8_t* block_;
    const uint8_t* reference_;
    int32_t dw_, dh_;
    CoarseWindow w_;
    Side sides_[4];
    int32_t costs_[4][kMaxSide];
};

} // namespace

void CoarseSearchMacroblock(const uint8_t* currentDecimated, const uint8_t* referenceDecimated,
                            int32_t dw, int32_t dh, int32_t range, int32_t busyMode, int32_t column,
                            int32_t row, int32_t* startX, int32_t* startY, SearchSad4x4Fn* cost) {
    const int32_t cx = 4 * column;
    const int32_t cy = 4 * row;
    const CoarseWindow w{std::max(0, cx - range), std::min(dw - 4, cx + range - 1),
                         std::max(0, cy - range), std::min(dh - 4, cy + range - 1)};
    const uint8_t* block = currentDecimated + cy * dw + cx;
    const bool own = cost == nullptr && 2 * range <= CoarseRing::kMaxSide;
    SearchSad4x4Fn* const single = cost != nullptr ? cost : SearchSad4x4;
    CoarseBest best{single(block, referenceDecimated + cy * dw + cx, dw), cx, cy};
    CoarseRing ring(block, referenceDecimated, dw, dh, w);
    // A zero at the centre is only acted on after the first ring.
    for (int32_t k = 1; k <= range; ++k) {
        if (own) {
            // Taking each strictly smaller cost in the ring's order ends at the ring's first
            // position of its least cost, if that is below the best; else nothing changes.
            const int32_t least = ring.Cost(k, cx, cy);
            if (least < best.cost) {
                int32_t x = cx, y = cy;
                ring.Find(least, x, y);
                best.Offer(least, x, y);
            }
        } else if (!VisitRing(k, cx, cy, [&](int32_t px, int32_t py) {
                       if (px < w.xmin || px > w.xmax || py < w.ymin || py > w.ymax) {
                           return true;
                       }
                       return best.Offer(single(block, referenceDecimated + py * dw + px, dw), px,
                                         py);
                   })) {
            break;
        }
        if (best.cost == 0) {
            break;
        }
        if (IsCheckpointRing(k) && ++best.stall > busyMode) {
            break;
        }
    }
    *startX = 4 * best.x;
    *startY = 4 * best.y;
}

void CoarseSearch(const uint8_t* currentDecimated, const uint8_t* referenceDecimated, int32_t dw,
                  int32_t dh, int32_t range, int32_t busyMode, int32_t* startX, int32_t* startY,
                  SearchSad4x4Fn* cost) {
    const int32_t columns = dw >> 2;
    const int32_t rows = dh >> 2;
    for (int32_t row = 0, i = 0; row < rows; ++row) {
        for (int32_t column = 0; column < columns; ++column, ++i) {
            CoarseSearchMacroblock(currentDecimated, referenceDecimated, dw, dh, range, busyMode,
                                   column, row, &startX[i], &startY[i], cost);
        }
    }
}

// ---- Macroblock search --------------------------------------------------------------------

MotionSearchWindow SetSearchWindow(int32_t x, int32_t y, int32_t width, int32_t height,
                                   int32_t startX, int32_t startY) {
    MotionSearchWindow w;
    const auto clip = [&w](int32_t value, int32_t limit) {
        if (value < 0) {
            w.inside = false;
            return 0;
        }
        if (value > limit) {
            w.inside = false;
            return limit;
        }
        return value;
    };
    w.xmin = clip(x - kSearchWindowHalfWidth, width - 16);
    w.xmax = clip(x + kSearchWindowHalfWidth, width - 16);
    w.ymin = clip(y - kSearchWindowHalfWidth, height - 16);
    w.ymax = clip(y + kSearchWindowHalfWidth, height - 16);
    w.startX = startX;
    w.startY = startY;
    return w;
}

void RingSearchClipped(const MotionSearchWindow& window, const uint8_t* reference, int32_t step,
                       const uint8_t* current, int32_t* outX, int32_t* outY,
                       SearchSad16x16Fn* cost) {
    const int32_t sx = window.startX;
    const int32_t sy = window.startY;
    int32_t best = kernSad16x16(reference + int64_t{sy} * step + sx, current, step);
    int32_t bestX = sx;
    int32_t bestY = sy;
    const int32_t rings = std::max(window.ringsX, window.ringsY);
    for (int32_t k = 1; k <= rings && best != 0; ++k) {
        VisitRing(k, sx, sy, [&](int32_t px, int32_t py) {
            if (px < window.xmin || px > window.xmax || py < window.ymin || py > window.ymax) {
                return true;
            }
            const int32_t c = cost(reference + int64_t{py} * step + px, current, step, best);
            if (c < best) {
                best = c;
                bestX = px;
                bestY = py;
            }
            return best != 0;
        });
    }
    *outX = bestX;
    *outY = bestY;
}

void RefineHalfPel(const uint8_t* reconstruction, int32_t step, const uint8_t* current, int32_t fx,
                   int32_t fy, int32_t width, int32_t height, int32_t* halfPelX,
                   int32_t* halfPelY) {
    // A half-pel candidate reads one column (row) past the block, so none lies beyond the
    // last full-pel position of the picture.
    const int32_t x0 = fx == 0 ? 2 * fx : 2 * fx - 1;
    const int32_t x1 = fx == width - 16 ? 2 * fx : 2 * fx + 1;
    const int32_t y0 = fy == 0 ? 2 * fy : 2 * fy - 1;
    const int32_t y1 = fy == height - 16 ? 2 * fy : 2 * fy + 1;
    int32_t best = kHalfPelStartCost;
    int32_t bestX = 2 * fx;
    int32_t bestY = 2 * fy;
    for (int32_t hy = y0; hy <= y1; ++hy) {
        for (int32_t hx = x0; hx <= x1; ++hx) {
            const uint8_t* block = FullPelAt(reconstruction, step, hx, hy);
            int32_t cost = 0;
            switch (ModeOf(hx, hy)) {
            case PRIM_HP_FULL:
                cost = SearchSad16x16(block, current, step, best);
                break;
            case PRIM_HP_HORZ:
                cost = kernSadHalfH16xN(block, current, step, 16);
                break;
            case PRIM_HP_VERT:
                cost = kernSadHalfV16xN(block, current, step, 16);
                break;
            default:
                cost = kernSadHalfHV16x16(block, current, step);
                break;
            }
            if (cost < best) {
                best = cost;
                bestX = hx;
                bestY = hy;
                if (best == 0) {
                    *halfPelX = bestX;
                    *halfPelY = bestY;
                    return;
                }
            }
        }
    }
    *halfPelX = bestX;
    *halfPelY = bestY;
}

void kernSearchMacroblock_Generic(MotionSearch& search, const uint8_t* referenceSource,
                                  const uint8_t* referenceReconstruction, const uint8_t* current,
                                  int32_t x, int32_t y, int32_t, int32_t, int32_t width,
                                  int32_t height, int32_t* halfPelX, int32_t* halfPelY) {
    const CoarseSearchState& c = search.coarse;
    const bool forward = search.direction == SEARCH_FORWARD;
    const int32_t i = search.macroblock;
    const MotionSearchWindow window =
        SetSearchWindow(x, y, width, height, forward ? c.forwardX[i] : c.backwardX[i],
                        forward ? c.forwardY[i] : c.backwardY[i]);
    int32_t fx = window.startX;
    int32_t fy = window.startY;
    if (window.inside) {
        kernSpiralSearch(kFineSearchRings, window.startX, window.startY, referenceSource, width,
                         current, &fx, &fy);
    } else {
        RingSearchClipped(window, referenceSource, width, current, &fx, &fy);
    }
    RefineHalfPel(referenceReconstruction, width, current, fx, fy, width, height, halfPelX,
                  halfPelY);
    if (search.maxima != nullptr) {
        RaiseMaxima(*search.maxima, search.direction, *halfPelX - 2 * x, *halfPelY - 2 * y);
    }
}

// The macroblock search runs the same code at every kernel level.
const KernDispatchTable<MacroblockSearchFn> kernSearchMacroblockTable = {
    {kernSearchMacroblock_Generic, kernSearchMacroblock_Generic, kernSearchMacroblock_Generic,
     kernSearchMacroblock_Generic, kernSearchMacroblock_Generic, kernSearchMacroblock_Generic,
     kernSearchMacroblock_Generic, kernSearchMacroblock_Generic}};

void kernSearchMacroblock(MotionSearch& search, const uint8_t* referenceSource,
                          const uint8_t* referenceReconstruction, const uint8_t* current, int32_t x,
                          int32_t y, int32_t rangeH, int32_t rangeV, int32_t width, int32_t height,
                          int32_t* halfPelX, int32_t* halfPelY) {
    kernPick(kernSearchMacroblockTable)(search, referenceSource, referenceReconstruction, current,
                                        x, y, rangeH, rangeV, width, height, halfPelX, halfPelY);
}

// ---- Encoder stages -----------------------------------------------------------------------

namespace {

const uint8_t* MacroblockAt(const uint8_t* plane, int32_t w, int32_t x, int32_t y) {
    return plane + int64_t{y} * w + x;
}

// The P decision of one macroblock, through the installed search with search's coarse starts.
void DecideP(const VideoState& s, const MotionJob& job, MotionSearch& search, int32_t index,
             int32_t x, int32_t y) {
    const int32_t w = s.sizes.codedWidth;
    const uint8_t* mb = MacroblockAt(job.current, w, x, y);
    MacroblockRecord& r = job.records[index];
    const int64_t v = kernVar16x16(mb, w);
    search.macroblock = index;
    search.direction = SEARCH_FORWARD;
    int32_t hx = 0;
    int32_t hy = 0;
    s.search(search, job.forwardSource, job.forwardReconstruction, mb, x, y, job.ranges[0],
             job.ranges[1], w, s.sizes.codedHeight, &hx, &hy);
    const int64_t d =
        kernSse16x16(FullPelAt(job.forwardReconstruction, w, hx, hy), mb, w, ModeOf(hx, hy));
    r.motionType = 2;
    r.motion = MacroblockMotion{};
    if (2 * d > v && d >= kDecisionFloor) {
        r.flags = MB_INTRA;
        return;
    }
    const int64_t d0 =
        kernSse16x16(MacroblockAt(job.forwardReconstruction, w, x, y), mb, w, PRIM_HP_FULL);
    if (4 * d0 > 5 * d && d0 >= kDecisionFloor) {
        r.flags = MB_FORWARD;
        r.motion.SetForward(hx - 2 * x, hy - 2 * y);
    } else {
        r.flags = 0;
    }
}

void DecideB(const VideoState& s, const MotionJob& job, MotionSearch& search, int32_t index,
             int32_t x, int32_t y) {
    const int32_t w = s.sizes.codedWidth;
    const int32_t h = s.sizes.codedHeight;
    const uint8_t* mb = MacroblockAt(job.current, w, x, y);
    MacroblockRecord& r = job.records[index];
    search.macroblock = index;
    int32_t fx = 0, fy = 0, bx = 0, by = 0;
    search.direction = SEARCH_FORWARD;
    s.search(search, job.forwardSource, job.forwardReconstruction, mb, x, y, job.ranges[0],
             job.ranges[1], w, h, &fx, &fy);
    const uint8_t* forwardBlock = FullPelAt(job.forwardReconstruction, w, fx, fy);
    const int64_t df = kernSse16x16(forwardBlock, mb, w, ModeOf(fx, fy));
    search.direction = SEARCH_BACKWARD;
    s.search(search, job.backwardSource, job.backwardReconstruction, mb, x, y, job.ranges[2],
             job.ranges[3], w, h, &bx, &by);
    const uint8_t* backwardBlock = FullPelAt(job.backwardReconstruction, w, bx, by);
    const int64_t db = kernSse16x16(backwardBlock, mb, w, ModeOf(bx, by));
    const int64_t di =
        kernSseBidir16x16(forwardBlock, backwardBlock, mb, w, ModeOf(fx, fy), ModeOf(bx, by));
    MacroblockFlags flags = 0;
    int64_t d = 0;
    if (df <= db && df <= di) {
        flags = MB_FORWARD;
        d = df;
    } else if (db <= di) {
        flags = MB_BACKWARD;
        d = db;
    } else {
        flags = MB_FORWARD | MB_BACKWARD;
        d = di;
    }
    r.motionType = 2;
    r.motion = MacroblockMotion{};
    const int64_t v = kernVar16x16(mb, w);
    if (2 * d > v && d >= kDecisionFloor) {
        r.flags = MB_INTRA;
        return;
    }
    r.flags = flags;
    r.motion.SetForward(fx - 2 * x, fy - 2 * y);
    r.motion.backwardX = bx - 2 * x;
    r.motion.backwardY = by - 2 * y;
}

// A job of one picture; the backward planes and ranges count only for a B picture.
MotionJob MakeJob(int32_t type, const uint8_t* forwardSource, const uint8_t* forwardReconstruction,
                  const uint8_t* backwardSource, const uint8_t* backwardReconstruction,
                  const uint8_t* current, const int32_t (&ranges)[4], CoarseSearchState& coarse,
                  MacroblockRecord* records) {
    MotionJob job;
    job.type = type;
    job.forwardSource = forwardSource;
    job.forwardReconstruction = forwardReconstruction;
    job.backwardSource = backwardSource;
    job.backwardReconstruction = backwardReconstruction;
    job.current = current;
    std::copy(std::begin(ranges), std::end(ranges), job.ranges);
    job.coarse = &coarse;
    job.records = records;
    return job;
}

// Decimates current into c's current picture and sets its busy-picture mode; an anchor then
// rotates the decimated anchors, which every coarse state shares.
void DecimateInto(const VideoState& s, CoarseSearchState& c, const uint8_t* current, bool anchor) {
    const int32_t w = s.sizes.codedWidth;
    const int32_t h = s.sizes.codedHeight;
    const int32_t spread = kernVarDecimated(current, c.current, w, h);
    c.busyMode = spread < kBusySpreadPerSample * w * h ? 1 : 2;
    if (anchor) {
        const int32_t bytes = c.dw * c.dh;
        kernCopyAligned(c.olderAnchor, c.newestAnchor, bytes);
        kernCopyAligned(c.newestAnchor, c.current, bytes);
    }
}

// The tasks of a job: per macroblock of the task's part of a row, the coarse starts of its
// directions, then its decision. A macroblock's start and decision read only the pictures and
// its own start, so no task waits for another.
WorkerPool::BatchHandle StartMotionTasks(const VideoState& s, const MotionJob& job,
                                         const RowTasks& tasks, WorkerPool::Priority priority) {
    auto task = [&s, job, tasks](int32_t t) {
        int32_t row = 0, first = 0, end = 0;
        tasks.Range(t, row, first, end);
        CoarseSearchState& c = *job.coarse;
        // The maxima grow in a local record, stored in the task's slot at the end, so tasks
        // running side by side do not share the slots' cache lines while they search.
        MotionVectorMaxima maxima;
        MotionSearch search{c, 0, SEARCH_FORWARD, &maxima};
        for (int32_t column = first; column < end; ++column) {
            const int32_t i = row * tasks.columns + column;
            CoarseSearchMacroblock(c.current, c.olderAnchor, c.dw, c.dh, c.forwardRange, c.busyMode,
                                   column, row, &c.forwardX[i], &c.forwardY[i]);
            if (job.type == PICTURE_B) {
                CoarseSearchMacroblock(c.current, c.newestAnchor, c.dw, c.dh, c.backwardRange,
                                       c.busyMode, column, row, &c.backwardX[i], &c.backwardY[i]);
                DecideB(s, job, search, i, 16 * column, 16 * row);
            } else {
                DecideP(s, job, search, i, 16 * column, 16 * row);
            }
        }
        job.taskMaxima[t] = maxima;
    };
    if (s.workers == nullptr) {
        // Without a pool the tasks run at once, in order.
        RunTasks(nullptr, tasks.Count(), task);
        return nullptr;
    }
    return s.workers->Start(tasks.Count(), task, priority);
}

// Waits for a job's tasks and raises the stream's maxima by theirs, in task order.
bool FinishMotion(VideoState& s, const WorkerPool::BatchHandle& batch,
                  const MotionVectorMaxima* taskMaxima, int32_t taskCount) {
    const bool ok = s.workers == nullptr || s.workers->Wait(batch);
    for (int32_t t = 0; t < taskCount; ++t) {
        const MotionVectorMaxima& m = taskMaxima[t];
        s.maxima.forwardX = std::max(s.maxima.forwardX, m.forwardX);
        s.maxima.forwardY = std::max(s.maxima.forwardY, m.forwardY);
        s.maxima.backwardX = std::max(s.maxima.backwardX, m.backwardX);
        s.maxima.backwardY = std::max(s.maxima.backwardY, m.backwardY);
    }
    return ok;
}

RowTasks MotionRowTasks(const VideoState& s) {
    return MakeRowTasks(s.sizes.mbPerRow, s.sizes.mbPerColumn, s.workers);
}

// Runs a job of the primary coarse state to the end; meanwhile runs once its tasks are queued.
template <typename Meanwhile> bool RunMotion(VideoState& s, MotionJob job, Meanwhile meanwhile) {
    const RowTasks tasks = MotionRowTasks(s);
    std::vector<MotionVectorMaxima> maxima(static_cast<size_t>(tasks.Count()));
    job.taskMaxima = maxima.data();
    const WorkerPool::BatchHandle batch =
        StartMotionTasks(s, job, tasks, WorkerPool::Priority::Now);
    meanwhile();
    return FinishMotion(s, batch, maxima.data(), tasks.Count());
}

bool RunMotion(VideoState& s, const MotionJob& job) {
    return RunMotion(s, job, [] {});
}

void FreeLookahead(MotionLookahead& la) {
    kernFree16(la.coarse.current);
    kernFree16(la.coarse.forwardX);
    kernFree16(la.coarse.forwardY);
    kernFree16(la.coarse.backwardX);
    kernFree16(la.coarse.backwardY);
    kernFree16(la.current);
    delete[] la.records;
    la = MotionLookahead{};
}

// The second B picture's search state beside the primary one; only pools with workers use it.
bool AllocLookahead(VideoState& s) {
    MotionLookahead& la = s.lookahead;
    FreeLookahead(la);
    if (s.workers == nullptr || s.workers->Threads() < 2) {
        return true;
    }
    const CoarseSearchState& c = s.motion.coarse;
    la.coarse = c;
    const int32_t pictureBytes = c.dw * c.dh;
    const int32_t startBytes = c.mbColumns * c.mbRows * int32_t{sizeof(int32_t)};
    la.coarse.current = static_cast<uint8_t*>(kernAlloc16(pictureBytes));
    la.coarse.forwardX = static_cast<int32_t*>(kernAlloc16(startBytes));
    la.coarse.forwardY = static_cast<int32_t*>(kernAlloc16(startBytes));
    la.coarse.backwardX = static_cast<int32_t*>(kernAlloc16(startBytes));
    la.coarse.backwardY = static_cast<int32_t*>(kernAlloc16(startBytes));
    la.current = static_cast<uint8_t*>(kernAlloc16(s.sizes.codedWidth * s.sizes.codedHeight));
    la.records = new (std::nothrow) MacroblockRecord[static_cast<size_t>(s.recordCount)]();
    try {
        la.taskMaxima.resize(static_cast<size_t>(MotionRowTasks(s).Count()));
    } catch (const std::bad_alloc&) {
        FreeLookahead(la);
        return false;
    }
    if (la.coarse.current == nullptr || la.coarse.forwardX == nullptr ||
        la.coarse.forwardY == nullptr || la.coarse.backwardX == nullptr ||
        la.coarse.backwardY == nullptr || la.current == nullptr || la.records == nullptr) {
        FreeLookahead(la);
        return false;
    }
    return true;
}

} // namespace

void WaitMotionLookahead(VideoState& s) {
    MotionLookahead& la = s.lookahead;
    if (la.codingIndex >= 0 && s.workers != nullptr) {
        s.workers->Wait(la.batch);
    }
    la.batch = nullptr;
    la.codingIndex = -1;
}

void StartMotionLookahead(VideoState& s, int32_t displayIndex, int32_t codingIndex,
                          const int32_t (&ranges)[4]) {
    MotionLookahead& la = s.lookahead;
    if (la.records == nullptr || la.codingIndex >= 0) {
        return;
    }
    const int32_t w = s.sizes.codedWidth;
    const int32_t rows = s.sequence.height;
    const uint8_t* queued = s.queue.LumaOf(displayIndex);
    std::memcpy(la.current, queued, static_cast<size_t>(w) * static_cast<size_t>(rows));
    for (int32_t r = rows; r < s.sizes.codedHeight; ++r) {
        std::memcpy(la.current + static_cast<size_t>(r) * w,
                    la.current + static_cast<size_t>(rows - 1) * w, static_cast<size_t>(w));
    }
    DecimateInto(s, la.coarse, la.current, false);
    MotionJob& job = la.job;
    job = MakeJob(PICTURE_B, s.anchorBSource->y, s.anchorBReconstruction->y, s.anchorASource->y,
                  s.anchorAReconstruction->y, la.current, ranges, la.coarse, la.records);
    std::fill(la.taskMaxima.begin(), la.taskMaxima.end(), MotionVectorMaxima{});
    job.taskMaxima = la.taskMaxima.data();
    la.batch = StartMotionTasks(s, job, MotionRowTasks(s), WorkerPool::Priority::Later);
    la.codingIndex = codingIndex;
}

bool TakeMotionLookahead(VideoState& s, bool& taken) {
    MotionLookahead& la = s.lookahead;
    taken = la.codingIndex >= 0 && la.codingIndex == s.codingIndex;
    if (!taken) {
        WaitMotionLookahead(s);
        return true;
    }
    const bool ok =
        FinishMotion(s, la.batch, la.taskMaxima.data(), static_cast<int32_t>(la.taskMaxima.size()));
    la.batch = nullptr;
    la.codingIndex = -1;
    // The records the search filled become the picture's; the picture's zeroed ones wait for
    // the next search.
    std::swap(s.records, la.records);
    return ok;
}

bool VideoEncoder::AllocCoarseSearch(int32_t forwardRange, int32_t backwardRange) {
    VideoState& s = *state_;
    FreeCoarseSearch();
    CoarseSearchState& c = s.motion.coarse;
    c.dw = s.sizes.codedWidth >> 2;
    c.dh = s.sizes.codedHeight >> 2;
    c.mbColumns = c.dw >> 2;
    c.mbRows = c.dh >> 2;
    c.forwardRange = forwardRange;
    c.backwardRange = backwardRange;
    c.busyMode = 1;
    const int32_t pictureBytes = c.dw * c.dh;
    const int32_t startBytes = c.mbColumns * c.mbRows * int32_t{sizeof(int32_t)};
    c.current = static_cast<uint8_t*>(kernAlloc16(pictureBytes));
    c.newestAnchor = static_cast<uint8_t*>(kernAlloc16(pictureBytes));
    c.olderAnchor = static_cast<uint8_t*>(kernAlloc16(pictureBytes));
    c.forwardX = static_cast<int32_t*>(kernAlloc16(startBytes));
    c.forwardY = static_cast<int32_t*>(kernAlloc16(startBytes));
    c.backwardX = static_cast<int32_t*>(kernAlloc16(startBytes));
    c.backwardY = static_cast<int32_t*>(kernAlloc16(startBytes));
    if (c.current == nullptr || c.newestAnchor == nullptr || c.olderAnchor == nullptr ||
        c.forwardX == nullptr || c.forwardY == nullptr || c.backwardX == nullptr ||
        c.backwardY == nullptr) {
        FreeCoarseSearch();
        return false;
    }
    // Until two anchors are decimated the searches read defined samples.
    std::memset(c.current, 0, static_cast<size_t>(pictureBytes));
    std::memset(c.newestAnchor, 0, static_cast<size_t>(pictureBytes));
    std::memset(c.olderAnchor, 0, static_cast<size_t>(pictureBytes));
    s.motion.maxima = &s.maxima;
    if (!AllocLookahead(s)) {
        FreeCoarseSearch();
        return false;
    }
    return true;
}

void VideoEncoder::FreeCoarseSearch() {
    VideoState& s = *state_;
    WaitMotionLookahead(s);
    FreeLookahead(s.lookahead);
    CoarseSearchState& c = s.motion.coarse;
    kernFree16(c.current);
    kernFree16(c.newestAnchor);
    kernFree16(c.olderAnchor);
    kernFree16(c.forwardX);
    kernFree16(c.forwardY);
    kernFree16(c.backwardX);
    kernFree16(c.backwardY);
    c = CoarseSearchState{};
}

void VideoEncoder::DecimateForSearch(const uint8_t* current) {
    VideoState& s = *state_;
    CoarseSearchState& c = s.motion.coarse;
    if (c.current == nullptr) {
        return;
    }
    DecimateInto(s, c, current, s.picture.type != PICTURE_B);
}

void VideoEncoder::CoarseSearchForward() {
    CoarseSearchState& c = state_->motion.coarse;
    CoarseSearch(c.current, c.olderAnchor, c.dw, c.dh, c.forwardRange, c.busyMode, c.forwardX,
                 c.forwardY);
}

void VideoEncoder::CoarseSearchBackward() {
    CoarseSearchState& c = state_->motion.coarse;
    CoarseSearch(c.current, c.newestAnchor, c.dw, c.dh, c.backwardRange, c.busyMode, c.backwardX,
                 c.backwardY);
}

void VideoEncoder::DecideMacroblockP(int32_t index, int32_t x, int32_t y,
                                     const uint8_t* forwardSource,
                                     const uint8_t* forwardReconstruction, const uint8_t* current,
                                     int32_t rangeH, int32_t rangeV) {
    VideoState& s = *state_;
    const int32_t ranges[4] = {rangeH, rangeV, 0, 0};
    DecideP(s,
            MakeJob(PICTURE_P, forwardSource, forwardReconstruction, nullptr, nullptr, current,
                    ranges, s.motion.coarse, s.records),
            s.motion, index, x, y);
}

void VideoEncoder::DecideMacroblockB(int32_t index, int32_t x, int32_t y,
                                     const uint8_t* forwardSource, const uint8_t* backwardSource,
                                     const uint8_t* forwardReconstruction,
                                     const uint8_t* backwardReconstruction, const uint8_t* current,
                                     const int32_t (&ranges)[4]) {
    VideoState& s = *state_;
    DecideB(s,
            MakeJob(PICTURE_B, forwardSource, forwardReconstruction, backwardSource,
                    backwardReconstruction, current, ranges, s.motion.coarse, s.records),
            s.motion, index, x, y);
}

bool VideoEncoder::EstimateMotionP(const uint8_t* forwardSource,
                                   const uint8_t* forwardReconstruction, const uint8_t* current,
                                   int32_t rangeH, int32_t rangeV) {
    VideoState& s = *state_;
    DecimateForSearch(current);
    const int32_t ranges[4] = {rangeH, rangeV, 0, 0};
    return RunMotion(s, MakeJob(PICTURE_P, forwardSource, forwardReconstruction, nullptr, nullptr,
                                current, ranges, s.motion.coarse, s.records));
}

bool VideoEncoder::EstimateMotionB(const uint8_t* forwardSource, const uint8_t* backwardSource,
                                   const uint8_t* forwardReconstruction,
                                   const uint8_t* backwardReconstruction, const uint8_t* current,
                                   int32_t forwardRangeH, int32_t forwardRangeV,
                                   int32_t backwardRangeH, int32_t backwardRangeV) {
    VideoState& s = *state_;
    DecimateForSearch(current);
    const int32_t ranges[4] = {forwardRangeH, forwardRangeV, backwardRangeH, backwardRangeV};
    const MotionJob job =
        MakeJob(PICTURE_B, forwardSource, forwardReconstruction, backwardSource,
                backwardReconstruction, current, ranges, s.motion.coarse, s.records);
    // The first B picture of a pair: the second one has the same references and is coded
    // next, so its search can run on the workers while this picture is coded.
    const int32_t n = s.codingIndex;
    const bool pairStarts = s.lookahead.records != nullptr && n % 3 == 2;
    return RunMotion(s, job, [&] {
        if (pairStarts) {
            const SearchTableEntry& t = s.searchTable[(n + 1 - 2) % 3 + 1];
            const int32_t ranges[4] = {t.forwardRangeH, t.forwardRangeV, t.backwardRangeH,
                                       t.backwardRangeV};
            StartMotionLookahead(s, s.picture.displayIndex + 1, n + 1, ranges);
        }
    });
}

} // namespace tarvik

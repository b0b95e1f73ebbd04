// The band threads of a PICTUREUTL object.
#include "picutil/row_bands.h"

#include <cstdlib>
#include <system_error>

#include <unistd.h>

namespace lumvor {

// Picks how many threads a picture may use and spreads numbered bands over waiting workers. run()
// publishes a round under mutex_ by setting work_, bands_ and pending_ and raising round_. Each
// serve() loop compares round_ with the last value it saw, does the band equal to its index and
// counts pending_ down. run() returns once pending_ is zero, so the caller's function object
// outlives its use by the workers.
int PictureThreads() {
    constexpr long kMaxThreads = 8;
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    long n = online < 1 ? 1 : online > kMaxThreads ? kMaxThreads : online;
    if (const char* text = std::getenv("LUMVOR_THREADS"); text && *text) {
        char* end = nullptr;
        const long v = std::strtol(text, &end, 10);
        // Trailing text or a value outside 1 to 8 leaves the processor count in force: "4" is
        // taken, "4x" and "9" are not.
        if (*end == '\0' && v >= 1 && v <= kMaxThreads)
            n = v;
    }
    return int(n);
}

RowBands::RowBands(int threads) {
    for (int i = 1; i < threads; ++i) {
        try {
            workers_.emplace_back([this, i] { serve(i); });
        } catch (const std::system_error&) {
            break; // the bands go to the threads there are
        }
    }
}

RowBands::~RowBands() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_)
        t.join();
}

void RowBands::run(int bands, const std::function<void(int)>& work) {
    const int shared = bands < threads() ? bands : threads();
    if (shared > 1) {
        std::lock_guard lock(mutex_);
        work_ = &work;
        bands_ = shared;
        pending_ = shared - 1;
        ++round_;
    }
    if (shared > 1)
        wake_.notify_all();
    work(0);
    // With 5 bands and 3 threads, shared is 3: the workers take bands 1 and 2, this thread takes
    // 0, 3 and 4.
    for (int band = shared; band < bands; ++band)
        work(band);
    if (shared > 1) {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return pending_ == 0; });
        work_ = nullptr;
    }
}

void RowBands::serve(int index) {
    uint64_t seen = 0;
    for (;;) {
        const std::function<void(int)>* work;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return quit_ || round_ != seen; });
            if (quit_)
                return;
            seen = round_;
            // pending_ counts only workers with a band, so one left out must not reach the
            // decrement; seen is already updated, so it waits again.
            if (index >= bands_)
                continue;
            work = work_;
        }
        (*work)(index);
        {
            std::lock_guard lock(mutex_);
            --pending_;
        }
        done_.notify_one();
    }
}

} // namespace lumvor

// A few threads of one PICTUREUTL object that share a picture's work with the calling thread:
// the work is cut into bands fixed by the picture alone, each band written by exactly one
// thread into its own rows, so the result never depends on the thread count or the schedule.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lumvor {

// LUMVOR_THREADS in the environment: the threads a conversion may use, the calling thread
// included (by default the online processors, at most 8); 1 keeps every conversion on the
// calling thread.
int PictureThreads();

class RowBands {
  public:
    // Starts threads - 1 threads (fewer when the system refuses more).
    explicit RowBands(int threads);
    // Joins them.
    ~RowBands();
    RowBands(const RowBands&) = delete;
    RowBands& operator=(const RowBands&) = delete;

    // The threads there are to share work with, the calling thread included.
    int threads() const { return int(workers_.size()) + 1; }

    // Calls work(band) for every band in [0, bands): band 0 on the calling thread, the others
    // on the object's threads (with more bands than threads, the calling thread takes the rest),
    // and returns once all are done.
    void run(int bands, const std::function<void(int)>& work);

  private:
    void serve(int index);

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(int)>* work_ = nullptr;
    int bands_ = 0, pending_ = 0;
    uint64_t round_ = 0;
    bool quit_ = false;
};

} // namespace lumvor

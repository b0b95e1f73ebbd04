// Reads a VideoReader's frames ahead on a thread of its own into a few buffers, in the order
// and with the reader calls that a caller taking frame k and asking whether frame k exists,
// step after step, would make itself: so each frame and each answer is the one the calling
// thread would have got. While the thread runs it alone uses the reader; once it has stopped
// (end of the video, a frame that could not be converted, stop()), the reader is the caller's
// again, and the frames already read stay to be taken.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "outside/video_reader.h"

namespace outside {

class FrameAhead {
  public:
    // Frames from step first on at fps, at most depth of them ahead of the caller's next one.
    // Null when the thread or its buffers cannot be had: the caller then reads for itself.
    static std::unique_ptr<FrameAhead> start(VideoReader& reader, double fps, int64_t first,
                                             size_t depth);
    // Stops and joins the thread.
    ~FrameAhead();
    FrameAhead(const FrameAhead&) = delete;
    FrameAhead& operator=(const FrameAhead&) = delete;

    enum class Take {
        frame,  // frame k copied out
        failed, // frame k exists but could not be converted
        none,   // nothing read ahead for k: the caller reads it from the reader itself
    };
    // Frame k, the caller's next frame (steps are taken in order, none skipped); waits while the
    // thread is still on its way to k.
    Take take(int64_t k, uint8_t* out);

    // Whether frame k exists, when the thread knows or will come to know it; nullopt when it
    // never will (it has stopped before k, or k lies beyond the frames it may read ahead of the
    // caller's next one): the caller then calls stop() and asks the reader itself.
    std::optional<bool> hasFrame(int64_t k);

    // Ends the thread after the step it is on and hands the reader back; the frames read so
    // far can still be taken.
    void stop();

  private:
    FrameAhead(VideoReader& reader, double fps, int64_t first, size_t depth);
    void run();

    struct Item {
        int64_t step;
        bool converted;
        size_t buffer;
    };

    VideoReader& reader_;
    const double fps_;
    const size_t depth_;
    std::vector<std::vector<uint8_t>> buffers_;
    std::vector<size_t> free_; // buffers not holding a queued frame

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> queue_;
    int64_t next_;  // the caller's next frame
    int64_t known_; // frames before this one are known to exist
    int64_t done_;  // and have been read
    bool stopAsked_ = false;
    bool running_ = true;
    std::thread thread_;
};

} // namespace outside

// The read-ahead thread of MediaData's video and its small queue of frames.
#include "outside/frame_ahead.h"

#include <cstring>
#include <new>
#include <system_error>

namespace outside {

std::unique_ptr<FrameAhead> FrameAhead::start(VideoReader& reader, double fps, int64_t first,
                                              size_t depth) {
    if (depth == 0)
        return nullptr;
    std::unique_ptr<FrameAhead> ahead;
    try {
        ahead.reset(new FrameAhead(reader, fps, first, depth));
        ahead->thread_ = std::thread([a = ahead.get()] { a->run(); });
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::system_error&) {
        return nullptr;
    }
    return ahead;
}

FrameAhead::FrameAhead(VideoReader& reader, double fps, int64_t first, size_t depth)
    : reader_(reader), fps_(fps), depth_(depth), next_(first), known_(first), done_(first) {
    buffers_.resize(depth);
    for (size_t i = 0; i < depth; ++i) {
        buffers_[i].resize(static_cast<size_t>(reader.frameBytes()));
        free_.push_back(i);
    }
}

FrameAhead::~FrameAhead() {
    stop();
}

void FrameAhead::stop() {
    {
        std::lock_guard lock(mutex_);
        stopAsked_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void FrameAhead::run() {
    int64_t k;
    {
        std::lock_guard lock(mutex_);
        k = next_;
    }
    for (;; ++k) {
        size_t buffer;
        {
            std::unique_lock lock(mutex_);
            // A free buffer is there whenever k is within depth of the caller's next frame.
            changed_.wait(lock, [&] { return stopAsked_ || k < next_ + int64_t(depth_); });
            if (stopAsked_)
                break;
            buffer = free_.back();
            free_.pop_back();
        }
        // The calls the caller makes for step k: whether the frame exists (its audio block asks
        // first), then the frame.
        if (!reader_.hasFrame(k, fps_)) {
            std::lock_guard lock(mutex_);
            free_.push_back(buffer);
            break;
        }
        {
            std::lock_guard lock(mutex_);
            known_ = k + 1;
        }
        changed_.notify_all();
        const bool converted = reader_.readFrame(k, fps_, buffers_[buffer].data());
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(Item{k, converted, buffer});
            done_ = k + 1;
        }
        changed_.notify_all();
        if (!converted)
            break; // the caller retries the conversion itself, as it would have
    }
    {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    changed_.notify_all();
}

FrameAhead::Take FrameAhead::take(int64_t k, uint8_t* out) {
    Item item;
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !queue_.empty() || !running_; });
        if (queue_.empty() || queue_.front().step != k)
            return Take::none;
        item = queue_.front();
    }
    if (item.converted)
        std::memcpy(out, buffers_[item.buffer].data(), buffers_[item.buffer].size());
    {
        std::lock_guard lock(mutex_);
        queue_.pop_front();
        free_.push_back(item.buffer);
        if (item.converted)
            next_ = k + 1;
    }
    changed_.notify_all();
    return item.converted ? Take::frame : Take::failed;
}

std::optional<bool> FrameAhead::hasFrame(int64_t k) {
    std::unique_lock lock(mutex_);
    const int64_t window = next_ + int64_t(depth_);
    if (k >= window) {
        // Beyond what the thread may read: it fills its buffers first, so what is left to take
        // does not depend on how far it had come.
        changed_.wait(lock, [&] { return done_ >= window || !running_; });
        return std::nullopt;
    }
    changed_.wait(lock, [&] { return k < known_ || !running_; });
    if (k < known_)
        return true;
    return std::nullopt;
}

} // namespace outside

// The buffered writer of the multiplexer's output: whole sectors collect in a 1 MiB buffer
// and reach the file in one write per buffer.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/win/win_types.h"

namespace tarvik {

// 451 sectors of 2324 bytes fit (1048124 bytes); a 452nd would not.
constexpr uint32_t kMuxWriteBufferBytes = 1048576;

class MuxFileWriter {
  public:
    MuxFileWriter();

    // Counts n bytes into the total first, whatever happens next. When they do not fit
    // behind the buffered bytes the buffer is flushed; a failed flush returns false and the
    // n bytes are not buffered. written receives n on success, 0 otherwise.
    bool Write(HANDLE file, const uint8_t* bytes, uint32_t n, uint32_t& written);
    // One write of the buffered bytes at the file's position; the buffer is empty
    // afterwards either way, so a failed flush drops what it held.
    bool Flush(HANDLE file);
    // Drops whatever is buffered, for the next file.
    void Reset() { fill_ = 0; }

    // Every byte handed to Write since the writer was made, over all files.
    uint64_t ByteTotal() const { return total_; }
    uint32_t Buffered() const { return fill_; }

  private:
    std::unique_ptr<uint8_t[]> buffer_;
    uint32_t fill_ = 0;
    uint64_t total_ = 0;
};

} // namespace tarvik

// The multiplexer's 1 MiB output buffer.
#include "encoder/mux/mux_file_writer.h"

#include <cstring>

#include "encoder/mux/mux_file_calls.h"

namespace tarvik {

// Collects output in memory and writes it to the file only when the next bytes would not fit or
// Flush is called.
MuxFileWriter::MuxFileWriter() : buffer_(std::make_unique<uint8_t[]>(kMuxWriteBufferBytes)) {}

bool MuxFileWriter::Write(HANDLE file, const uint8_t* bytes, uint32_t n, uint32_t& written) {
    written = 0;
    total_ += n;
    if (n > kMuxWriteBufferBytes) {
        return false; // no sector is anywhere near this size
    }
    // With 451 sectors buffered, 1048124 + 2324 exceeds 1048576, so the buffer goes out first.
    if (fill_ + uint64_t{n} > kMuxWriteBufferBytes && !Flush(file)) {
        return false;
    }
    std::memcpy(buffer_.get() + fill_, bytes, n);
    fill_ += n;
    written = n;
    return true;
}

bool MuxFileWriter::Flush(HANDLE file) {
    const uint32_t count = fill_;
    fill_ = 0;
    if (count == 0) {
        return true;
    }
    DWORD done = 0;
    const BOOL ok = MuxFileHook().writeFile(file, buffer_.get(), count, &done, nullptr);
    // A short write counts as failure too.
    return ok != FALSE && done == count;
}

} // namespace tarvik

// A bit-serial reader of a finished program file, through its own handle, for the SVCD
// scan-offset pass.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/win/win_types.h"

namespace tarvik {

constexpr uint32_t kMuxReadBufferBytes = 1048576;

class MuxBitReader {
  public:
    MuxBitReader() = default;
    ~MuxBitReader() { Close(); }
    MuxBitReader(const MuxBitReader&) = delete;
    MuxBitReader& operator=(const MuxBitReader&) = delete;

    // Opens the file for reading, sharing read and write with the handle that writes it,
    // and reads the first buffer. False when it cannot be opened or holds no byte.
    bool Open(const std::string& path);
    // Bits most significant first; false once the end of the file was reached.
    bool ReadBit(uint32_t& bit);
    bool ReadBits(uint32_t& value, int32_t count);
    // Moves to the next byte boundary and searches byte by byte for the 32-bit code; true
    // with the code just consumed, false at the end of the file.
    bool FindStartCode(uint32_t code);
    // Bits consumed since Open.
    uint64_t BitPosition() const { return bits_; }
    bool AtEnd() const { return end_; }
    // Closes the handle; a second call does nothing.
    void Close();

  private:
    bool Refill();

    HANDLE file_ = nullptr;
    std::unique_ptr<uint8_t[]> buffer_;
    uint32_t bytes_ = 0;    // in the buffer
    uint32_t position_ = 0; // of the current byte in the buffer
    int32_t bitsLeft_ = 8;  // in the current byte, 8..1
    uint64_t bits_ = 0;
    bool end_ = false;
};

} // namespace tarvik

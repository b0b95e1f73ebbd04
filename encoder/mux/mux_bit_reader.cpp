// The SVCD scan-offset pass's reader of the finished program file.
#include "encoder/mux/mux_bit_reader.h"

#include "encoder/mux/mux_diagnostics.h"
#include "encoder/mux/mux_file_calls.h"

namespace tarvik {

// Reads a file bit by bit through one large buffer, for a caller that searches for byte-aligned
// codes and needs their offsets. Open must succeed before anything is read; it loads the first
// buffer and resets the position. ReadBits and FindStartCode both go through ReadBit, which alone
// advances the position, counts bits and calls for the next buffer, so BitPosition stays exact
// whichever of them is used.
bool MuxBitReader::Open(const std::string& path) {
    Close();
    const MuxFileCalls& calls = MuxFileHook();
    file_ = calls.createFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) {
        file_ = nullptr;
        DiscardText("Tarvik: Unable to open file %s for reading.", path.c_str());
        return false;
    }
    if (!buffer_) {
        buffer_ = std::make_unique<uint8_t[]>(kMuxReadBufferBytes);
    }
    position_ = 0;
    bitsLeft_ = 8;
    bits_ = 0;
    end_ = false;
    if (!Refill()) {
        DiscardText("Tarvik: Unable to read from file %s.", path.c_str());
        return false;
    }
    return true;
}

bool MuxBitReader::Refill() {
    DWORD got = 0;
    const BOOL ok =
        MuxFileHook().readFile(file_, buffer_.get(), kMuxReadBufferBytes, &got, nullptr);
    // A read that fails and a read of no bytes both count as the end of the file.
    if (ok == FALSE || got == 0) {
        bytes_ = 0;
        end_ = true;
        return false;
    }
    bytes_ = got;
    return true;
}

bool MuxBitReader::ReadBit(uint32_t& bit) {
    if (end_) {
        return false;
    }
    bit = (buffer_[position_] >> (bitsLeft_ - 1)) & 1u;
    --bitsLeft_;
    ++bits_;
    if (bitsLeft_ == 0) {
        bitsLeft_ = 8;
        if (++position_ == bytes_) {
            // Only a full buffer can have more of the file behind it.
            if (bytes_ == kMuxReadBufferBytes) {
                // When the file length is an exact multiple of the buffer size, this read gets
                // nothing and sets end_.
                Refill();
            } else {
                end_ = true;
            }
            position_ = 0;
        }
    }
    return true;
}

bool MuxBitReader::ReadBits(uint32_t& value, int32_t count) {
    value = 0;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t bit = 0;
        if (!ReadBit(bit)) {
            return false;
        }
        value = (value << 1) | bit;
    }
    return true;
}

bool MuxBitReader::FindStartCode(uint32_t code) {
    uint32_t bit = 0;
    // Drops the rest of a partly read byte; with bitsLeft_ at 8 nothing is skipped.
    while (bitsLeft_ != 8) {
        if (!ReadBit(bit)) {
            return false;
        }
    }
    uint32_t window = 0;
    if (!ReadBits(window, 32)) {
        return false;
    }
    while (window != code) {
        uint32_t next = 0;
        if (!ReadBits(next, 8)) {
            return false;
        }
        // The oldest byte falls off the top: 0x00000001 followed by 0xB2 becomes 0x000001B2.
        window = (window << 8) | next;
    }
    return true;
}

void MuxBitReader::Close() {
    if (file_ != nullptr) {
        MuxFileHook().closeHandle(file_);
        file_ = nullptr;
    }
}

} // namespace tarvik

// Coded-stream buffer: the coders append bits through a PrimBitCursor, the
// multiplexer takes whole bytes out in stream byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tarvik {

class BitWriter {
  public:
    static constexpr std::size_t kInitialBytes = std::size_t(1) << 20;
    // ReadBytes hands out 32-bit counts, so the buffer never reaches 2 GiB.
    static constexpr std::size_t kMaxBytes = std::size_t(1) << 30;

    // Makes a writer on its owner's cursor variables (the cursor's word pointer
    // and free-bit count): a zero-filled buffer of kInitialBytes, the cursor at
    // its start with 32 free bits. Null when the buffer cannot be allocated.
    static std::unique_ptr<BitWriter> Make(uint32_t** word, int32_t* freeBits);

    ~BitWriter();
    BitWriter(const BitWriter&) = delete;
    BitWriter& operator=(const BitWriter&) = delete;

    // Room check before a unit whose coded size is at most bytes: grows the
    // buffer (zero-filled, the cursor rebased) when the unit might not fit.
    // False when it cannot grow (allocation refused, or past kMaxBytes); the
    // owner must then not write the unit. The coders themselves never check.
    bool EnsureRoom(std::int64_t bytes);

    // Copies up to len bytes of complete words to dest in stream byte order and
    // removes them from the buffer; the partial cursor word stays. Returns the
    // number of bytes copied (0 for len <= 0).
    std::int32_t ReadBytes(std::uint8_t* dest, std::int32_t len);

    // The read at the end of a stream: as ReadBytes, then, once every complete
    // word is out, also the whole bytes of the partial cursor word. The bits of
    // a last unfinished byte stay at the front of the cursor word. Only for a
    // stream that its owner has ended: the cursor word's handed-out bytes
    // cannot be written any more.
    std::int32_t ReadBytesToEnd(std::uint8_t* dest, std::int32_t len);

    // Every bit written since the writer was made, read-outs included.
    double BitCount() const;

    // A place in the stream to come back to: the cursor and the bits of its word there.
    // It stays good while nothing is read out and EnsureRoom does not grow the buffer.
    struct Mark {
        std::uint8_t* word = nullptr;
        std::int32_t freeBits = 32;
        std::uint32_t bits = 0;
    };
    Mark MarkHere() const;
    // Takes back every bit written since mark: the cursor returns to it, and the words the
    // cursor passed are zero again, as the unwritten rest of the buffer always is.
    void Rewind(const Mark& mark);

    // Bytes handed out by ReadBytes so far.
    std::int64_t BytesHandedOut() const { return handedOut_; }

    // Bytes the buffer holds now (for tests of growth).
    std::size_t Capacity() const { return capacity_; }

    // Test seam: count as if bytes had been handed out already, so counts
    // past 2 GiB can be checked without streaming that much.
    void StartHandedOutAtForTest(std::int64_t bytes) { handedOut_ = bytes; }

  private:
    BitWriter(uint32_t** word, int32_t* freeBits, std::uint8_t* buffer);

    std::uint8_t* cursorByte() const { return reinterpret_cast<std::uint8_t*>(*word_); }

    uint32_t** word_;
    int32_t* freeBits_;
    std::uint8_t* start_;
    std::uint8_t* swappedEnd_; // end of the words already in stream byte order
    std::int64_t handedOut_ = 0;
    std::size_t capacity_ = kInitialBytes;
};

} // namespace tarvik

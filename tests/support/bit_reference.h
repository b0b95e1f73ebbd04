// Reference bit output for tests: a plain bit vector written most significant
// bit first, and a view of the bits a PrimBitCursor has written into words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class BitVectorWriter {
  public:
    // Appends the low n bits of value (n 0..64), most significant first.
    void Put(std::uint64_t value, int n);
    void Append(const std::vector<bool>& bits);
    // Zero bits up to the next byte boundary.
    void AlignToByte();

    std::size_t BitCount() const { return bits_.size(); }
    const std::vector<bool>& Bits() const { return bits_; }
    // The bits as bytes; a last partial byte is padded with zero bits.
    std::vector<std::uint8_t> Bytes() const;

  private:
    std::vector<bool> bits_;
};

// "0101..." for printing and comparing short patterns.
std::string BitString(const std::vector<bool>& bits);
std::vector<bool> BitsOf(const std::string& pattern); // '0'/'1', other characters skipped

// A zero-filled word buffer with a cursor on it, starting byteOffset bytes
// into its storage (so the words may be misaligned), with guard bytes after.
class CursorBuffer {
  public:
    explicit CursorBuffer(std::size_t words = 4096, std::size_t byteOffset = 0);
    CursorBuffer(const CursorBuffer&) = delete;
    CursorBuffer& operator=(const CursorBuffer&) = delete;

    std::uint32_t** word() { return &word_; }
    std::int32_t* freeBits() { return &freeBits_; }

    std::size_t BitCount() const;
    // The written bits: whole words and the used top bits of the cursor word.
    std::vector<bool> Bits() const;
    // The written bits, rounded up to a whole byte with zero bits.
    std::vector<std::uint8_t> Bytes() const;
    // True when every byte after the cursor word is still zero.
    bool TailIsZero() const;

  private:
    std::vector<std::uint8_t> storage_;
    std::uint8_t* start_;
    std::uint32_t* word_;
    std::int32_t freeBits_ = 32;
};

} // namespace testsupport

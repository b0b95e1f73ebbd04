// Reference bit output for tests.
#include "tests/support/bit_reference.h"

#include <cstring>
#include <stdexcept>

namespace testsupport {

// Bits go out highest first, so Put(5, 4) appends 0101. Bits of value above n are ignored and n =
// 0 appends nothing; the limit of 64 keeps the shift defined.
void BitVectorWriter::Put(std::uint64_t value, int n) {
    if (n < 0 || n > 64)
        throw std::invalid_argument("bit count");
    for (int i = n - 1; i >= 0; --i)
        bits_.push_back(((value >> i) & 1u) != 0);
}

void BitVectorWriter::Append(const std::vector<bool>& bits) {
    bits_.insert(bits_.end(), bits.begin(), bits.end());
}

// Adds at most seven zeros, and none when the count is already a multiple of 8.
void BitVectorWriter::AlignToByte() {
    while (bits_.size() % 8)
        bits_.push_back(false);
}

// The first bit lands in 0x80 of the first byte. Ten bits take two bytes, and the six unused low
// bits of the second stay zero.
static std::vector<std::uint8_t> packBits(const std::vector<bool>& bits) {
    std::vector<std::uint8_t> out((bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i])
            out[i / 8] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
    return out;
}

std::vector<std::uint8_t> BitVectorWriter::Bytes() const {
    return packBits(bits_);
}

std::string BitString(const std::vector<bool>& bits) {
    std::string s;
    for (bool b : bits)
        s.push_back(b ? '1' : '0');
    return s;
}

std::vector<bool> BitsOf(const std::string& pattern) {
    std::vector<bool> bits;
    // Other characters are skipped, so a pattern may be grouped with spaces.
    for (char c : pattern)
        if (c == '0' || c == '1')
            bits.push_back(c == '1');
    return bits;
}

// Room for the cursor word and the word a straddling field enters.
constexpr std::size_t kGuardBytes = 64;

CursorBuffer::CursorBuffer(std::size_t words, std::size_t byteOffset)
    : storage_(byteOffset + 4 * words + kGuardBytes, 0) {
    start_ = storage_.data() + byteOffset;
    word_ = reinterpret_cast<std::uint32_t*>(start_);
}

std::size_t CursorBuffer::BitCount() const {
    auto used = static_cast<std::size_t>(reinterpret_cast<const std::uint8_t*>(word_) - start_);
    // The cursor's word counts only with its used bits: two full words and 20 free bits give 64 +
    // 32 - 20 = 76.
    return used * 8 + 32 - static_cast<std::size_t>(freeBits_);
}

std::vector<bool> CursorBuffer::Bits() const {
    std::vector<bool> bits;
    std::size_t n = BitCount();
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t w;
        // Copying allows a start that byteOffset has left unaligned. The words are read in the
        // machine's own byte order, and bit 0 is the top bit of the first.
        std::memcpy(&w, start_ + 4 * (i / 32), 4);
        bits.push_back(((w >> (31 - i % 32)) & 1u) != 0);
    }
    return bits;
}

std::vector<std::uint8_t> CursorBuffer::Bytes() const {
    return packBits(Bits());
}

bool CursorBuffer::TailIsZero() const {
    // The check starts behind the cursor's word, so it catches stray writes into the guard bytes
    // but not leftover bits in the word itself.
    const std::uint8_t* after = reinterpret_cast<const std::uint8_t*>(word_) + 4;
    for (const std::uint8_t* p = after; p < storage_.data() + storage_.size(); ++p)
        if (*p)
            return false;
    return true;
}

} // namespace testsupport

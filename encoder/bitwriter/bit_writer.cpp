// Coded-stream buffer.
#include "encoder/bitwriter/bit_writer.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tarvik {

namespace {

std::uint8_t* allocateZeroed(std::size_t bytes) {
    return static_cast<std::uint8_t*>(std::calloc(bytes, 1));
}

void release(std::uint8_t* buffer) {
    std::free(buffer);
}

// Puts one host-order word into stream byte order (most significant first).
void toStreamOrder(std::uint8_t* p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    if constexpr (std::endian::native == std::endian::little)
        w = __builtin_bswap32(w);
    std::memcpy(p, &w, 4);
}

// The cursor word and the word a straddling field enters.
constexpr std::size_t kCursorBytes = 8;

} // namespace

std::unique_ptr<BitWriter> BitWriter::Make(uint32_t** word, int32_t* freeBits) {
    if (!word || !freeBits)
        return nullptr;
    std::uint8_t* buffer = allocateZeroed(kInitialBytes);
    if (!buffer)
        return nullptr;
    BitWriter* writer = new (std::nothrow) BitWriter(word, freeBits, buffer);
    if (!writer)
        release(buffer);
    return std::unique_ptr<BitWriter>(writer);
}

BitWriter::BitWriter(uint32_t** word, int32_t* freeBits, std::uint8_t* buffer)
    : word_(word), freeBits_(freeBits), start_(buffer), swappedEnd_(buffer) {
    *word_ = reinterpret_cast<uint32_t*>(start_);
    *freeBits_ = 32;
}

BitWriter::~BitWriter() {
    release(start_);
}

bool BitWriter::EnsureRoom(std::int64_t bytes) {
    if (bytes < 0)
        bytes = 0;
    std::size_t used = static_cast<std::size_t>(cursorByte() - start_);
    if (static_cast<std::uint64_t>(bytes) > kMaxBytes)
        return false;
    std::size_t needed = used + kCursorBytes + static_cast<std::size_t>(bytes);
    if (needed <= capacity_)
        return true;
    if (needed > kMaxBytes)
        return false;
    std::size_t grown = capacity_;
    while (grown < needed)
        grown *= 2;
    if (grown > kMaxBytes)
        grown = kMaxBytes;
    std::uint8_t* bigger = allocateZeroed(grown);
    if (!bigger)
        return false;
    // Everything past the cursor word is zero, so the used bytes and the
    // cursor word are all that move.
    std::memcpy(bigger, start_, used + 4);
    std::size_t swapped = static_cast<std::size_t>(swappedEnd_ - start_);
    release(start_);
    start_ = bigger;
    capacity_ = grown;
    swappedEnd_ = start_ + swapped;
    *word_ = reinterpret_cast<uint32_t*>(start_ + used);
    return true;
}

std::int32_t BitWriter::ReadBytes(std::uint8_t* dest, std::int32_t len) {
    if (len <= 0)
        return 0;
    std::uint8_t* cursor = cursorByte();
    for (std::uint8_t* p = swappedEnd_; p + 4 <= cursor; p += 4)
        toStreamOrder(p);
    std::size_t avail = static_cast<std::size_t>(cursor - start_);
    std::size_t n = static_cast<std::size_t>(len);
    if (n <= avail) {
        std::memcpy(dest, start_, n);
        std::memmove(start_, start_ + n, avail - n + 4);
        cursor -= n;
        std::memset(cursor + 4, 0, n);
    } else {
        n = avail;
        std::memcpy(dest, start_, n);
        std::memmove(start_, cursor, 4);
        cursor = start_;
        std::memset(cursor + 4, 0, n);
    }
    *word_ = reinterpret_cast<uint32_t*>(cursor);
    swappedEnd_ = cursor;
    handedOut_ += static_cast<std::int64_t>(n);
    return static_cast<std::int32_t>(n);
}

std::int32_t BitWriter::ReadBytesToEnd(std::uint8_t* dest, std::int32_t len) {
    std::int32_t n = ReadBytes(dest, len);
    if (n == len || len <= 0)
        return n;
    // ReadBytes took every complete word, so the cursor word is at the start.
    std::uint32_t w;
    std::memcpy(&w, start_, 4);
    // At least one bit is free, so at most three bytes are whole.
    const std::int32_t whole = (32 - *freeBits_) / 8;
    const std::int32_t take = whole < len - n ? whole : len - n;
    for (std::int32_t i = 0; i < take; ++i)
        dest[n + i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
    if (take > 0) {
        w <<= 8 * take;
        std::memcpy(start_, &w, 4);
        *freeBits_ += 8 * take;
        handedOut_ += take;
    }
    return n + take;
}

BitWriter::Mark BitWriter::MarkHere() const {
    Mark mark;
    mark.word = cursorByte();
    mark.freeBits = *freeBits_;
    std::memcpy(&mark.bits, mark.word, 4);
    return mark;
}

void BitWriter::Rewind(const Mark& mark) {
    // A field never writes past the word after the cursor, which then becomes the cursor.
    std::uint8_t* end = cursorByte() + 4;
    std::memset(mark.word, 0, static_cast<std::size_t>(end - mark.word));
    std::memcpy(mark.word, &mark.bits, 4);
    *word_ = reinterpret_cast<uint32_t*>(mark.word);
    *freeBits_ = mark.freeBits;
}

double BitWriter::BitCount() const {
    std::int64_t bytes = handedOut_ + (cursorByte() - start_);
    return static_cast<double>(bytes * 8 + 32 - *freeBits_);
}

} // namespace tarvik

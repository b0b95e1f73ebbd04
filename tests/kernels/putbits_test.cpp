// primPutBits against the reference bit vector.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "kernels/vlc.h"
#include "tests/support/bit_reference.h"

using testsupport::BitVectorWriter;
using testsupport::CursorBuffer;

namespace {

// Loads through memcpy in the machine's own byte order, so the expected words can be written as
// plain 32-bit numbers.
std::uint32_t wordAt(const std::uint32_t* base, int i) {
    std::uint32_t w;
    std::memcpy(&w, base + i, 4);
    return w;
}

} // namespace

TEST(PutBits, RandomFieldsMatchReferenceFromEveryByteOffset) {
    std::mt19937 rng(20240611);
    for (std::size_t offset : {0, 1, 2, 3}) {
        SCOPED_TRACE(offset);
        CursorBuffer buf(2048, offset);
        BitVectorWriter ref;
        for (int i = 0; i < 1500; ++i) {
            // Values carry bits above n, which must not leak into the stream.
            std::uint32_t v = rng();
            // The remainder gives widths 0 to 32, so empty and whole-word fields both occur.
            int n = static_cast<int>(rng() % 33);
            if (i % 97 == 0)
                n = 32;
            ASSERT_EQ(primPutBits(buf.word(), buf.freeBits(), v, n), PRIM_STS_OK);
            // The mask is built for widths below 32 only, since shifting a 32-bit one by 32 is
            // undefined.
            ref.Put(n == 32 ? v : v & ((1u << n) - 1u), n);
            // A word just filled shows as 32 free bits in the next one, not as 0 in the old.
            ASSERT_GE(*buf.freeBits(), 1);
            ASSERT_LE(*buf.freeBits(), 32);
        }
        EXPECT_EQ(buf.Bits(), ref.Bits());
        EXPECT_TRUE(buf.TailIsZero());
    }
}

TEST(PutBits, StraddlingAndWholeWordFields) {
    {
        CursorBuffer buf(4);
        std::uint32_t* first = *buf.word();
        // Five ones leave 27 bits free. The next 32 ones fill those and put the last 5 at the top
        // of the second word, giving 0xF8000000 with 27 free again.
        primPutBits(buf.word(), buf.freeBits(), 31, 5);
        primPutBits(buf.word(), buf.freeBits(), 0xFFFFFFFFu, 32);
        EXPECT_EQ(wordAt(first, 0), 0xFFFFFFFFu);
        EXPECT_EQ(wordAt(first, 1), 0xF8000000u);
        EXPECT_EQ(*buf.word(), first + 1);
        EXPECT_EQ(*buf.freeBits(), 27);
    }
    {
        CursorBuffer buf(4);
        std::uint32_t* first = *buf.word();
        primPutBits(buf.word(), buf.freeBits(), 0x12345678u, 32);
        EXPECT_EQ(wordAt(first, 0), 0x12345678u);
        EXPECT_EQ(*buf.word(), first + 1);
        EXPECT_EQ(*buf.freeBits(), 32);
        primPutBits(buf.word(), buf.freeBits(), 0xFFFFFFFFu, 0);
        EXPECT_EQ(*buf.word(), first + 1);
        EXPECT_EQ(*buf.freeBits(), 32);
        EXPECT_TRUE(buf.TailIsZero());
    }
}

// The coded-stream buffer against the reference bit vector.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "encoder/bitwriter/bit_writer.h"
#include "kernels/vlc.h"
#include "tests/support/bit_reference.h"

using tarvik::BitWriter;
using testsupport::BitVectorWriter;

namespace {

struct Stream {
    PrimBitCursor cursor;
    std::unique_ptr<BitWriter> writer = BitWriter::Make(&cursor.word, &cursor.freeBits);
    BitVectorWriter ref;
    std::vector<std::uint8_t> out;

    void put(std::uint32_t v, int n) {
        primPutBits(&cursor.word, &cursor.freeBits, v, n);
        ref.Put(n == 32 ? v : v & ((1u << n) - 1u), n);
    }
    std::int32_t read(std::int32_t len) {
        std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::max(len, 0)) + 16, 0xAA);
        std::int32_t got = writer->ReadBytes(buf.data(), len);
        out.insert(out.end(), buf.begin(), buf.begin() + got);
        return got;
    }
    // The handed-out bytes are the reference stream's first bytes.
    void expectPrefix() const {
        std::vector<std::uint8_t> want = ref.Bytes();
        ASSERT_LE(out.size(), want.size());
        want.resize(out.size());
        EXPECT_EQ(out, want);
    }
};

} // namespace

TEST(BitWriter, ReadOutOfCompleteWordsOnly) {
    Stream s;
    ASSERT_NE(s.writer, nullptr);
    EXPECT_EQ(s.read(100), 0); // nothing complete yet
    EXPECT_EQ(s.writer->BitCount(), 0.0);

    for (int i = 0; i < 10; ++i)
        s.put(0x3FF ^ static_cast<std::uint32_t>(i * 37), 10); // 100 bits
    EXPECT_EQ(s.read(8), 8);
    EXPECT_EQ(s.writer->BitCount(), 100.0);
    // 3 complete words: 4 bytes are left of them; the partial word stays.
    EXPECT_EQ(s.read(1000), 4);
    EXPECT_EQ(s.writer->BitCount(), 100.0);
    s.put(0x5A5A5, 20); // continues the partial word
    s.put(0, 12);
    EXPECT_EQ(s.read(1000), 4);
    s.expectPrefix();
    EXPECT_EQ(s.writer->BitCount(), 132.0);
    EXPECT_EQ(s.writer->BytesHandedOut(), 16);
    EXPECT_EQ(s.read(0), 0);
    EXPECT_EQ(s.read(-4), 0);
}

TEST(BitWriter, RandomWritesAndReadsGiveTheReferenceStream) {
    std::mt19937 rng(7);
    for (int round = 0; round < 4; ++round) {
        Stream s;
        ASSERT_NE(s.writer, nullptr);
        for (int step = 0; step < 4000; ++step) {
            if (rng() % 8 == 0) {
                std::int32_t len = static_cast<std::int32_t>(rng() % 64);
                s.read(len);
            } else {
                s.put(rng(), static_cast<int>(rng() % 33));
            }
            ASSERT_EQ(s.writer->BitCount(), double(s.ref.BitCount()));
        }
        s.read(1 << 20);
        s.expectPrefix();
        EXPECT_EQ(s.writer->BytesHandedOut(), std::int64_t(s.out.size()));
        EXPECT_EQ(s.out.size(), s.ref.BitCount() / 32 * 4);
    }
}

TEST(BitWriter, CountsStayExactPast2GiB) {
    Stream s;
    const std::int64_t start = (std::int64_t(1) << 31) - 6;
    s.writer->StartHandedOutAtForTest(start);
    for (int i = 0; i < 8; ++i)
        s.put(0xDEADBEEF, 32);
    s.put(1, 3);
    EXPECT_EQ(s.read(10), 10);
    EXPECT_EQ(s.writer->BytesHandedOut(), start + 10);
    EXPECT_EQ(s.writer->BitCount(), double(start * 8 + 8 * 32 + 3));
    EXPECT_EQ(s.read(100), 22);
    EXPECT_EQ(s.writer->BytesHandedOut(), start + 32);
    EXPECT_EQ(s.writer->BitCount(), double((start + 32) * 8 + 3));
    s.expectPrefix();
}

TEST(BitWriter, GrowthKeepsEveryBit) {
    Stream s;
    std::mt19937 rng(11);
    // 3 MiB without any read-out, after one read-out that leaves the cursor
    // off a word boundary.
    s.put(0xABCDEF01, 32);
    s.put(0x7, 5);
    EXPECT_EQ(s.read(3), 3);
    for (int unit = 0; unit < 3 * 1024; ++unit) {
        ASSERT_TRUE(s.writer->EnsureRoom(1024)) << unit;
        for (int i = 0; i < 256; ++i)
            s.put(rng(), 32);
    }
    EXPECT_GT(s.writer->Capacity(), BitWriter::kInitialBytes);
    EXPECT_EQ(s.writer->BitCount(), double(s.ref.BitCount()));
    while (s.read(1 << 20) > 0) {
    }
    s.expectPrefix();
    EXPECT_EQ(s.out.size() * 8, s.ref.BitCount() - 5); // the 5 bits of the partial word stay
}

TEST(BitWriter, RefusedGrowthWritesNothing) {
    Stream s;
    s.put(0x1234, 16);
    EXPECT_FALSE(s.writer->EnsureRoom(std::int64_t(BitWriter::kMaxBytes)));
    EXPECT_FALSE(s.writer->EnsureRoom(std::int64_t(1) << 40));
    EXPECT_EQ(s.writer->Capacity(), BitWriter::kInitialBytes);
    EXPECT_EQ(s.writer->BitCount(), 16.0);
    // Still usable after the refusal.
    EXPECT_TRUE(s.writer->EnsureRoom(4096));
    s.put(0x5678, 16);
    EXPECT_EQ(s.read(8), 4);
    s.expectPrefix();
}

TEST(BitWriter, EndReadAlsoYieldsTheWholeBytesOfThePartialWord) {
    struct Case {
        int tailBits; // bits written after two complete words
        std::int32_t len;
        std::int32_t want;
    };
    const Case cases[] = {
        {0, 100, 8}, {8, 100, 9}, {24, 100, 11}, {31, 100, 11}, {13, 100, 9}, {24, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tailBits);
        Stream s;
        s.put(0x000001B3, 32);
        s.put(0xCAFEF00D, 32);
        for (int i = 0; i < c.tailBits; ++i)
            s.put(static_cast<std::uint32_t>(i * 5 + 1), 1);
        const double bits = s.writer->BitCount();
        std::vector<std::uint8_t> buf(static_cast<std::size_t>(c.len) + 8, 0xAA);
        ASSERT_EQ(s.writer->ReadBytesToEnd(buf.data(), c.len), c.want);
        EXPECT_EQ(buf[static_cast<std::size_t>(c.want)], 0xAA); // nothing past the count
        s.out.assign(buf.begin(), buf.begin() + c.want);
        s.expectPrefix();
        EXPECT_EQ(s.writer->BitCount(), bits);
        EXPECT_EQ(s.writer->BytesHandedOut(), c.want);
        // What is left (whole bytes beyond len, or the unfinished byte) still reads
        // out, and the bits after it continue the stream.
        s.put(0x5, 3);
        s.put(0, (8 - (c.tailBits + 3) % 8) % 8);
        std::vector<std::uint8_t> rest(64, 0);
        const std::int32_t more = s.writer->ReadBytesToEnd(rest.data(), 64);
        s.out.insert(s.out.end(), rest.begin(), rest.begin() + more);
        EXPECT_EQ(static_cast<double>(s.out.size() * 8), s.writer->BitCount());
        s.expectPrefix();
    }
}

// Bits written after a mark and taken back leave the stream as if they had never been
// written, wherever in a word the mark falls and however many words they crossed.
TEST(BitWriter, RewindTakesBackEveryBitSinceTheMark) {
    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
        Stream s;
        ASSERT_NE(s.writer, nullptr);
        const int before = static_cast<int>(rng() % 12);
        for (int i = 0; i < before; ++i) {
            s.put(rng(), static_cast<int>(rng() % 33));
        }
        const BitWriter::Mark mark = s.writer->MarkHere();
        const double markedCount = s.writer->BitCount();
        testsupport::BitVectorWriter kept = s.ref;
        // Up to nine words of ones: any bit left behind would show in what follows.
        const int taken = static_cast<int>(rng() % 10);
        for (int i = 0; i < taken; ++i) {
            s.put(0xFFFFFFFFu, 32);
        }
        s.put(0xFFFFFFFFu, static_cast<int>(rng() % 33));
        s.writer->Rewind(mark);
        EXPECT_EQ(s.writer->BitCount(), markedCount);
        s.ref = kept;
        for (int i = 0; i < 12; ++i) {
            s.put(rng() & 0x0F0F0F0Fu, static_cast<int>(rng() % 33));
        }
        std::vector<std::uint8_t> all(4096, 0xAA);
        const std::int32_t got = s.writer->ReadBytesToEnd(all.data(), 4096);
        all.resize(static_cast<std::size_t>(got));
        std::vector<std::uint8_t> want = s.ref.Bytes();
        want.resize(s.ref.BitCount() / 8);
        ASSERT_EQ(all, want) << "round " << round;
    }
}

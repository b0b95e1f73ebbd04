// Code lists, run/level tables and the block coders.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kernels/prim_heap.h"
#include "kernels/vlc.h"
#include "tests/support/bit_reference.h"

using testsupport::BitsOf;
using testsupport::BitString;
using testsupport::CursorBuffer;

namespace {

// Checks the DCT code lists, the run/level tables built from them and the block coders that read
// those tables. The lists are first parsed into plain codes, which then serve as the expected
// output for the table-driven writers; hand-written bit strings cover whole blocks and escapes.
// The tables are shared globals under a hold count, so the fixture takes one hold per test, and a
// test that drops it must take it back before it ends. Other tests cover refused allocations, null
// arguments, concurrent holds and a coefficient count that is too large.
struct ListCode {
    int length;
    std::uint32_t code;
    int run;
    int level;
};

// The words after the header are groups, one per code length from 1 up: a count, then that many
// triples of code, run and level. A count of 0 skips a length and a negative one ends the list, so
// a list without that end mark would be read past its end.
std::vector<ListCode> parseList(const PrimVlcCodeList* list) {
    std::vector<ListCode> codes;
    const PrimVlcCodeList* p = list + 2 + list[1];
    for (int length = 1;; ++length) {
        int count = *p++;
        if (count < 0)
            break;
        for (int i = 0; i < count; ++i, p += 3)
            codes.push_back({length, static_cast<std::uint32_t>(p[0]), p[1], p[2]});
    }
    return codes;
}

// Writes the code from its highest bit down and keeps leading zeros, which the number alone loses:
// length 6 with code 1 gives 000001.
std::string codeBits(const ListCode& c) {
    std::string s;
    for (int i = c.length - 1; i >= 0; --i)
        s.push_back(((c.code >> i) & 1u) ? '1' : '0');
    return s;
}

struct ListCase {
    const char* name;
    const std::array<PrimVlcCodeList, kPrimDctCoefListWords>* list;
    // The code shifted left by 4 with its length in the low bits: 0x22 is code 2 in 2 bits (10),
    // and 0x64 is code 6 in 4 bits (0110).
    std::uint32_t endOfBlockField;
    // A function rather than a pointer, because the list of cases is built before any test
    // acquires the tables and the globals change with each acquire and release.
    std::function<PrimRunLevelTable*()> table;
};

const ListCase kLists[] = {
    {"B14", &primDctCoefCodesB14, 0x22, [] { return kernRunLevelTableB14; }},
    {"B15", &primDctCoefCodesB15, 0x64, [] { return kernRunLevelTableB15; }},
};

// Largest level per run of both tables.
int largestLevel(int run) {
    if (run == 0)
        return 40;
    if (run == 1)
        return 18;
    if (run == 2)
        return 5;
    if (run == 3)
        return 4;
    if (run <= 6)
        return 3;
    if (run <= 16)
        return 2;
    return run <= 31 ? 1 : -1;
}

// 224 codes counting the two markers, and 31 as the largest run: 896 + 248 + 12 bytes.
constexpr int kTableBytes = 4 * 224 + 8 * 31 + 12; // 1156

// Holds the tables once for the length of each test. The build, acquire and release calls inside a
// test must balance around that hold, or TearDown releases a hold that is not there.
class Vlc : public ::testing::Test {
  protected:
    void SetUp() override {
        kernAcquireRunLevelTables();
        ASSERT_NE(kernRunLevelTableB14, nullptr);
        ASSERT_NE(kernRunLevelTableB15, nullptr);
    }
    void TearDown() override { kernReleaseRunLevelTables(); }
};

} // namespace

TEST_F(Vlc, CodeListsHoldTheTables) {
    for (const ListCase& lc : kLists) {
        SCOPED_TRACE(lc.name);
        const PrimVlcCodeList* list = lc.list->data();
        // 5 header words, 224 triples (672 words), 17 counts for lengths 1 to 17 and the closing
        // -1 make 695.
        EXPECT_EQ(lc.list->size(), 695u);
        EXPECT_EQ(list[0], 17);
        ASSERT_EQ(list[1], 3);
        EXPECT_EQ(list[2], 9);
        EXPECT_EQ(list[3], 5);
        EXPECT_EQ(list[4], 3);
        EXPECT_EQ(list[694], -1);
        std::vector<ListCode> codes = parseList(list);
        ASSERT_EQ(codes.size(), 224u);

        // Prefix-free with a Kraft sum of at most 1.
        std::vector<std::string> strings;
        // A code of length n uses up 1/2^n of the code space, so a sum above 1 would prove that
        // the codes cannot be prefix-free.
        double kraft = 0;
        for (const ListCode& c : codes) {
            strings.push_back(codeBits(c));
            kraft += 1.0 / double(1u << c.length);
        }
        EXPECT_LE(kraft, 1.0);
        // After sorting, a string that is a prefix of any other is also a prefix of its direct
        // successor, so comparing neighbours is enough. Equal strings are caught the same way.
        std::sort(strings.begin(), strings.end());
        for (std::size_t i = 0; i + 1 < strings.size(); ++i)
            EXPECT_NE(strings[i + 1].rfind(strings[i], 0), 0u)
                << strings[i] << " is a prefix of " << strings[i + 1];

        // Every pair once per sign, the sign as the last bit; largest levels.
        std::map<std::pair<int, int>, ListCode> pairs;
        int eob = 0, escape = 0;
        std::map<int, int> largest;
        for (const ListCode& c : codes) {
            // Run and level 254 mark the end-of-block code and 255 the escape code. Both are
            // counted and kept out of the pairs, as they stand for no coefficient.
            if (c.run == 254 && c.level == 254) {
                ++eob;
                EXPECT_EQ((c.code << 4) | std::uint32_t(c.length), lc.endOfBlockField);
                continue;
            }
            if (c.run == 255 && c.level == 255) {
                ++escape;
                EXPECT_EQ(codeBits(c), "000001");
                continue;
            }
            // A failed insertion means the pair was already there, which would leave the table
            // builder two codes for one slot.
            EXPECT_TRUE(pairs.emplace(std::make_pair(c.run, c.level), c).second)
                << "run " << c.run << " level " << c.level << " twice";
            EXPECT_EQ(c.code & 1u, c.level < 0 ? 1u : 0u);
            largest[c.run] = std::max(largest[c.run], std::abs(c.level));
        }
        EXPECT_EQ(eob, 1);
        EXPECT_EQ(escape, 1);
        EXPECT_EQ(pairs.size(), 222u);
        for (const auto& [key, c] : pairs) {
            if (key.second < 0)
                continue;
            // Both signs share one length and differ only in the last bit, so a writer can rely on
            // the sign never changing the size of a code.
            auto neg = pairs.find({key.first, -key.second});
            ASSERT_NE(neg, pairs.end());
            EXPECT_EQ(neg->second.length, c.length);
            EXPECT_EQ(neg->second.code, c.code | 1u);
        }
        // Must come before the loop below, whose indexing would itself add an entry for a missing
        // run.
        EXPECT_EQ(largest.size(), 32u);
        for (int run = 0; run <= 31; ++run)
            EXPECT_EQ(largest[run], largestLevel(run)) << "run " << run;
    }
}

// Each build must give the same bytes as the generic one, which is first in the array, and the
// plain name must agree with them too.
TEST_F(Vlc, TableBuildsAgreeAndCarryTheHeader) {
    const PrimBuildRunLevelTableFn* builds[] = {
        primBuildRunLevelTable_Generic, primBuildRunLevelTable_Sse, primBuildRunLevelTable_Sse2,
        primBuildRunLevelTable_Sse3, primBuildRunLevelTable};
    for (const ListCase& lc : kLists) {
        SCOPED_TRACE(lc.name);
        std::vector<std::vector<std::uint8_t>> bytes;
        for (const PrimBuildRunLevelTableFn* build : builds) {
            PrimRunLevelTable* t = nullptr;
            ASSERT_EQ(build(lc.list->data(), &t), PRIM_STS_OK);
            ASSERT_NE(t, nullptr);
            const std::uint32_t* w = primRunLevelWords(t);
            // The first word packs three fields: the escape code in bits 0 to 9 (code 1, length 6,
            // so 0x16), the end-of-block code in bits 10 to 19 and the largest run from bit 20.
            // For B14 the whole word is 0x1F08816.
            EXPECT_EQ(w[0] & 0x3FFu, 0x16u);
            EXPECT_EQ((w[0] >> 10) & 0x3FFu, lc.endOfBlockField);
            EXPECT_EQ(w[0] >> 20, 31u);
            auto* b = reinterpret_cast<const std::uint8_t*>(t);
            // The bytes are copied here because the table is freed before the builds are compared.
            bytes.emplace_back(b, b + kTableBytes);
            // The last run's array ends 8 bytes before the block does.
            EXPECT_EQ(w[32] + 4 * (1 + 1), std::uint32_t(kTableBytes - 8));
            EXPECT_EQ(primFreeRunLevelTable(&t), PRIM_STS_OK);
            EXPECT_EQ(t, nullptr);
        }
        for (std::size_t i = 1; i < bytes.size(); ++i)
            EXPECT_EQ(bytes[i], bytes[0]) << "build " << i;
    }
}

TEST_F(Vlc, TableBuildAllocatesOnceAndStoresNothingOnFailure) {
    for (const ListCase& lc : kLists) {
        SCOPED_TRACE(lc.name);
        // Made anew for each list, so the request and release counts start from zero.
        PrimHeapRecorder heap;
        PrimRunLevelTable* t = nullptr;
        ASSERT_EQ(primBuildRunLevelTable(lc.list->data(), &t), PRIM_STS_OK);
        ASSERT_EQ(heap.requests.size(), 1u);
        // primMalloc adds its 36 bytes of alignment and header to the 1156.
        EXPECT_EQ(heap.requests[0].bytes, std::size_t(kTableBytes + 36));
        primFreeRunLevelTable(&t);
        ASSERT_EQ(heap.releases.size(), 1u);
        // What goes back to the heap must be the address the heap gave out, not the pointer handed
        // to the caller, which lies further in because of the header and alignment.
        EXPECT_EQ(heap.releases[0].block, heap.requests[0].result);

        heap.failAll(true);
        // An address that is only compared and never followed. It shows that a failed build leaves
        // the caller's pointer alone instead of setting it to null.
        PrimRunLevelTable* sentinel = reinterpret_cast<PrimRunLevelTable*>(0x1234);
        t = sentinel;
        EXPECT_EQ(primBuildRunLevelTable(lc.list->data(), &t), PRIM_STS_NO_MEMORY);
        EXPECT_EQ(t, sentinel);
    }
}

// A table whose build failed stays null, and the next acquire builds it.
TEST_F(Vlc, FailedTableBuildIsRetriedByTheNextAcquire) {
    // Drops the fixture's hold so that the tables are freed; otherwise the acquire below would
    // only raise the count and build nothing.
    kernReleaseRunLevelTables();
    {
        PrimHeapRecorder heap;
        // Requests are numbered from 0, so this refuses the second one.
        heap.failRequest(1); // B.15 builds, B.14 is refused
        kernAcquireRunLevelTables();
        EXPECT_NE(kernRunLevelTableB15, nullptr);
        EXPECT_EQ(kernRunLevelTableB14, nullptr);
    }
    // The failed acquire still counted as a hold, so this is the second, and the release below
    // brings the count back to one.
    kernAcquireRunLevelTables();
    EXPECT_NE(kernRunLevelTableB14, nullptr);
    kernReleaseRunLevelTables(); // back to the fixture's one hold
}

TEST_F(Vlc, TableBuildAndFreeRefuseNullArguments) {
    PrimRunLevelTable* sentinel = reinterpret_cast<PrimRunLevelTable*>(0x1234);
    PrimRunLevelTable* t = sentinel;
    EXPECT_EQ(primBuildRunLevelTable(nullptr, &t), PRIM_STS_NULL_PTR);
    EXPECT_EQ(t, sentinel);
    EXPECT_EQ(primBuildRunLevelTable(primDctCoefCodesB14.data(), nullptr), PRIM_STS_NULL_PTR);
    EXPECT_EQ(primFreeRunLevelTable(nullptr), PRIM_STS_NULL_PTR);
    // The address of a null pointer is a valid argument and freeing it does nothing, unlike a null
    // address, which is refused.
    PrimRunLevelTable* empty = nullptr;
    EXPECT_EQ(primFreeRunLevelTable(&empty), PRIM_STS_OK);
    EXPECT_EQ(empty, nullptr);
}

// Every code of a list comes out of the table for its pair; pairs the table
// lacks escape.
TEST_F(Vlc, RunLevelWritersUseEveryListCode) {
    for (const ListCase& lc : kLists) {
        SCOPED_TRACE(lc.name);
        for (const ListCode& c : parseList(lc.list->data())) {
            if (c.run >= 254)
                continue;
            // The two standards differ only in how they write escapes, so for pairs in the table
            // both writers must give the same code.
            for (auto* put : {kernPutRunLevelMpeg1, kernPutRunLevelMpeg2}) {
                CursorBuffer buf(8);
                put(buf.word(), buf.freeBits(), c.run, c.level, lc.table());
                EXPECT_EQ(BitString(buf.Bits()), codeBits(c))
                    << "run " << c.run << " level " << c.level;
            }
        }
        for (int run = 0; run <= 40; ++run) {
            // One level above the largest in the table forces an escape: 6 bits of escape code, 6
            // of run and 12 of level make 24. For runs above 31 the level comes out as 0, and 24
            // bits are still expected.
            int level = largestLevel(run) + 1;
            CursorBuffer buf(8);
            kernPutRunLevelMpeg2(buf.word(), buf.freeBits(), run, -level, lc.table());
            EXPECT_EQ(buf.BitCount(), 24u) << "run " << run;
        }
    }
}

TEST_F(Vlc, BitPatterns) {
    using Writer = std::function<void(CursorBuffer&)>;
    // Takes pairs of scan position and level. The number of pairs is passed as the coefficient
    // count, so the levels must be non-zero and the positions distinct.
    auto inter = [](int mpeg, std::vector<std::pair<int, int>> coefs) -> Writer {
        return [=](CursorBuffer& b) {
            std::array<int16_t, 64> block{};
            for (auto [p, v] : coefs)
                block[kernZigzagScan[p]] = int16_t(v);
            auto put = mpeg == 1 ? kernPutInterBlockMpeg1 : kernPutInterBlockMpeg2;
            EXPECT_EQ(put(b.word(), b.freeBits(), block.data(), kernZigzagScan, kKernEobLengthB14,
                          kKernEobCodeB14, int32_t(coefs.size())),
                      PRIM_STS_OK);
        };
    };
    // Codes a block with a DC value only, so the output is the size code, the difference bits and
    // the end-of-block code.
    auto intra = [](int mpeg, const KernDcSizeCode* dc, int dcValue, int predictor,
                    uint8_t vlcFormat) -> Writer {
        return [=](CursorBuffer& b) {
            std::array<int16_t, 64> block{};
            block[0] = int16_t(dcValue);
            // A fresh copy on each call, because the writer moves the predictor to the block's DC
            // value and each row is written twice.
            int32_t pred = predictor;
            auto put = mpeg == 1 ? kernPutIntraBlockMpeg1 : kernPutIntraBlockMpeg2;
            EXPECT_EQ(put(b.word(), b.freeBits(), block.data(), &pred, dc, vlcFormat,
                          kernZigzagScan, vlcFormat ? kKernEobLengthB15 : kKernEobLengthB14,
                          vlcFormat ? kKernEobCodeB15 : kKernEobCodeB14, 0),
                      PRIM_STS_OK);
            EXPECT_EQ(pred, dcValue);
        };
    };
    auto pair = [](int mpeg, int run, int level) -> Writer {
        return [=](CursorBuffer& b) {
            (mpeg == 1 ? kernPutRunLevelMpeg1 : kernPutRunLevelMpeg2)(b.word(), b.freeBits(), run,
                                                                      level, kernRunLevelTableB14);
        };
    };
    struct Row {
        const char* what;
        Writer write;
        const char* bits;
    };
    // Spaces only separate the parts. A leading level of 1 takes the short form, 1 and a sign,
    // while later ones take 11 and a sign: hence 10, then 111, then the end code 10. DC
    // differences below zero have 2^size - 1 added: -1 gives 0 and -255 gives eight zeros. MPEG-1
    // escapes use one level byte up to 127 (-41 is 256 - 41 = 215) and two beyond that, the first
    // being 0 or 128 by sign. MPEG-2 uses 12 bits, so -2047 is 4096 - 2047 = 2049.
    const Row rows[] = {
        {"inter -1 at 0, MPEG-1", inter(1, {{0, -1}}), "11 10"},
        {"inter -1 at 0, MPEG-2", inter(2, {{0, -1}}), "11 10"},
        {"inter +2 at 0", inter(1, {{0, 2}}), "01000 10"},
        {"inter +1 at scan 2", inter(2, {{2, 1}}), "01010 10"},
        {"inter +1 at 0 then -1 at 1", inter(2, {{0, 1}, {1, -1}}), "10 111 10"},
        {"intra luma at predictor", intra(2, kernDcSizeCodesLuma, 77, 77, 0), "100 10"},
        {"intra chroma difference -1", intra(1, kernDcSizeCodesChroma, 127, 128, 0), "01 0 10"},
        {"intra luma +5, table one", intra(2, kernDcSizeCodesLuma, 133, 128, 1), "101 101 0110"},
        {"intra chroma -255", intra(2, kernDcSizeCodesChroma, 0, 255, 0), "11111110 00000000 10"},
        {"MPEG-1 escape run 33 level 1", pair(1, 33, 1), "000001 100001 00000001"},
        {"MPEG-1 escape level 200", pair(1, 0, 200), "000001 000000 00000000 11001000"},
        {"MPEG-1 escape level -128", pair(1, 0, -128), "000001 000000 10000000 10000000"},
        {"MPEG-1 escape level -41", pair(1, 0, -41), "000001 000000 11010111"},
        {"MPEG-1 escape level 41", pair(1, 0, 41), "000001 000000 00101001"},
        {"MPEG-2 escape level 41", pair(2, 0, 41), "000001 000000 000000101001"},
        {"MPEG-2 escape level -2047", pair(2, 0, -2047), "000001 000000 100000000001"},
        {"run 31 level 1", pair(2, 31, 1), "0000 0000 0001 1011 0"},
        {"MPEG-2 escape run 32 level 1", pair(2, 32, 1), "000001 100000 000000000001"},
    };
    for (const Row& row : rows) {
        // From a word boundary and from the middle of a word.
        for (int lead : {0, 29}) {
            CursorBuffer buf(16, 1);
            primPutBits(buf.word(), buf.freeBits(), 0, lead);
            row.write(buf);
            std::vector<bool> bits = buf.Bits();
            bits.erase(bits.begin(), bits.begin() + lead);
            EXPECT_EQ(BitString(bits), BitString(BitsOf(row.bits))) << row.what;
            EXPECT_TRUE(buf.TailIsZero()) << row.what;
        }
    }
}

// Passes one null at a time. The call must be refused before anything changes, so the cursor, the
// free bit count, the predictor and the buffer are all checked for being untouched.
TEST_F(Vlc, NullArgumentsWriteNothing) {
    std::array<int16_t, 64> block{};
    block[0] = 50;
    block[5] = 3;
    CursorBuffer buf(8);
    std::uint32_t* start = *buf.word();
    int32_t pred = 128;
    const KernDcSizeCode* dc = kernDcSizeCodesLuma;
    const PrimRunLevelTable* t = kernRunLevelTableB14;
    struct Call {
        const char* what;
        std::function<PrimStatus()> call;
    };
    auto w = buf.word();
    auto f = buf.freeBits();
    const int16_t* b = block.data();
    const int32_t* s = kernZigzagScan;
    // The calls share one cursor and one predictor, so a call that wrote something would also
    // upset the checks after it. The last two go through the stubs, which take no table argument
    // and look it up themselves.
    const Call calls[] = {
        {"intra word",
         [&] { return kernCodeIntraBlockMpeg1(nullptr, f, b, &pred, dc, t, s, 2, 2, 1); }},
        {"intra free",
         [&] { return kernCodeIntraBlockMpeg2(w, nullptr, b, &pred, dc, t, s, 2, 2, 1); }},
        {"intra block",
         [&] { return kernCodeIntraBlockMpeg1(w, f, nullptr, &pred, dc, t, s, 2, 2, 1); }},
        {"intra pred",
         [&] { return kernCodeIntraBlockMpeg2(w, f, b, nullptr, dc, t, s, 2, 2, 1); }},
        {"intra dc",
         [&] { return kernCodeIntraBlockMpeg1(w, f, b, &pred, nullptr, t, s, 2, 2, 1); }},
        {"intra table",
         [&] { return kernCodeIntraBlockMpeg2(w, f, b, &pred, dc, nullptr, s, 2, 2, 1); }},
        {"intra scan",
         [&] { return kernCodeIntraBlockMpeg1(w, f, b, &pred, dc, t, nullptr, 2, 2, 1); }},
        {"inter word", [&] { return kernCodeInterBlockMpeg1(nullptr, f, b, t, s, 2, 2, 2); }},
        {"inter free", [&] { return kernCodeInterBlockMpeg2(w, nullptr, b, t, s, 2, 2, 2); }},
        {"inter block", [&] { return kernCodeInterBlockMpeg1(w, f, nullptr, t, s, 2, 2, 2); }},
        {"inter table", [&] { return kernCodeInterBlockMpeg2(w, f, b, nullptr, s, 2, 2, 2); }},
        {"inter scan", [&] { return kernCodeInterBlockMpeg1(w, f, b, t, nullptr, 2, 2, 2); }},
        {"stub intra pred",
         [&] { return kernPutIntraBlockMpeg1(w, f, b, nullptr, dc, 1, s, 4, 6, 1); }},
        {"stub inter block", [&] { return kernPutInterBlockMpeg2(w, f, nullptr, s, 2, 2, 2); }},
    };
    for (const Call& c : calls) {
        EXPECT_EQ(c.call(), PRIM_STS_NULL_PTR) << c.what;
        EXPECT_EQ(*buf.word(), start) << c.what;
        EXPECT_EQ(*buf.freeBits(), 32) << c.what;
        EXPECT_EQ(pred, 128) << c.what;
    }
    EXPECT_TRUE(buf.TailIsZero());
}

// Acquire and release are counted; a table that is not there (never built, or
// already released) is null, and the stubs refuse to code with it.
TEST_F(Vlc, TablesAreCountedAndRefusedWhenAbsent) {
    // Keeping the addresses shows that a second acquire neither rebuilds nor moves the tables, and
    // that an inner release does not free them.
    PrimRunLevelTable* b14 = kernRunLevelTableB14;
    PrimRunLevelTable* b15 = kernRunLevelTableB15;
    kernAcquireRunLevelTables();
    EXPECT_EQ(kernRunLevelTableB14, b14);
    EXPECT_EQ(kernRunLevelTableB15, b15);
    kernReleaseRunLevelTables();
    EXPECT_EQ(kernRunLevelTableB14, b14);
    EXPECT_EQ(kernRunLevelTableB15, b15);
    kernReleaseRunLevelTables(); // the fixture's hold: the last one
    EXPECT_EQ(kernRunLevelTableB14, nullptr);
    EXPECT_EQ(kernRunLevelTableB15, nullptr);

    std::array<int16_t, 64> block{};
    block[0] = 3;
    CursorBuffer buf(8);
    int32_t pred = 0;
    EXPECT_EQ(
        kernPutInterBlockMpeg1(buf.word(), buf.freeBits(), block.data(), kernZigzagScan, 2, 2, 1),
        PRIM_STS_NULL_PTR);
    EXPECT_EQ(kernPutIntraBlockMpeg2(buf.word(), buf.freeBits(), block.data(), &pred,
                                     kernDcSizeCodesLuma, 1, kernZigzagScan, 4, 6, 0),
              PRIM_STS_NULL_PTR);
    EXPECT_EQ(buf.BitCount(), 0u);
    EXPECT_EQ(pred, 0);

    // Encoders made and destroyed on several threads while one holds the
    // tables: nobody sees them vanish.
    kernAcquireRunLevelTables();
    ASSERT_NE(kernRunLevelTableB14, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([] {
            for (int k = 0; k < 200; ++k) {
                kernAcquireRunLevelTables();
                EXPECT_NE(kernRunLevelTableB14, nullptr);
                EXPECT_NE(kernRunLevelTableB15, nullptr);
                kernReleaseRunLevelTables();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_NE(kernRunLevelTableB14, nullptr);
    EXPECT_NE(kernRunLevelTableB15, nullptr);
}

// A count larger than the block's non-zero coefficients stops after scan
// position 63 and gives the bits of the right count; the scan table sits at
// the end of a heap block so that a read past it fails under ASan.
TEST_F(Vlc, CountTooLargeStopsAtPosition63) {
    std::vector<int32_t> scan(kernAlternateScan, kernAlternateScan + 64);
    std::array<int16_t, 64> block{};
    block[kernAlternateScan[0]] = 9;
    block[kernAlternateScan[7]] = -2;
    // The last coefficient sits at the final scan position, so the right count also walks the
    // whole block. The 55 zeros before it exceed the longest run in the table and force an escape.
    block[kernAlternateScan[63]] = 1;
    for (int mpeg : {1, 2}) {
        CursorBuffer right(16), wrong(16);
        // Separate predictors, since each intra call updates its own and the second must start
        // from the same value as the first.
        int32_t p1 = 0, p2 = 0;
        auto intra = mpeg == 1 ? kernCodeIntraBlockMpeg1 : kernCodeIntraBlockMpeg2;
        auto inter = mpeg == 1 ? kernCodeInterBlockMpeg1 : kernCodeInterBlockMpeg2;
        intra(right.word(), right.freeBits(), block.data(), &p1, kernDcSizeCodesLuma,
              kernRunLevelTableB15, scan.data(), 4, 6, 2);
        intra(wrong.word(), wrong.freeBits(), block.data(), &p2, kernDcSizeCodesLuma,
              kernRunLevelTableB15, scan.data(), 4, 6, 1000);
        // Appended to the same buffer, so the inter block starts wherever the intra block stopped,
        // normally in the middle of a word. The count is 3 here and 2 above because inter coding
        // also counts position 0.
        inter(right.word(), right.freeBits(), block.data(), kernRunLevelTableB14, scan.data(), 2, 2,
              3);
        inter(wrong.word(), wrong.freeBits(), block.data(), kernRunLevelTableB14, scan.data(), 2, 2,
              1000);
        EXPECT_EQ(wrong.Bits(), right.Bits()) << "MPEG-" << mpeg;
    }
}

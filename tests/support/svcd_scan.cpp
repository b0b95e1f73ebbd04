// The SVCD scanner: video payloads gathered with their file offsets, I pictures found by
// their start code and coding type, blocks before the first slice.
#include "tests/support/svcd_scan.h"

#include <gtest/gtest.h>

#include "tests/support/program_stream.h"

namespace testsupport {

// Integer division splits the sector into 4500 per minute and 75 per second, and each part goes
// into one BCD byte, tens in the high nibble. Sector 4650 gives minute 1, second 62 % 60 = 2 and
// frame 0, so the bytes are 01 82 80. Sector 0 gives 00 80 80, the same bytes as kSvcdPlaceholder.
SvcdAddress SvcdSectorAddress(std::int32_t sector) {
    auto bcd = [](std::int32_t v) { return std::uint8_t((v / 10) << 4 | v % 10); };
    const std::int32_t minute = sector / 4500, second = sector / 75 % 60, frame = sector % 75;
    return {bcd(minute), std::uint8_t(0x80 | bcd(second)), std::uint8_t(0x80 | bcd(frame))};
}

SvcdScan ScanSvcdFile(const std::vector<std::uint8_t>& bytes) {
    SvcdScan out;
    const PsStream ps = ParseProgramStream(bytes);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(ps.errors.empty()) << ps.errors.front();
    for (const auto& pack : ps.packs) {
        for (const auto& k : pack.packets) {
            if (k.streamId != 0xE0) {
                continue;
            }
            out.packetStarts.push_back(out.es.size());
            for (std::size_t j = 0; j < k.payloadBytes; ++j) {
                out.es.push_back(bytes[k.payloadOffset + j]);
                // Grows in step with es, so one index serves both. Searching the joined payloads
                // also finds a start code that is split between two packets, and this map leads
                // back to the file.
                out.esToFile.push_back(k.payloadOffset + j);
            }
        }
    }
    const std::vector<std::uint8_t>& es = out.es;
    auto startCodeAt = [&es](std::size_t p, std::uint8_t code) {
        return p + 4 <= es.size() && es[p] == 0 && es[p + 1] == 0 && es[p + 2] == 1 &&
               es[p + 3] == code;
    };
    for (std::size_t p = 0; p + 6 <= es.size(); ++p) {
        if (!startCodeAt(p, 0x00) || ((es[p + 5] >> 3) & 7) != 1) {
            continue;
        }
        SvcdPicture pic;
        pic.sector = std::int32_t(out.esToFile[p] / kSvcdSectorBytes);
        // The block comes before the first slice.
        for (std::size_t q = p + 4; q + 18 <= es.size(); ++q) {
            // Slice start codes run from 01 to AF. Stopping at the first one keeps the search from
            // running on through this picture's slices into the headers of a later picture.
            if (es[q] == 0 && es[q + 1] == 0 && es[q + 2] == 1 && es[q + 3] >= 0x01 &&
                es[q + 3] <= 0xAF) {
                break;
            }
            // User data with another tag or length does not match and the search goes on past it.
            if (startCodeAt(q, 0xB2) && es[q + 4] == 0x10 && es[q + 5] == 0x0E) {
                pic.hasBlock = true;
                // The block is 4 start code bytes, tag, length and 12 address bytes, 18 in all.
                // Its last byte lies 17 after its first in the file only if no pack or packet
                // header comes between them.
                pic.blockInOneRun = out.esToFile[q + 17] - out.esToFile[q] == 17;
                for (std::size_t f = 0; f < 12; ++f) {
                    // Kept byte by byte, so the addresses can be read back even from a block that
                    // is split between packets.
                    pic.fieldOffsets[f] = out.esToFile[q + 6 + f];
                }
                break;
            }
        }
        out.pictures.push_back(pic);
    }
    return out;
}

// Field f takes offsets 3f to 3f + 2, so field 2 reads entries 6, 7 and 8. Call it only for a
// picture with hasBlock set: without a block the offsets are all 0 and do not point at an address.
SvcdAddress SvcdFieldAt(const std::vector<std::uint8_t>& bytes, const SvcdPicture& pic, int field) {
    return {bytes[pic.fieldOffsets[std::size_t(field) * 3]],
            bytes[pic.fieldOffsets[std::size_t(field) * 3 + 1]],
            bytes[pic.fieldOffsets[std::size_t(field) * 3 + 2]]};
}

int CheckSvcdAddresses(const std::vector<std::uint8_t>& bytes, const SvcdScan& scan,
                       std::int32_t k) {
    const auto& pics = scan.pictures;
    const auto n = std::int32_t(pics.size());
    int patched = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        SCOPED_TRACE(testing::Message() << "I picture " << i << " of " << n);
        const SvcdPicture& pic = pics[std::size_t(i)];
        EXPECT_TRUE(pic.hasBlock);
        if (!pic.hasBlock) {
            continue;
        }
        std::array<SvcdAddress, 4> want{kSvcdPlaceholder, kSvcdPlaceholder, kSvcdPlaceholder,
                                        kSvcdPlaceholder};
        if (pic.blockInOneRun) {
            auto at = [&pics](std::int32_t j) {
                return SvcdSectorAddress(pics[std::size_t(j)].sector);
            };
            want[0] = i == 0 ? kSvcdNoNeighbour : at(i - 1);
            want[1] = i == n - 1 ? kSvcdNoNeighbour : at(i + 1);
            want[2] = i >= k ? at(i - k) : at(0);
            want[3] = i + k < n - 1 ? at(i + k) : at(n - 1);
            ++patched;
        }
        for (int f = 0; f < 4; ++f) {
            EXPECT_EQ(SvcdFieldAt(bytes, pic, f), want[std::size_t(f)]) << "field " << f;
        }
    }
    return patched;
}

} // namespace testsupport

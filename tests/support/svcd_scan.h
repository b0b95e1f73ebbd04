// A scanner of finished SVCD program streams: finds every I picture of the video stream,
// the sector it begins in and its scan-offset user-data block (00 00 01 B2, tag 0x10, length
// 0x0E, then four 3-byte sector addresses: previous, next, backward and forward I picture),
// and checks the addresses against the pictures' own sectors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

inline constexpr std::size_t kSvcdSectorBytes = 2324;

// Minute, second and frame (75 per second) of a sector, in BCD; the second and frame bytes
// carry 0x80.
using SvcdAddress = std::array<std::uint8_t, 3>;
SvcdAddress SvcdSectorAddress(std::int32_t sector);
inline constexpr SvcdAddress kSvcdNoNeighbour = {0xFF, 0xFF, 0xFF};
inline constexpr SvcdAddress kSvcdPlaceholder = {0x00, 0x80, 0x80};

// One I picture as the file shows it.
struct SvcdPicture {
    std::int32_t sector = 0;                    // of its first byte
    bool hasBlock = false;                      // a scan-offset block follows its headers
    bool blockInOneRun = false;                 // the block's 18 bytes are consecutive in the file
    std::array<std::size_t, 12> fieldOffsets{}; // file offsets of the four addresses
};

struct SvcdScan {
    std::vector<SvcdPicture> pictures;
    std::vector<std::size_t> esToFile; // file offset of each video elementary-stream byte
    std::vector<std::uint8_t> es;
    std::vector<std::size_t> packetStarts; // elementary-stream offsets where video packets begin
};

// Scans a whole program stream (a parse error fails the calling test).
SvcdScan ScanSvcdFile(const std::vector<std::uint8_t>& bytes);

// Address field 0..3 of a picture as the file holds it.
SvcdAddress SvcdFieldAt(const std::vector<std::uint8_t>& bytes, const SvcdPicture& pic, int field);

// Checks every I picture's four addresses (k: the backward and forward distance in I
// pictures): a block that lies in one run of bytes carries the addresses of its neighbours,
// any other keeps the placeholders. Failures fail the calling test; returns the pictures that
// were checked against real addresses.
int CheckSvcdAddresses(const std::vector<std::uint8_t>& bytes, const SvcdScan& scan,
                       std::int32_t k);

} // namespace testsupport

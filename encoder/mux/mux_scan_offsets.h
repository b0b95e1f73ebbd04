// The arithmetic of the SVCD scan offsets: sector addresses and which I pictures are the
// neighbours of each.
#pragma once

#include <cstdint>

namespace tarvik {

// Bytes of the user-data block the video encoder leaves in front of each SVCD I picture:
// start code, tag, length, then four 3-byte addresses.
constexpr uint32_t kScanUserDataCode = 0x000001B2;
constexpr uint32_t kScanOffsetTag = 0x10;
constexpr uint32_t kScanOffsetLength = 0x0E;
constexpr int32_t kScanAddressBytes = 3;
constexpr int32_t kScanPatchBytes = 4 * kScanAddressBytes;

// The address of sector n as minute, second and frame of a disc (75 sectors a second),
// each in BCD, the second and frame with their top bit set. Minutes beyond 99 do not fit;
// output is split long before that.
void ScanSectorAddress(int32_t sector, uint8_t out[kScanAddressBytes]);

// K: the I pictures in about 7 seconds, ceil(frame rate x 7 / GOP length). 0 for a
// frame_rate_code outside 1..5 or a GOP length below 1.
int32_t ScanOffsetStride(int32_t frameRateCode, int32_t gopLength);

// The record indexes whose addresses I picture i of n carries; -1 stands for no picture.
struct ScanNeighbours {
    int32_t previous;
    int32_t next;
    int32_t backward;
    int32_t forward;
};
ScanNeighbours ScanNeighboursOf(int32_t i, int32_t n, int32_t k);

} // namespace tarvik

// Sector addresses and neighbour rules of the SVCD scan offsets.
#include "encoder/mux/mux_scan_offsets.h"

#include <cmath>

namespace tarvik {

namespace {

constexpr int32_t kSectorsPerSecond = 75;
constexpr int32_t kSectorsPerMinute = 60 * kSectorsPerSecond;
constexpr double kScanSeconds = 7.0;
constexpr uint8_t kAddressMark = 0x80;

// Holds two decimal digits: 59 gives 0x59, while a hundreds digit is dropped, so 100 gives 0x00.
uint8_t Bcd(int32_t v) {
    return uint8_t(((v / 10) % 10) << 4 | (v % 10));
}

} // namespace

// Sector 4660 is minute 1, second 2, frame 10, stored as 01 82 90 in hex.
void ScanSectorAddress(int32_t sector, uint8_t out[kScanAddressBytes]) {
    const int32_t minutes = sector / kSectorsPerMinute;
    const int32_t seconds = (sector % kSectorsPerMinute) / kSectorsPerSecond;
    const int32_t frames = sector % kSectorsPerSecond;
    out[0] = Bcd(minutes);
    out[1] = uint8_t(kAddressMark | Bcd(seconds));
    out[2] = uint8_t(kAddressMark | Bcd(frames));
}

int32_t ScanOffsetStride(int32_t frameRateCode, int32_t gopLength) {
    static constexpr double kRates[5] = {24000.0 / 1001.0, 24.0, 25.0, 30000.0 / 1001.0, 30.0};
    if (frameRateCode < 1 || frameRateCode > 5 || gopLength < 1) {
        return 0;
    }
    // Rounding up keeps the stride at 1 or more for long GOPs; code 3 with a GOP of 15 gives 175 /
    // 15, so 12.
    return int32_t(std::ceil(kRates[frameRateCode - 1] * kScanSeconds / gopLength));
}

ScanNeighbours ScanNeighboursOf(int32_t i, int32_t n, int32_t k) {
    ScanNeighbours r;
    r.previous = i == 0 ? -1 : i - 1;
    r.next = i == n - 1 ? -1 : i + 1;
    // Unlike previous and next, the far jumps clamp to the first and last picture: with n = 10 and
    // k = 4, picture 2 gets 0 and 6, picture 7 gets 3 and 9. A k of 0 yields i itself.
    r.backward = i > k - 1 ? i - k : 0;
    r.forward = i < n - k - 1 ? i + k : n - 1;
    return r;
}

} // namespace tarvik

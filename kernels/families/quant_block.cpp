// Constant tables of the fixed-reciprocal forward quantisers.
#include "kernels/families/quant_block.h"

#include <array>

#include "kernels/quant.h"

namespace {

constexpr uint16_t kScaleRecip[64] = {
    65535, 65535, 32768, 21848, 16384, 13108, 10924, 9364, 8192, 7282, 6554, 5960, 5462,
    5042,  4682,  4370,  4096,  3856,  3641,  3450,  3277, 3121, 2979, 2850, 2731, 2621,
    2521,  2428,  2341,  2259,  2185,  2114,  2048,  1986, 1928, 1873, 1821, 1772, 1725,
    1681,  1639,  1598,  1561,  1524,  1490,  1457,  1425, 1394, 1366, 1337, 1310, 1286,
    1261,  1237,  1214,  1191,  1171,  1150,  1129,  1111, 1093, 1074, 1057, 1041,
};
static_assert(sizeof(kScaleRecip) / sizeof(kScaleRecip[0]) == 64);

constexpr std::array<std::array<uint16_t, 8>, 64> makeScaleRecip() {
    std::array<std::array<uint16_t, 8>, 64> rows{};
    for (int q = 0; q < 64; ++q)
        for (int lane = 0; lane < 8; ++lane)
            rows[q][lane] = kScaleRecip[q];
    // These two rows carry per-lane values of their own.
    rows[36] = {1821, 1822, 1823, 1824, 1825, 1826, 1827, 1828};
    rows[37] = {1772, 1772, 1772, 1772, 1772, 1773, 1774, 1775};
    return rows;
}

constexpr std::array<uint16_t, 64> makeIntraDefaultRecip() {
    std::array<uint16_t, 64> d{};
    for (int i = 0; i < 64; ++i)
        d[i] = static_cast<uint16_t>((65536 + kernIntraMatrix[i] - 1) / kernIntraMatrix[i]);
    d[47] = 1129; // one below ceil(65536 / 58)
    return d;
}

} // namespace

alignas(16) const std::array<std::array<uint16_t, 8>, 64> primQuantScaleRecip = makeScaleRecip();
alignas(16) const std::array<uint16_t, 64> primQuantIntraDefaultRecip = makeIntraDefaultRecip();

static_assert(makeIntraDefaultRecip()[0] == 8192 && makeIntraDefaultRecip()[1] == 4096 &&
              makeIntraDefaultRecip()[2] == 3450 && makeIntraDefaultRecip()[3] == 2979 &&
              makeIntraDefaultRecip()[4] == 2521 && makeIntraDefaultRecip()[5] == 2428 &&
              makeIntraDefaultRecip()[6] == 2260 && makeIntraDefaultRecip()[7] == 1928);

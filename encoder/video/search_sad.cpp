// Plain references of the motion search's sums of absolute differences.
#include "encoder/video/search_sad.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace tarvik {

namespace {

// Samples are widened to int32_t before the subtraction, so the difference keeps its sign until
// std::abs: 3 against 250 adds 247.
int32_t RowSad(const uint8_t* a, const uint8_t* b, int32_t width) {
    int32_t sum = 0;
    for (int32_t i = 0; i < width; ++i) {
        sum += std::abs(int32_t{a[i]} - int32_t{b[i]});
    }
    return sum;
}

} // namespace

int32_t SearchSad4x4_Generic(const uint8_t* a, const uint8_t* b, int32_t step) {
    int32_t sum = 0;
    for (int32_t row = 0; row < 4; ++row) {
        sum += RowSad(a + row * step, b + row * step, 4);
    }
    return sum;
}

int32_t SearchSad4x4Row_Generic(const uint8_t* block, const uint8_t* ref, int32_t step, int32_t n,
                                int32_t* costs) {
    // Starts above any possible cost (at most 4080), so the first candidate always replaces it;
    // with n of 0 it would be returned as it is.
    int32_t least = INT32_MAX;
    for (int32_t i = 0; i < n; ++i) {
        costs[i] = SearchSad4x4_Generic(block, ref + i, step);
        least = std::min(least, costs[i]);
    }
    return least;
}

int32_t SearchSad4x4Column_Generic(const uint8_t* block, const uint8_t* ref, int32_t step,
                                   int32_t n, int32_t* costs) {
    int32_t least = INT32_MAX;
    for (int32_t i = 0; i < n; ++i) {
        // The row offset is widened before the multiplication, so i * step is not formed in 32
        // bits.
        costs[i] = SearchSad4x4_Generic(block, ref + static_cast<std::ptrdiff_t>(i) * step, step);
        least = std::min(least, costs[i]);
    }
    return least;
}

int32_t SearchSad16x16_Generic(const uint8_t* ref, const uint8_t* cur, int32_t step,
                               int32_t bound) {
    int32_t sum = 0;
    for (int32_t row = 0; row < 16; row += 2) {
        sum += RowSad(ref + row * step, cur + row * step, 16);
        sum += RowSad(ref + (row + 1) * step, cur + (row + 1) * step, 16);
        // Tested only after both rows of a pair, since the partial sum returned here must equal
        // that of SearchSad16x16. With bound 1000 and sums of 600 and 1100 after two pairs, 1100
        // is returned; a bound of 0 or less ends after the first pair.
        if (sum >= bound) {
            return sum;
        }
    }
    return sum;
}

} // namespace tarvik

// Exactly sized sample blocks for kernel tests.
#include "tests/support/sample_plane.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

namespace testsupport {

// Poisons the whole allocation and then zeroes the samples through at(), which needs origin_ set
// first, so only the gaps between rows stay poisoned.
SamplePlane::SamplePlane(int rows, int cols, int32_t step) : rows_(rows), cols_(cols), step_(step) {
    assert(rows > 0 && cols > 0 && std::abs(step) >= cols);
    // With 3 rows, 5 columns and step -8 the span is 21 and row 0 starts at byte 16.
    const std::size_t span =
        std::size_t(rows - 1) * std::size_t(std::abs(step)) + std::size_t(cols);
    storage_.reset(new uint8_t[span]);
    std::memset(storage_.get(), kPoison, span);
    origin_ = storage_.get() + (step < 0 ? std::size_t(rows - 1) * std::size_t(-step) : 0);
    for (int y = 0; y < rows; ++y) {
        std::memset(&at(0, y), 0, std::size_t(cols));
    }
}

} // namespace testsupport

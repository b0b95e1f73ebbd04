// A block of 8-bit samples in a heap allocation of exactly the bytes its rows
// span, so that a kernel reading one row or column too many leaves the
// allocation (AddressSanitizer reports it) and the bytes between rows hold a
// poison value that changes any result they leak into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace testsupport {

class SamplePlane {
  public:
    static constexpr uint8_t kPoison = 0xff;

    // rows rows of cols samples, row y at origin() + y * step; |step| >= cols,
    // and a negative step puts row 0 at the end of the allocation.
    SamplePlane(int rows, int cols, int32_t step);

    uint8_t* origin() { return origin_; }
    const uint8_t* origin() const { return origin_; }
    int32_t step() const { return step_; }
    int rows() const { return rows_; }
    int cols() const { return cols_; }
    uint8_t& at(int x, int y) { return origin_[std::ptrdiff_t(y) * step_ + x]; }
    uint8_t at(int x, int y) const { return origin_[std::ptrdiff_t(y) * step_ + x]; }

  private:
    int rows_, cols_;
    int32_t step_;
    std::unique_ptr<uint8_t[]> storage_;
    uint8_t* origin_;
};

} // namespace testsupport

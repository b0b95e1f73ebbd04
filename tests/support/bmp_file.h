// 24-bit bottom-up bitmaps as memory DIBs (a 40-byte information header followed by the
// padded pixel rows) and as .bmp files, for tests that hand pictures to ffmpeg and back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A memory DIB of width x height with every pixel zero: header filled (size 40, one plane,
// 24 bits, image size stride x height), rows padded to 4 bytes.
std::vector<uint8_t> makeDib24(int32_t width, int32_t height);
// Row stride of a 24-bit bitmap.
inline int64_t dib24Stride(int64_t width) {
    return (3 * width + 3) & ~int64_t{3};
}
// The pixel bytes (B, G, R) at picture column x of memory row row (row 0 is the bottom).
inline uint8_t* dib24Pixel(std::vector<uint8_t>& dib, int32_t width, int32_t x, int32_t row) {
    return dib.data() + 40 + row * dib24Stride(width) + 3 * x;
}

// Writes the memory DIB as a .bmp file (file header in front); throws std::runtime_error.
void writeBmpFile(const std::string& path, const std::vector<uint8_t>& dib);
// Reads a 24-bit bottom-up .bmp file into a memory DIB; throws std::runtime_error for any other.
std::vector<uint8_t> readBmpFile(const std::string& path);

} // namespace testsupport

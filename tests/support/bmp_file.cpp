// 24-bit bitmaps as memory DIBs and .bmp files.
#include "tests/support/bmp_file.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {
namespace {

constexpr size_t kFileHeaderBytes = 14;
constexpr size_t kInfoHeaderBytes = 40;

// Copying through memcpy matters because some header fields sit at unaligned addresses, such as
// the 32-bit size at byte 2 of the file header.
template <class T> void put(uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof value);
}
template <class T> T get(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

} // namespace

std::vector<uint8_t> makeDib24(int32_t width, int32_t height) {
    // A 5 x 2 picture has a stride of 16, so 32 image bytes and 72 with the header. Neither
    // dimension may be negative, since the product is taken in size_t.
    const size_t image = size_t(dib24Stride(width)) * size_t(height);
    std::vector<uint8_t> dib(kInfoHeaderBytes + image, 0);
    put<uint32_t>(&dib[0], kInfoHeaderBytes);
    put<int32_t>(&dib[4], width);
    put<int32_t>(&dib[8], height);
    put<uint16_t>(&dib[12], 1);
    put<uint16_t>(&dib[14], 24);
    put<uint32_t>(&dib[20], uint32_t(image));
    return dib;
}

void writeBmpFile(const std::string& path, const std::vector<uint8_t>& dib) {
    uint8_t header[kFileHeaderBytes] = {'B', 'M'};
    put<uint32_t>(header + 2, uint32_t(kFileHeaderBytes + dib.size()));
    put<uint32_t>(header + 10, uint32_t(kFileHeaderBytes + kInfoHeaderBytes));
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    out.write(reinterpret_cast<const char*>(dib.data()), std::streamsize(dib.size()));
    // A failed open leaves the stream failed and turns both writes into no-ops, so this test also
    // catches a path that cannot be opened.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> readBmpFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    // The length test comes first because it keeps the fixed-offset header reads inside the file.
    if (file.size() < kFileHeaderBytes + kInfoHeaderBytes || file[0] != 'B' || file[1] != 'M')
        throw std::runtime_error(path + " is not a bitmap file");
    const uint8_t* info = file.data() + kFileHeaderBytes;
    const int32_t width = get<int32_t>(info + 4);
    const int32_t height = get<int32_t>(info + 8);
    const uint32_t pixelsAt = get<uint32_t>(file.data() + 10);
    // A negative height means top-down rows, which the DIB helpers do not handle.
    if (get<uint16_t>(info + 14) != 24 || width < 1 || height < 1)
        throw std::runtime_error(path + " is not a 24-bit bottom-up bitmap");
    std::vector<uint8_t> dib = makeDib24(width, height);
    // With pixels at 54, a 5 x 2 picture needs 54 + 32 = 86 bytes; anything after them is ignored.
    if (pixelsAt + dib.size() - kInfoHeaderBytes > file.size())
        throw std::runtime_error(path + " is cut short");
    std::memcpy(dib.data() + kInfoHeaderBytes, file.data() + pixelsAt,
                dib.size() - kInfoHeaderBytes);
    return dib;
}

} // namespace testsupport

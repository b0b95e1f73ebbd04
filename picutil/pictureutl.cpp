// The PICTUREUTL COM class: argument checks, temporaries and error reports around the
// conversions.
#include "picutil/pictureutl.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>

#include "picture/kern_picture.h"
#include "picutil/conversions.h"

namespace lumvor {
namespace {

// The text form of CLSID_PICTUREUTL, kept as a macro so that it can be joined with other literals
// in the script below. The two must stay equal, or clients would look up a class the module does
// not serve.
#define PICTUREUTL_CLSID "{A7220B29-6598-499A-948E-70FF65FE662E}"
#define PICTUREUTL_CLASS_KEY "CLSID\\" PICTUREUTL_CLSID

// Links both ProgIDs to the class identity and the identity to the module's path. The CLSID parent
// is marked kRegNoRemove because all registered COM classes share it. The Apartment threading
// model suits the object's unlocked state, see Bands().
constexpr platform::RegScriptKey kRegistryScript[] = {
    {"Lumvor.PICTUREUTL.1", "PICTUREUTL Class"},
    {"Lumvor.PICTUREUTL.1\\CLSID", PICTUREUTL_CLSID},
    {"Lumvor.PICTUREUTL", "PICTUREUTL Class"},
    {"Lumvor.PICTUREUTL\\CLSID", PICTUREUTL_CLSID},
    {"Lumvor.PICTUREUTL\\CurVer", "Lumvor.PICTUREUTL.1"},
    {"CLSID", nullptr, platform::kRegNoRemove},
    {PICTUREUTL_CLASS_KEY, "PICTUREUTL Class", platform::kRegForceRemove},
    {PICTUREUTL_CLASS_KEY "\\ProgID", "Lumvor.PICTUREUTL.1"},
    {PICTUREUTL_CLASS_KEY "\\VersionIndependentProgID", "Lumvor.PICTUREUTL"},
    {PICTUREUTL_CLASS_KEY "\\Programmable", nullptr, platform::kRegForceRemove},
    {PICTUREUTL_CLASS_KEY "\\InprocServer32", "%MODULE%", platform::kRegPlain, "ThreadingModel",
     "Apartment"},
    // The script names a type library that the module does not carry.
    {PICTUREUTL_CLASS_KEY "\\TypeLib", "{07AAB75E-71A3-4EA6-B9D4-EB6D21D78236}"},
};

// Shared by the guards at the top of the methods and by DllCanUnloadNow, which reaches it through
// LumvorModuleState().
platform::ModuleState gModuleState{kProjectName};

// The nothrow form turns a failed allocation into a null pointer, which the methods report as
// E_OUTOFMEMORY instead of letting an exception cross the COM boundary. The bytes are not
// initialised.
std::unique_ptr<uint8_t[]> FreeStore(std::size_t bytes) {
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytes]);
}

// Atomic because it may be replaced while another thread allocates. Relaxed order covers the
// pointer itself and orders no other memory.
std::atomic<TemporaryAllocator> gAllocate{&FreeStore};

std::unique_ptr<uint8_t[]> Temporary(std::size_t bytes) {
    return gAllocate.load(std::memory_order_relaxed)(bytes);
}

// The 40-byte bitmap information header, as a DIB stores it (little-endian, unaligned).
constexpr std::size_t kHeaderBytes = 40;
// Byte offsets of biWidth, biHeight, biPlanes, biBitCount and biSizeImage in a BITMAPINFOHEADER.
constexpr std::size_t kWidthAt = 4;
constexpr std::size_t kHeightAt = 8;
constexpr std::size_t kPlanesAt = 12;
constexpr std::size_t kBitCountAt = 14;
constexpr std::size_t kSizeImageAt = 20;
constexpr int kDibBitCount = 24;

// Copying bytes avoids an unaligned access. T must have the width of the stored field: the bit
// count takes 16 bits, and a wider read would mix in the field after it.
template <class T> T ReadField(const BYTE* header, std::size_t at) {
    T value;
    std::memcpy(&value, header + at, sizeof value);
    return value;
}
// Callers name T explicitly because its size decides how many bytes are written; a deduced size_t
// for kHeaderBytes could spill over into the width field.
template <class T> void WriteField(BYTE* header, std::size_t at, T value) {
    std::memcpy(header + at, &value, sizeof value);
}

constexpr int64_t kLargestCount = std::numeric_limits<int32_t>::max();

// Sizes in 64 bits, so no product can wrap before it is compared.
bool FitsCount(int64_t bytes) {
    // Tests the upper bound alone. A negative count passes, so callers have to check the signs of
    // the sizes as well.
    return bytes <= kLargestCount;
}
bool IsPicture(int64_t width, int64_t height) {
    return width >= 1 && height >= 1;
}
// Header plus padded rows: 5 x 2 pixels give 40 + 16 x 2 = 72 bytes.
int64_t DibBytes(int64_t width, int64_t height) {
    return int64_t(kHeaderBytes) + dibStride(width) * height;
}

// Error information belongs to a thread, so this has to run on the thread that made the call, not
// inside work handed to the bands.
HRESULT Fail(HRESULT hr, const char* text) {
    return platform::reportError(CLSID_PICTUREUTL, text, GUID_NULL, hr);
}
HRESULT NullPointer() {
    return Fail(E_POINTER, kNullPointerText);
}
HRESULT OutOfRange() {
    return Fail(E_INVALIDARG, kSizeOutOfRangeText);
}
HRESULT NoMemory() {
    return Fail(E_OUTOFMEMORY, kNoMemoryText);
}

// Yuv420ToDib's converter steps by whole groups of eight columns and pairs of rows.
// Below these a conversion is quicker on the calling thread than shared out: picture rows per
// band of the bitmap conversion, destination pixels of a plane-set resize.
constexpr int32_t kMinBandRows = 32;
constexpr int64_t kMinBandPixels = 128 * 128;

// These limits stand in for the checks ConvertYuv420ToRgb24 leaves to its caller. A width that is
// a multiple of 8 also makes 3 x width a multiple of 4, so its unpadded rows match the bitmap
// stride: 24 columns take 72 bytes.
constexpr int kInverseWidthMultiple = 8;
constexpr int kInverseMinWidth = 16;
constexpr int kInverseMinHeight = 4;

} // namespace

std::span<const platform::RegScriptKey> PictureUtlRegistryScript() {
    return kRegistryScript;
}

platform::ModuleState& LumvorModuleState() {
    return gModuleState;
}

// Null restores the default. Later temporaries are affected, not those already handed out, and
// since the unique_ptr releases them with delete[], a replacement must supply memory that fits
// that.
void SetTemporaryAllocator(TemporaryAllocator allocate) {
    gAllocate.store(allocate ? allocate : &FreeStore, std::memory_order_relaxed);
}

// Filling the tables at creation keeps that cost out of the first conversion and means band
// threads find them ready.
HRESULT PICTUREUTL::FinalConstruct() {
    platform::ModuleStateGuard guard(gModuleState);
    BuildRgbToYuvTables();
    return S_OK;
}

HRESULT PICTUREUTL::DibToYuv420(BYTE* pixels, int width, int height, BYTE* y, BYTE* u, BYTE* v) {
    // Declared first so that it is destroyed last, after the temporaries of the call are gone.
    platform::ModuleStateGuard guard(gModuleState);
    if (!pixels || !y || !u || !v)
        return NullPointer();
    if (!IsPicture(width, height) || !FitsCount(dibStride(width) * height))
        return OutOfRange();
    const std::size_t full = std::size_t(width) * std::size_t(height);
    // Full-size Cb and Cr; Y goes straight to the caller's plane.
    std::unique_ptr<uint8_t[]> chroma = Temporary(2 * full);
    if (!chroma)
        return NoMemory();
    // One allocation holds both planes, Cb in the first half and Cr in the second.
    uint8_t* cb = chroma.get();
    uint8_t* cr = cb + full;
    // Bands of an even number of picture rows (the last takes what is left): each converts its
    // rows and reduces their chroma, exactly as the whole picture at once would.
    RowBands* bands = height >= 2 * kMinBandRows ? Bands() : nullptr;
    // Height 100 with four threads gives 3 bands and a step of 32: rows 0 to 31, 32 to 63 and 64
    // to 99. Clearing the low bit of the step keeps a 2x2 chroma block from being split between
    // two bands.
    const int count = bands ? std::min(bands->threads(), height / kMinBandRows) : 1;
    const int32_t step = (height / count) & ~1;
    const std::size_t w = std::size_t(width), stride = std::size_t(dibStride(width));
    // Captures locals by reference, so run() must not return before the last band is done. Bands
    // write separate row ranges of all the planes and need no lock.
    const auto band = [&](int b) {
        const int32_t top = b * step, bottom = b == count - 1 ? height : top + step;
        const std::size_t at = std::size_t(top) * w;
        // Memory is bottom-up, so a band begins at its lowest picture row. Of 100 rows, band 32 to
        // 63 starts at memory row 36, which is picture row 63.
        ConvertDibToYuv444(pixels + std::size_t(height - bottom) * stride, width, bottom - top,
                           y + at, cb + at, cr + at);
        const std::size_t half = std::size_t(top / 2) * (w / 2);
        ReduceChroma420(cb + at, width, bottom - top, u + half);
        ReduceChroma420(cr + at, width, bottom - top, v + half);
    };
    if (bands)
        bands->run(count, band);
    else
        band(0);
    return S_OK;
}

HRESULT PICTUREUTL::Yuv420ToDib(int width, int height, BYTE* y, BYTE* u, BYTE* v, BYTE* dib) {
    platform::ModuleStateGuard guard(gModuleState);
    if (!y || !u || !v || !dib)
        return NullPointer();
    // Negative sizes fail the minimum tests, so the byte count is formed from positive values.
    if (width < kInverseMinWidth || width % kInverseWidthMultiple != 0 ||
        height < kInverseMinHeight || height % 2 != 0 || !FitsCount(DibBytes(width, height)))
        return OutOfRange();
    // Allocated before the header is written, so that a failure leaves dib untouched.
    std::unique_ptr<uint8_t[]> work = Temporary(yuv420ToRgb24WorkBytes(width, height));
    if (!work)
        return NoMemory();
    // Zero is the right value for the fields not set below, among them the compression field,
    // where it means uncompressed RGB.
    std::memset(dib, 0, kHeaderBytes);
    WriteField<uint32_t>(dib, 0, kHeaderBytes);
    WriteField<int32_t>(dib, kWidthAt, width);
    // A positive height marks the rows as bottom-up, the order the converter writes them in.
    WriteField<int32_t>(dib, kHeightAt, height);
    WriteField<uint16_t>(dib, kPlanesAt, 1);
    WriteField<uint16_t>(dib, kBitCountAt, kDibBitCount);
    WriteField<uint32_t>(dib, kSizeImageAt, uint32_t(dibStride(width) * height));
    ConvertYuv420ToRgb24(y, u, v, width, height, dib + kHeaderBytes, work.get());
    return S_OK;
}

HRESULT PICTUREUTL::GetYuv420Sizes(int width, int height, int* ySize, int* uSize, int* vSize) {
    platform::ModuleStateGuard guard(gModuleState);
    if (!ySize || !uSize || !vSize)
        return NullPointer();
    // Widening before the multiplication keeps the product exact. The signs still need their own
    // test, as two negative sizes give a positive product. A 5 x 3 picture reports 15, 2 and 2
    // bytes, and a zero size is accepted.
    const int64_t luma = int64_t(width) * height;
    if (width < 0 || height < 0 || !FitsCount(luma))
        return OutOfRange();
    *ySize = int(luma);
    *uSize = *vSize = (width / 2) * (height / 2);
    return S_OK;
}

HRESULT PICTUREUTL::GetDibSize(int width, int height, int bitCount, int* size) {
    platform::ModuleStateGuard guard(gModuleState);
    if (!size)
        return NullPointer();
    if (bitCount != kDibBitCount)
        return Fail(DISP_E_EXCEPTION, kOnly24BitText);
    // Zero is allowed here, unlike in the converting methods: a height of 0 yields the 40 header
    // bytes alone.
    if (width < 0 || height < 0 || !FitsCount(DibBytes(width, height)))
        return OutOfRange();
    *size = int(DibBytes(width, height));
    return S_OK;
}

HRESULT PICTUREUTL::ResizeDib(BYTE* srcDib, int newWidth, int newHeight, BYTE* dstDib) {
    platform::ModuleStateGuard guard(gModuleState);
    if (!srcDib || !dstDib)
        return NullPointer();
    // The source size comes from the caller's header, so the pixels behind it must really cover
    // that size.
    const int32_t srcWidth = ReadField<int32_t>(srcDib, kWidthAt);
    const int32_t srcHeight = ReadField<int32_t>(srcDib, kHeightAt);
    // Only 24-bit bottom-up bitmaps: a top-down one has a negative height.
    if (ReadField<uint16_t>(srcDib, kBitCountAt) != kDibBitCount || !IsPicture(srcWidth, srcHeight))
        return Fail(E_INVALIDARG, kBadHeaderText);
    if (!FitsCount(DibBytes(srcWidth, srcHeight)) || !IsPicture(newWidth, newHeight) ||
        !FitsCount(DibBytes(newWidth, newHeight)))
        return OutOfRange();
    // Copying the whole header carries over fields such as the resolution; the three that depend
    // on the size are then replaced. The two bitmaps must not overlap.
    std::memcpy(dstDib, srcDib, kHeaderBytes);
    WriteField<int32_t>(dstDib, kWidthAt, newWidth);
    WriteField<int32_t>(dstDib, kHeightAt, newHeight);
    WriteField<uint32_t>(dstDib, kSizeImageAt, uint32_t(dibStride(newWidth) * newHeight));
    ResizeDibBilinear(srcWidth, srcHeight, srcDib + kHeaderBytes, newWidth, newHeight,
                      dstDib + kHeaderBytes);
    return S_OK;
}

HRESULT PICTUREUTL::ResizeYuv420(int srcWidth, int srcHeight, BYTE* srcY, BYTE* srcU, BYTE* srcV,
                                 int dstWidth, int dstHeight, BYTE* dstY, BYTE* dstU, BYTE* dstV) {
    platform::ModuleStateGuard guard(gModuleState);
    if (!srcY || !srcU || !srcV || !dstY || !dstU || !dstV)
        return NullPointer();
    // Every plane, chroma included, must have a pixel: a chroma plane the resize refused after
    // Y was written would leave a half-resized frame.
    if (!IsPicture(srcWidth / 2, srcHeight / 2) || !IsPicture(dstWidth / 2, dstHeight / 2) ||
        !FitsCount(int64_t(srcWidth) * srcHeight) || !FitsCount(int64_t(dstWidth) * dstHeight))
        return OutOfRange();
    // The shift halves chroma sizes, rounding down: a width of 5 gives chroma rows of 2 samples.
    const struct {
        const BYTE* src;
        BYTE* dst;
        int shift;
    } planes[] = {{srcY, dstY, 0}, {srcU, dstU, 1}, {srcV, dstV, 1}};
    // The three planes at once on the band threads of a large picture, else one after another.
    PrimStatus status[3] = {PRIM_STS_OK, PRIM_STS_OK, PRIM_STS_OK};
    // Stores the result in the plane's own slot instead of reporting it, because this may run on a
    // band thread while error information must reach the caller's thread.
    const auto resize = [&](int p) {
        const auto& plane = planes[p];
        status[p] =
            kernResizePlane(plane.src, plane.dst, srcWidth >> plane.shift, srcHeight >> plane.shift,
                            dstWidth >> plane.shift, dstHeight >> plane.shift);
    };
    RowBands* bands = int64_t(dstWidth) * dstHeight >= kMinBandPixels ? Bands() : nullptr;
    // With bands, the first pass resizes all three planes and the later passes just examine their
    // statuses. Without bands, a plane is resized on its own turn, and a failure stops the ones
    // after it.
    for (int p = 0; p < 3; ++p) {
        if (bands && p == 0)
            bands->run(3, resize);
        else if (!bands)
            resize(p);
        // Tested ahead of the general check so that a memory shortage gets its own result code.
        if (status[p] == PRIM_STS_NO_MEMORY)
            return NoMemory();
        if (status[p] < PRIM_STS_OK)
            return OutOfRange();
    }
    return S_OK;
}

// Destroys the bands, if any were made, at the final release instead of leaving them to the
// destructor.
void PICTUREUTL::FinalRelease() {
    bands_.reset();
}

// Creates the bands on first need and keeps them for later calls; bands_ stays the owner of the
// returned pointer. Null tells the caller to work on its own thread. There is no lock, so calls on
// one object must not overlap.
RowBands* PICTUREUTL::Bands() {
    if (!bands_ && !single_) {
        const int threads = PictureThreads();
        if (threads > 1)
            bands_ = std::make_unique<RowBands>(threads);
        // A RowBands that ended up with a single thread brings no gain and is dropped. Setting
        // single_ records the outcome, so later calls skip the attempt.
        if (!bands_ || bands_->threads() == 1) {
            bands_.reset();
            single_ = true;
        }
    }
    return bands_.get();
}

} // namespace lumvor

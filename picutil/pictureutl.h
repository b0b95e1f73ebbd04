// The PICTUREUTL COM class: plane and bitmap sizes, bitmap to YUV 4:2:0 and back, and the
// bitmap and plane-set resizes, each method on the caller's buffers only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "picutil/ipictureutl.h"
#include "picutil/row_bands.h"
#include "platform/com/server.h"

namespace lumvor {

// Resource identifiers the module carries: its project name and its registry script.
inline constexpr int kProjectNameResource = 100;
inline constexpr int kRegistryScriptResource = 102;
inline constexpr const char* kProjectName = "Lumvor";

// Texts of the errors the class reports.
inline constexpr const char* kOnly24BitText = "Can get bitmap size only 24 bit count";
inline constexpr const char* kSizeOutOfRangeText = "Picture size out of range";
inline constexpr const char* kNullPointerText = "Null pointer argument";
inline constexpr const char* kBadHeaderText = "Unsupported bitmap header";
inline constexpr const char* kNoMemoryText = "Not enough memory";

// The keys DllRegisterServer writes under HKEY_CLASSES_ROOT ("%MODULE%" is the module's path).
std::span<const platform::RegScriptKey> PictureUtlRegistryScript();

// The module's own state, which every method switches to while it runs.
platform::ModuleState& LumvorModuleState();

// Where the methods take their temporary buffers from: null when the bytes cannot be had.
// The free store by default; tests put a failing one in to reach the out-of-memory path.
using TemporaryAllocator = std::unique_ptr<uint8_t[]> (*)(std::size_t bytes);
void SetTemporaryAllocator(TemporaryAllocator allocate);

// Apartment threaded: every call comes on the creating thread. The object's only state is its
// band threads (PictureThreads), started at its first large conversion and joined when it goes;
// the only shared data are the conversion tables, filled once and then only read.
class PICTUREUTL : public platform::SupportErrorInfoFor<IPICTUREUTL::iid>,
                   public platform::DispatchWithoutTypeLib<IPICTUREUTL>,
                   public platform::ComObjectRoot {
  public:
    using Interfaces = platform::InterfaceMap<platform::Entry<IPICTUREUTL>,
                                              platform::Entry<IDispatch, IPICTUREUTL>,
                                              platform::Entry<ISupportErrorInfo>>;

    // Makes sure the conversion tables are filled; always S_OK.
    HRESULT FinalConstruct();

    HRESULT DibToYuv420(BYTE* pixels, int width, int height, BYTE* y, BYTE* u, BYTE* v) override;
    HRESULT Yuv420ToDib(int width, int height, BYTE* y, BYTE* u, BYTE* v, BYTE* dib) override;
    HRESULT GetYuv420Sizes(int width, int height, int* ySize, int* uSize, int* vSize) override;
    HRESULT GetDibSize(int width, int height, int bitCount, int* size) override;
    HRESULT ResizeDib(BYTE* srcDib, int newWidth, int newHeight, BYTE* dstDib) override;
    HRESULT ResizeYuv420(int srcWidth, int srcHeight, BYTE* srcY, BYTE* srcU, BYTE* srcV,
                         int dstWidth, int dstHeight, BYTE* dstY, BYTE* dstU, BYTE* dstV) override;

    void FinalRelease();

  private:
    // The band threads, or null when the conversions stay on the calling thread.
    RowBands* Bands();

    std::unique_ptr<RowBands> bands_;
    bool single_ = false; // PictureThreads said 1, or the threads could not be had
};

} // namespace lumvor

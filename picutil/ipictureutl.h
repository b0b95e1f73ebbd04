// The interface of the PICTUREUTL picture utility class, as clients bind it by vtable slot.
#pragma once

#include "platform/com/com_interfaces.h"

// Class identity of the picture utility.
inline constexpr CLSID CLSID_PICTUREUTL =
    platform::makeGuid("{A7220B29-6598-499A-948E-70FF65FE662E}");

// A dual interface: IUnknown slots 0-2, IDispatch 3-6, then slots 7-12 in the order below.
//
// Bitmap pixels are 24-bit rows, bottom-up (the first row in memory is the bottom of the
// picture), B, G, R bytes per pixel, each row padded to (3 x width + 3) & ~3 bytes. YUV 4:2:0
// planes are Y width x height, U (Cb) and V (Cr) (width / 2) x (height / 2) each, rows
// contiguous, top row first. Every buffer belongs to the caller and must hold what the sizes
// say; no pointer is kept beyond the call.
//
// Results common to every method (checked in this order, nothing written on failure):
//   E_POINTER      a null buffer or out argument
//   E_INVALIDARG   a size out of range: negative, or below 1 where a picture is converted or
//                  resized, or a buffer or size larger than a signed 32-bit count
//   E_OUTOFMEMORY  a temporary buffer could not be allocated
// Every failure also sets the thread's error information (source "Lumvor.PICTUREUTL.1" while
// the class is registered).
struct IPICTUREUTL : IDispatch {
    static constexpr IID iid = platform::makeGuid("{E46A7046-4A47-401D-BDE9-EBEC52272D9E}");

    // Converts a bitmap's pixels to Y, U = Cb and V = Cr planes (BT.601 studio range, chroma
    // averaged over each 2x2 block; an odd last column or row reaches Y only).
    virtual HRESULT DibToYuv420(BYTE* pixels, int width, int height, BYTE* y, BYTE* u,
                                BYTE* v) = 0; // 7
    // Writes a 40-byte bitmap information header and the bottom-up pixels of the planes into
    // dib. The width must be a multiple of 8 and at least 16, the height even and at least 4
    // (E_INVALIDARG otherwise).
    virtual HRESULT Yuv420ToDib(int width, int height, BYTE* y, BYTE* u, BYTE* v,
                                BYTE* dib) = 0; // 8
    // The byte counts of the three planes of a width x height picture.
    virtual HRESULT GetYuv420Sizes(int width, int height, int* ySize, int* uSize,
                                   int* vSize) = 0; // 9
    // The byte count of a bitmap with its 40-byte header. Only bitCount 24 is known: any other
    // gives DISP_E_EXCEPTION with the description "Can get bitmap size only 24 bit count",
    // after the pointer check and before the size checks.
    virtual HRESULT GetDibSize(int width, int height, int bitCount, int* size) = 0; // 10
    // Resizes a bitmap (header and pixels) bilinearly into dstDib, header included. The source
    // header must describe a 24-bit bottom-up bitmap (E_INVALIDARG otherwise).
    virtual HRESULT ResizeDib(BYTE* srcDib, int newWidth, int newHeight, BYTE* dstDib) = 0; // 11
    // Resizes the three planes linearly. Every plane, chroma included, must be at least 1 x 1.
    virtual HRESULT ResizeYuv420(int srcWidth, int srcHeight, BYTE* srcY, BYTE* srcU, BYTE* srcV,
                                 int dstWidth, int dstHeight, BYTE* dstY, BYTE* dstU,
                                 BYTE* dstV) = 0; // 12
};

inline constexpr const IID& IID_IPICTUREUTL = IPICTUREUTL::iid;

// The interface of the Tarvikoder encoder class, as clients bind it by vtable slot.
#pragma once

#include <cstdint>

#include "platform/com/com_interfaces.h"

// Class and interface identity of the encoder.
inline constexpr CLSID CLSID_Tarvikoder =
    platform::makeGuid("{62DC9C4C-6C81-4694-9D1E-A86A7B7C890C}");

// A dual interface: IUnknown slots 0-2, IDispatch 3-6, then slots 7-30 in the order below.
// Every operation returns S_OK unless its comment says otherwise; getters give E_POINTER for
// a null out argument. Setters store what they are given; properties take effect at
// Initialize. The client owns every buffer it passes.
struct ITarvikoder : IDispatch {
    static constexpr IID iid = platform::makeGuid("{9179D716-F17F-4ACC-89F1-E4F781194A43}");

    // A new BSTR of the output path, which the caller frees.
    virtual HRESULT get_OutputFile(BSTR* out) = 0; // 7
    virtual HRESULT put_OutputFile(BSTR path) = 0; // 8
    // Format codes: 0 VCD, 1 SVCD, 5 MPEG-1, 6 MPEG-2; 2 (DVD) is stored as 6.
    virtual HRESULT get_Format(LONG* out) = 0;            // 9
    virtual HRESULT put_Format(LONG format) = 0;          // 10
    virtual HRESULT get_Width(LONG* out) = 0;             // 11
    virtual HRESULT put_Width(LONG width) = 0;            // 12
    virtual HRESULT get_Height(LONG* out) = 0;            // 13
    virtual HRESULT put_Height(LONG height) = 0;          // 14
    virtual HRESULT get_FrameRate(double* out) = 0;       // 15
    virtual HRESULT put_FrameRate(double rate) = 0;       // 16
    virtual HRESULT get_ReservedLong1(LONG* out) = 0;     // 17
    virtual HRESULT put_ReservedLong1(LONG value) = 0;    // 18
    virtual HRESULT get_ReservedLong2(LONG* out) = 0;     // 19
    virtual HRESULT put_ReservedLong2(LONG value) = 0;    // 20
    virtual HRESULT get_ReservedLong3(LONG* out) = 0;     // 21
    virtual HRESULT put_ReservedLong3(LONG value) = 0;    // 22
    virtual HRESULT get_ReservedDouble(double* out) = 0;  // 23
    virtual HRESULT put_ReservedDouble(double value) = 0; // 24
    virtual HRESULT get_SampleRate(LONG* out) = 0;        // 25
    virtual HRESULT put_SampleRate(LONG rate) = 0;        // 26
    // Makes and starts the encoder from the properties. E_FAIL when it could not be made
    // or the settings were refused.
    virtual HRESULT Initialize() = 0; // 27
    // One picture (Y width x height, U and V (width/2) x (height/2), in the Width and Height
    // set before Initialize) and the interleaved 16-bit PCM that belongs to it (count
    // values). E_UNEXPECTED before Initialize or after Close; E_POINTER for a null plane or
    // null samples with a count above 0; E_INVALIDARG for a negative count; E_FAIL when
    // the encoding failed (its streams are then finished).
    virtual HRESULT PutFrame(BYTE* y, BYTE* u, BYTE* v, LONG width, LONG height, int16_t* samples,
                             LONG count) = 0; // 28
    // Bytes written so far over every output file, in MiB; 0 without an encoder.
    virtual HRESULT GetOutputSize(double* out) = 0; // 29
    // Finishes the output and releases the encoder; the properties stay. E_FAIL when
    // pictures were put but never any audio sample (no file is written then), and when the
    // output could not be created or its last bytes could not be written.
    virtual HRESULT Close() = 0; // 30
};

inline constexpr const IID& IID_ITarvikoder = ITarvikoder::iid;

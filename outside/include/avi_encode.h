// AVIEncode: lists video codecs and writes an AVI file from frames and PCM. Used by the AVI
// dialog on the GUI thread (codec list) and by the AVI task driver on the worker thread.
//
// Call order in a task: SetOutputFile, SetCodec, SetHeight, SetWidth, SetFrameRate,
// SetSampleRate, SetOption2, SetOption1, Initialize; per frame PutFrame; GetOutputSize only
// after a read failure; Close last.
#pragma once

#include <cstdint>

#include "platform/com/com.h"

inline constexpr CLSID CLSID_AVIEncode =
    platform::makeGuid("{316B9560-4B4A-45B0-9B8A-4356C171AE95}");

struct IAVIEncode : IDispatch {
    static constexpr IID iid = platform::makeGuid("{98E87CA4-23DF-437D-98BC-F2D30E99DBE4}");

    // Slot 7. Codecs are numbered 0 to count - 1.
    virtual HRESULT GetCodecCount(LONG* count) = 0;
    // Display name, as a new BSTR the caller frees.
    virtual HRESULT GetCodecName(LONG index, BSTR* name) = 0;
    // The identifier SetCodec takes.
    virtual HRESULT GetCodecId(LONG index, LONG* id) = 0;
    virtual HRESULT SetCodec(LONG id) = 0;
    virtual HRESULT SetOutputFile(BSTR path) = 0;
    // Size of the frames that follow, in pixels.
    virtual HRESULT SetWidth(LONG width) = 0;
    virtual HRESULT SetHeight(LONG height) = 0;
    virtual HRESULT SetFrameRate(double framesPerSecond) = 0;
    // The converter always passes 1 to both. Option 1: 1 writes a stereo 16-bit PCM track (the
    // default), 0 writes video only. Option 2: 1 codes the lossy codecs at a fixed quality (the
    // default), 0 leaves them at their encoder's own bit-rate defaults; lossless codecs ignore
    // it. Other values: E_INVALIDARG.
    virtual HRESULT SetOption1(LONG value) = 0;
    virtual HRESULT SetOption2(LONG value) = 0;
    virtual HRESULT SetSampleRate(LONG hz) = 0;
    // Opens the output with the settings above; failure: the task fails.
    virtual HRESULT Initialize() = 0;
    // How much has been written; below 0.00001 means nothing.
    virtual HRESULT GetOutputSize(double* size) = 0;
    // One frame (bottom-up 24-bit rows padded to 4 bytes, of the size set, no header) and its
    // PCM block (count 16-bit values). Failure: the task fails.
    virtual HRESULT PutFrame(BYTE* pixels, int16_t* samples, LONG count) = 0;
    // Finishes and closes the file.
    virtual HRESULT Close() = 0; // slot 21
};

inline constexpr const IID& IID_IAVIEncode = IAVIEncode::iid;

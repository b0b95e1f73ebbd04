// PicShowObj: draws 24-bit frames into a window. Created, used and released on a worker
// thread by the preview of a task manager.
#pragma once

#include "platform/com/com.h"
#include "platform/thread/thread_types.h"

inline constexpr CLSID CLSID_PicShowObj =
    platform::makeGuid("{E6032E10-A669-4D74-9D80-0F93DF189681}");

struct IPicShowObj : IDispatch {
    static constexpr IID iid = platform::makeGuid("{3F7F0B5C-7F8C-436E-9853-80B81A91FCB1}");

    // Slot 7. Binds the renderer to the window for frames of this size; failure: no preview
    // for this frame, and the caller makes a new renderer for the next.
    virtual HRESULT Attach(HWND window, LONG width, LONG height) = 0;
    // Draws one frame of bottom-up rows padded to 4 bytes; bitCount is always 24. The pixels
    // stay the caller's.
    virtual HRESULT DrawFrame(HWND window, LONG width, LONG height, LONG bitCount,
                              BYTE* pixels) = 0; // slot 8
};

inline constexpr const IID& IID_IPicShowObj = IPicShowObj::iid;

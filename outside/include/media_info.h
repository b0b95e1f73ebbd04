// MediaInfo: frame count, frame rate, picture size and a description text of a media file.
// Used by the task drivers on the worker thread and by the information queries on the GUI
// thread.
#pragma once

#include "platform/com/com.h"

inline constexpr CLSID CLSID_MediaInfo =
    platform::makeGuid("{C37E1DF6-C884-477C-834B-25E10D0662CC}");

struct IMediaInfo : IDispatch {
    static constexpr IID iid = platform::makeGuid("{CAC16A63-38BC-47D5-AA79-87D706417D6A}");

    // Slot 7. Callers do not test the result: a file that cannot be read shows as width 0.
    virtual HRESULT Open(BSTR path) = 0;
    // A multi-line description, as a new BSTR the caller frees.
    virtual HRESULT GetInfoText(BSTR* text) = 0;
    // Frames at the source's own rate.
    virtual HRESULT GetFrameCount(LONG* frames) = 0;
    virtual HRESULT GetFrameRate(double* framesPerSecond) = 0;
    // Picture size in pixels; 0 means the file cannot be decoded.
    virtual HRESULT GetWidth(LONG* width) = 0;
    virtual HRESULT GetHeight(LONG* height) = 0; // slot 12
};

inline constexpr const IID& IID_IMediaInfo = IMediaInfo::iid;

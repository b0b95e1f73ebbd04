// PicShowObj: the preview renderer, drawing into a registered frame sink.
#include "outside/media_classes.h"
#include "platform/framesink/frame_sink.h"

namespace outside {

HRESULT PicShowObj::Attach(HWND window, LONG width, LONG height) {
    if (width <= 0 || height <= 0 || !platform::isFrameSink(window))
        return E_INVALIDARG;
    // dibFrameBytes gives no value for a size too large for a frame. The test comes before the
    // fields are set, so a failed call leaves an earlier attachment unchanged.
    if (!dibFrameBytes(width, height))
        return E_FAIL;
    window_ = window;
    width_ = width;
    height_ = height;
    return S_OK;
}

HRESULT PicShowObj::DrawFrame(HWND window, LONG width, LONG height, LONG bitCount, BYTE* pixels) {
    if (!pixels)
        return E_POINTER;
    if (!window_)
        return E_UNEXPECTED;
    // The frame must match the attached window and size exactly, since nothing here scales or
    // converts it.
    if (bitCount != 24 || width != width_ || height != height_ || window != window_)
        return E_INVALIDARG;
    return platform::drawIntoFrameSink(window, width, height, pixels) ? S_OK : E_FAIL;
}

} // namespace outside

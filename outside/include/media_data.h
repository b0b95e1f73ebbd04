// MediaData: decodes one source into 24-bit frames and 16-bit PCM at the rates the caller
// sets. Created by each task driver on its worker thread.
//
// Call order in a task: SetSampleRate, SetFrameRate, OpenVideo, OpenAudio,
// GetFrameBufferSize; then per frame ReadAudioFrame before ReadVideoFrame, one audio block
// and one frame per step, so a frame and its audio go to the encoder together. A negative
// HRESULT is a failure.
#pragma once

#include <cstdint>

#include "platform/com/com.h"

inline constexpr CLSID CLSID_MediaData =
    platform::makeGuid("{5AEC67A3-1E57-4D03-9961-C45F0DC15ED8}");

struct IMediaData : IDispatch {
    static constexpr IID iid = platform::makeGuid("{2ECABECB-5771-4142-9EEA-DD416F9AF256}");

    // Slot 7. Opens the audio source; failure: the task fails.
    virtual HRESULT OpenAudio(BSTR path) = 0;
    // Opens the video source; failure: the task fails.
    virtual HRESULT OpenVideo(BSTR path) = 0;
    // Frames are then delivered at this rate.
    virtual HRESULT SetFrameRate(double framesPerSecond) = 0;
    // The size in bytes of one frame: the 40-byte bitmap header plus the bottom-up 24-bit
    // rows, each padded to 4 bytes, of the source size.
    virtual HRESULT GetFrameBufferSize(LONG* bytes) = 0;
    // Fills buffer (GetFrameBufferSize bytes, owned by the caller) with the next frame:
    // header, then bottom-up B,G,R rows. Failure: no more frames.
    virtual HRESULT ReadVideoFrame(BYTE* buffer) = 0;
    // Audio is then delivered at this rate.
    virtual HRESULT SetSampleRate(LONG hz) = 0;
    // The interleaved signed 16-bit samples that belong to the next frame; count is in 16-bit
    // values. The memory stays the component's and is valid until the next call. Failure: no
    // more audio.
    virtual HRESULT ReadAudioFrame(int16_t** samples, LONG* count) = 0; // slot 13
};

inline constexpr const IID& IID_IMediaData = IMediaData::iid;

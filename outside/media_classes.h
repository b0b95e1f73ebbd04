// The four outside media classes on FFmpeg, and the object map the module serves them from.
// Each object belongs to the thread that made it (apartment threading): no locks inside.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "outside/audio_reader.h"
#include "outside/avi_writer.h"
#include "outside/frame_ahead.h"
#include "outside/include/avi_encode.h"
#include "outside/include/media_data.h"
#include "outside/include/media_info.h"
#include "outside/include/pic_show_obj.h"
#include "outside/video_reader.h"
#include "platform/com/server.h"

namespace outside {

// Results of every operation: S_OK; E_POINTER for a null out or buffer pointer; E_UNEXPECTED
// for a call out of order (nothing open yet); E_INVALIDARG for a rate <= 0, an unknown codec id,
// a bit count other than 24 or a size other than the attached one; E_FAIL when a source cannot
// be read, a frame's bytes would not fit an int, or the sources are spent.

class MediaInfo : public platform::DispatchWithoutTypeLib<IMediaInfo>,
                  public platform::ComObjectRoot {
  public:
    using Interfaces =
        platform::InterfaceMap<platform::Entry<IMediaInfo>, platform::Entry<IDispatch, IMediaInfo>>;

    // Always S_OK once path is examined: an unreadable file shows as size 0, with a text that
    // says so. Before the first Open the getters give E_UNEXPECTED.
    HRESULT Open(BSTR path) override;
    HRESULT GetInfoText(BSTR* text) override;
    HRESULT GetFrameCount(LONG* frames) override;
    HRESULT GetFrameRate(double* framesPerSecond) override;
    HRESULT GetWidth(LONG* width) override;
    HRESULT GetHeight(LONG* height) override;

  private:
    bool opened_ = false;
    LONG frames_ = 0, width_ = 0, height_ = 0;
    double fps_ = 0.0;
    std::string text_;
};

class MediaData : public platform::DispatchWithoutTypeLib<IMediaData>,
                  public platform::ComObjectRoot {
  public:
    using Interfaces =
        platform::InterfaceMap<platform::Entry<IMediaData>, platform::Entry<IDispatch, IMediaData>>;

    // A file without a sound track gives silence for as long as the video lasts; E_FAIL when
    // the file cannot be read or its sound track cannot be decoded.
    HRESULT OpenAudio(BSTR path) override;
    // E_FAIL without a decodable video stream or when a frame's bytes would not fit an int.
    HRESULT OpenVideo(BSTR path) override;
    // Frames follow at this rate (default: the source's). E_INVALIDARG for <= 0; E_UNEXPECTED
    // once reading has begun.
    HRESULT SetFrameRate(double framesPerSecond) override;
    HRESULT GetFrameBufferSize(LONG* bytes) override;
    // E_FAIL once the video is spent.
    HRESULT ReadVideoFrame(BYTE* buffer) override;
    // Audio follows at this rate (default: the source's). E_INVALIDARG for <= 0; E_UNEXPECTED
    // once audio reading has begun.
    HRESULT SetSampleRate(LONG hz) override;
    // Step k gets floor((k+1)·rate/fps) - floor(k·rate/fps) stereo sample frames, silence where
    // the audio is spent while frames remain. E_FAIL once audio and video are both spent.
    HRESULT ReadAudioFrame(int16_t** samples, LONG* count) override;

    // Frames are decoded and converted ahead on a thread of the object's own, a few at a time,
    // unless the environment turns that off (mediaThreading); the frames and blocks are the same.
    void FinalRelease();

  private:
    double frameRate() const;
    bool videoLeft(int64_t step);
    void startAhead();
    void endAhead();

    std::unique_ptr<VideoReader> video_;
    std::unique_ptr<AudioReader> audio_;
    double fps_ = 0.0; // 0: the source's
    LONG rate_ = 0;    // 0: the source's
    int64_t videoStep_ = 0, audioStep_ = 0;
    std::vector<int16_t> block_;
    // Uses video_ while its thread runs; declared after it, so it ends first.
    std::unique_ptr<FrameAhead> ahead_;
    bool readAhead_ = false; // for this video, until read-ahead has ended once
};

class AVIEncode : public platform::DispatchWithoutTypeLib<IAVIEncode>,
                  public platform::ComObjectRoot {
  public:
    using Interfaces =
        platform::InterfaceMap<platform::Entry<IAVIEncode>, platform::Entry<IDispatch, IAVIEncode>>;

    AVIEncode() { settings_.codec = &aviCodecs()[0]; } // uncompressed until SetCodec
    void FinalRelease();

    HRESULT GetCodecCount(LONG* count) override;
    HRESULT GetCodecName(LONG index, BSTR* name) override;
    HRESULT GetCodecId(LONG index, LONG* id) override;
    // The setters give E_UNEXPECTED once Initialize has opened the file.
    HRESULT SetCodec(LONG id) override;
    HRESULT SetOutputFile(BSTR path) override;
    HRESULT SetWidth(LONG width) override;
    HRESULT SetHeight(LONG height) override;
    HRESULT SetFrameRate(double framesPerSecond) override;
    HRESULT SetOption1(LONG value) override;
    HRESULT SetOption2(LONG value) override;
    HRESULT SetSampleRate(LONG hz) override;
    HRESULT Initialize() override;
    HRESULT GetOutputSize(double* size) override;
    HRESULT PutFrame(BYTE* pixels, int16_t* samples, LONG count) override;
    HRESULT Close() override;

  private:
    bool started() const { return writer_ != nullptr || closed_; }

    AviSettings settings_;
    std::unique_ptr<AviWriter> writer_;
    bool closed_ = false;
};

class PicShowObj : public platform::DispatchWithoutTypeLib<IPicShowObj>,
                   public platform::ComObjectRoot {
  public:
    using Interfaces = platform::InterfaceMap<platform::Entry<IPicShowObj>,
                                              platform::Entry<IDispatch, IPicShowObj>>;

    // The window is a registered frame sink; E_INVALIDARG for any other handle or a size <= 0.
    HRESULT Attach(HWND window, LONG width, LONG height) override;
    // Copies the frame into the sink and returns; never waits for the sink's window. E_FAIL
    // once the sink has gone.
    HRESULT DrawFrame(HWND window, LONG width, LONG height, LONG bitCount, BYTE* pixels) override;

  private:
    HWND window_ = nullptr;
    LONG width_ = 0, height_ = 0;
};

// The module's lock count and its classes.
platform::ComModule& outsideModule();
std::span<const platform::ClassEntry> outsideClasses();

} // namespace outside

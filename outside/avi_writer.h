// Writes an AVI file: one video stream of a chosen codec from bottom-up 24-bit frames and, when
// asked, one stereo 16-bit PCM stream.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "outside/ffmpeg_util.h"
#include "platform/com/com.h"

namespace outside {

struct AviCodec {
    const char* name;    // shown to the user
    int32_t id;          // the AVI FourCC as a little-endian int; 0 uncompressed
    const char* encoder; // FFmpeg encoder name; null: frames are stored as they come
    AVPixelFormat format;
    bool lossy;
};

// The codecs in list order.
std::span<const AviCodec> aviCodecs();
const AviCodec* findAviCodec(int32_t id);

struct AviSettings {
    std::string path;
    const AviCodec* codec = nullptr;
    int32_t width = 0, height = 0;
    double fps = 0.0;
    int32_t sampleRate = 0;
    bool audio = true;        // a PCM track
    bool fixedQuality = true; // lossy codecs at their fixed quality; else the codec's defaults
};

class AviWriter {
  public:
    // Opens the file and writes its header. S_OK, or E_FAIL when the file or the codec cannot
    // be opened; a file made here is removed again on failure.
    static HRESULT open(const AviSettings& settings, std::unique_ptr<AviWriter>& out);
    // Closes the file if that has not happened.
    ~AviWriter();
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // One frame of the set size (bottom-up rows padded to 4 bytes) and its interleaved stereo
    // samples (count values, even). E_FAIL when encoding or writing fails, E_UNEXPECTED after
    // close.
    HRESULT put(const uint8_t* pixels, const int16_t* samples, int32_t count);
    // Flushes the encoder, writes the index and closes the file; further calls do nothing.
    HRESULT close();
    // Bytes written so far; 0 until the first frame.
    int64_t bytesWritten() const;

  private:
    AviWriter() = default;
    HRESULT openAll();
    HRESULT writeVideo(AVFrame* frame); // null flushes
    void abandon();

    AviSettings settings_;
    OutputFormatPtr mux_;
    CodecPtr encoder_;
    AVStream* video_ = nullptr;
    AVStream* audio_ = nullptr;
    ScalerPtr scaler_;
    FramePtr topDown_; // one frame's B,G,R rows in scaler order, top row first
    FramePtr frame_;
    PacketPtr packet_;
    AVRational frameTime_{0, 1}; // one frame, in seconds
    int64_t frames_ = 0, samples_ = 0;
    int64_t finalBytes_ = 0;
    bool open_ = false, fileCreated_ = false;
};

} // namespace outside

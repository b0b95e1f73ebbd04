// Records the encoder's entry builds and its engine completes, and the codes they carry.
#pragma once

#include <cstdint>
#include <string>

namespace tarvik {

// Output forms as the COM class and the engine number them. DVD is stored as MPEG-2.
enum EncoderFormat : int32_t {
    ENC_FORMAT_VCD = 0,
    ENC_FORMAT_SVCD = 1,
    ENC_FORMAT_DVD = 2,
    ENC_FORMAT_MPEG1 = 5,
    ENC_FORMAT_MPEG2 = 6,
};

// Stream kinds of the multiplexer; 0 and 1 use the MPEG-1 syntax, 2 and 3 the MPEG-2 one.
enum MuxType : int32_t {
    MUX_TYPE_MPEG1 = 0,
    MUX_TYPE_VCD = 1,
    MUX_TYPE_MPEG2 = 2,
    MUX_TYPE_SVCD = 3,
};

// The settings of one encoding. The entry fills it; EncoderEngine::Init reads it and
// completes bit rates, mux factor and VBV size from the format's presets.
struct EncoderParams {
    std::string path;
    int32_t format = 0;
    int32_t frameLimit = 0;   // picture count bounding the GOP planning
    double frameRate = 0.0;   // frames per second
    int32_t chromaFormat = 0; // 1 = 4:2:0, the one form the engine codes
    int32_t sampleRate = 0;   // samples per second per channel
    int32_t width = 0;
    int32_t height = 0;
    int32_t videoBitRate = 0;      // kbit/s; 0 takes the preset
    int32_t audioBitRateIndex = 0; // Layer II bitrate_index; 0 takes the preset
    double muxFactor = 0.0;
    int32_t vbvBufferSize = 0; // units of 16 kbit

    bool operator==(const EncoderParams&) const = default;
};

// Interleaved signed 16-bit PCM: count is the number of 16-bit values, not of frames.
struct AudioBlockDesc {
    const int16_t* samples = nullptr;
    int32_t count = 0;
};

// The fifteen coding values the engine chooses and hands to the video encoder, in the
// order the video encoder takes them.
struct VideoCodingValues {
    int32_t streamKind = 0; // MuxType
    int32_t initialVbvDelay = 0;
    int32_t progressiveSequence = 0;
    double frameRate = 0.0;
    int32_t progressiveFrame = 0;
    int32_t intraDcPrecision = 0; // 0 = 8 bits, 1 = 9 bits
    int32_t constantBitRate = 0;
    int32_t vbvDelayAllOnes = 0; // write vbv_delay as 0xFFFF
    int32_t vbvBufferSize = 0;   // units of 16 kbit
    int32_t fixedQuantiserScale = 0;
    int32_t constrainedParameters = 0;
    int32_t aspectRatioCode = 0;
    int32_t transferCharacteristics = 0;
    int32_t colourPrimaries = 0;
    int32_t videoFormat = 0;

    bool operator==(const VideoCodingValues&) const = default;
};

// Where the engine's check texts go. The text is valid only during the call.
class EncoderMessageSink {
  public:
    virtual void OnMessage(const char* text) = 0;

  protected:
    ~EncoderMessageSink() = default;
};

} // namespace tarvik

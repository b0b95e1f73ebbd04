// Operations the engine and the stream components call on one another.
//
// The engine owns one multiplexer, one audio and one video encoder and drives them only
// through the virtual operations below, so tests can stand recording fakes in for them.
// The order of the operations in each class is its fixed slot order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "encoder/component.h"
#include "encoder/encoder_types.h"
#include "encoder/frame_desc.h"

namespace tarvik {

// Time stamps and access units, defined by the multiplexer.
struct MuxClock;
struct MuxAudioUnit;
struct MuxVideoUnit;

class AudioLayer2Encoder;
class VideoEncoder;

// How the multiplexer takes the coded bytes of an announced unit out of the two encoders.
// Each pull copies at most count bytes to dst and returns how many it copied. The engine
// owns the table and links it to its encoders; multiplexer tests derive fakes from it.
class MuxPullTable {
  public:
    virtual ~MuxPullTable() = default;
    virtual int32_t PullAudio(uint8_t* dst, int32_t count);
    virtual int32_t PullVideo(uint8_t* dst, int32_t count);

    void Link(AudioLayer2Encoder* audio, VideoEncoder* video) {
        audio_ = audio;
        video_ = video;
    }

  private:
    AudioLayer2Encoder* audio_ = nullptr;
    VideoEncoder* video_ = nullptr;
};

// The program-stream multiplexer.
class ProgramMux : public EncoderComponent {
  public:
    virtual bool IsValid() { return true; }
    virtual bool AddAudioUnit(const MuxAudioUnit& unit) = 0;
    virtual bool AddVideoUnit(const MuxVideoUnit& unit) = 0;
    // Writes the sectors its scheduling allows; false only when the output failed.
    virtual bool Step() = 0;
    // Drains both streams, writes the end code and closes the current file.
    virtual void Finish() = 0;
    // Kept for its slot: returns true, and nothing calls it.
    virtual bool Reserved() { return true; }
    // Bytes written to every output file so far, in MiB.
    virtual double GetOutputSizeMiB() = 0;
    virtual void SecondsToClock(double ticks27MHz, MuxClock& out) = 0;
    virtual void SetupMpeg1(int32_t streamKind, int32_t vbvBufferSize) = 0;
    virtual void SetupMpeg2(int32_t streamKind, bool constantBitRate) = 0;
    // Time stamps for a coded picture from its coding and display indexes, then AddVideoUnit.
    virtual bool UnitTimes(int32_t codingIndex, int32_t displayIndex, double frameRate,
                           double unused1, double unused2, MuxVideoUnit& unit) = 0;
    // pull stays owned by the engine and outlives the multiplexer's use of it.
    virtual void Init(MuxPullTable* pull, double muxFactor, int32_t audioBitRateIndex,
                      double videoBitRate, const std::string& path, int32_t frameRateCode,
                      int32_t gopLength) = 0;
    // Names the file the next step creates; the engine calls it when it starts a
    // continuation file.
    virtual void SetOutputPath(const std::string& path) = 0;
};

struct AudioLayer2State;

// The MPEG-1 audio Layer II encoder: two-channel 16-bit PCM at 32000, 44100 or 48000 Hz
// into a stereo stream without CRC. It queues what is pushed, codes a frame of 1152 samples
// per channel whenever more than one frame is queued, and announces each frame to the
// multiplexer, which pulls the bytes through ReadCodedBytes. The operations stay virtual so
// tests can stand fakes in for the encoder. Single-threaded; each encoder owns all its state.
class AudioLayer2Encoder : public EncoderComponent {
  public:
    AudioLayer2Encoder();
    // Frees the queue, the work area and the writer.
    ~AudioLayer2Encoder() override;
    // Makes the coded-stream writer; false when it cannot be allocated.
    bool Create() override;
    virtual bool IsValid() { return true; }
    // The multiplexer must outlive the encoder's use of it.
    virtual void SetMux(ProgramMux* mux);
    // Codes one frame from the queue and announces it. False when fewer than a frame's
    // values are queued or the writer has no room for it (nothing is announced then).
    virtual bool EncodeFrame();
    // Prepares a stream. False for a sample rate other than 32000, 44100 or 48000, a
    // bit-rate index outside 1..14, no writer, or a work area that cannot be allocated.
    virtual bool Start();
    // Codes what is still queued, the last frame filled up with silence.
    virtual void Finish();
    virtual void SetSampleRate(int32_t rate);
    // The multiplexer's pull: up to count coded bytes, in stream order, into dst.
    virtual int32_t ReadCodedBytes(uint8_t* dst, int32_t count);
    // Releases the writer and its buffer; nothing can be coded or read afterwards.
    virtual void FreeWriter();
    virtual void SetBitRate(int32_t bitRateIndex, double frameRate);
    // Queues the block and codes every whole frame while running stays true; running is
    // the engine's flag and receives the coding results. False, queueing nothing, when more
    // than 100000 values were queued already, the count is negative, the samples are null
    // with a positive count, or the queue cannot grow.
    virtual bool PushSamples(const AudioBlockDesc& block, bool& running);

    // The encoder's fields, for tests (the model function is a replaceable seam there).
    AudioLayer2State& State() { return *state_; }

  private:
    bool CodeFrame(const int16_t* interleaved);

    std::unique_ptr<AudioLayer2State> state_;
};

// The MPEG-1/MPEG-2 video encoder.
class VideoEncoder : public EncoderComponent {
  public:
    virtual bool IsValid() { return true; }
    virtual bool EncodeFrame() = 0;
    virtual void Finish() = 0;
    virtual bool Start() = 0;
    virtual void Init(int32_t chromaFormat, double bitRate, int32_t frameRateCode, int32_t width,
                      int32_t height, int32_t gopLength, int32_t frameLimit) = 0;
    virtual void SetCodingParams(const VideoCodingValues& values) = 0;
    virtual bool PushFrame(const VideoFrameDesc& frame, int32_t number) = 0;
    virtual int32_t PostInit() = 0;
    // Takes one picture and codes what its queue allows; running is the engine's flag and
    // receives the coding results. False when the picture was not taken.
    virtual bool TakeFrame(const VideoFrameDesc& frame, bool& running, int32_t pictureNumber) = 0;
    virtual int32_t ReadCodedBytes(uint8_t* dst, int32_t count) = 0;
    virtual void FreeWriter() = 0;
    virtual void SetMux(ProgramMux* mux) = 0;
};

// Makes the engine's three components; each maker gives a created component or null.
struct EncoderComponentFactory {
    std::function<ProgramMux*()> makeMux;
    std::function<AudioLayer2Encoder*()> makeAudio;
    std::function<VideoEncoder*()> makeVideo;
};

// The components the module ships. A maker whose component is not built yet gives null,
// so an engine cannot be made until all three exist.
EncoderComponentFactory ProductionComponentFactory();

} // namespace tarvik

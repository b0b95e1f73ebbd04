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

// Time stamps and access units (encoder/mux_units.h).
struct MuxClock;
struct MuxAudioUnit;
struct MuxVideoUnit;
struct MuxSector;

class AudioLayer2Encoder;
class VideoEncoder;

// The video encoder's working state and one of its frame stores (encoder/video/).
struct VideoState;
struct FrameStore;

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

struct MuxStreamState;
class MuxPackWriter;

// The program-stream multiplexer: queues the units both encoders announce, pulls their
// bytes when it packetises them and hands one sector at a time to its pack writer. It
// owns the pack writer and the output file of the stream being written.
// Single-threaded: every call runs on the engine's thread.
class ProgramMux : public EncoderComponent {
  public:
    // Without a pack writer no stream can start: Step then fails at the start of a file.
    ProgramMux();
    explicit ProgramMux(std::unique_ptr<MuxPackWriter> writer);
    // Closes a file still open (with its end data) and removes an SVCD record file.
    ~ProgramMux() override;

    // Applies the settings every set-up starts from and empties both queues.
    bool Create() override;
    virtual bool IsValid() { return true; }
    virtual bool AddAudioUnit(const MuxAudioUnit& unit);
    virtual bool AddVideoUnit(const MuxVideoUnit& unit);
    // Opens the file at the first step that finds both audio and video queued (a step
    // before that writes nothing and returns true), then writes sectors while
    // each queue holds more than one packet's payload. False when the file could not be
    // started (the next step retries) or when the output failed; after an output failure
    // the multiplexer does no further I/O until the next Init, and every step is false.
    virtual bool Step();
    // Writes every queued byte of both streams, the end data, and closes the file; the
    // next step starts a new file from a fresh stream state. A stream that never started
    // starts here when both queues hold units.
    virtual void Finish();
    // Kept for its slot: returns true, and nothing calls it.
    virtual bool Reserved() { return true; }
    // Bytes handed to the pack writer over every output file so far, in MiB.
    virtual double GetOutputSizeMiB();
    virtual void SecondsToClock(double ticks27MHz, MuxClock& out);
    // Kinds 0 and 1; the VBV size is not used.
    virtual void SetupMpeg1(int32_t streamKind, int32_t vbvBufferSize);
    // Kinds 2 and 3; the multiplexer is built for constant bit rate only.
    virtual void SetupMpeg2(int32_t streamKind, bool constantBitRate);
    // Time stamps for a coded picture from its coding and display indexes, then AddVideoUnit.
    virtual bool UnitTimes(int32_t codingIndex, int32_t displayIndex, double frameRate,
                           double unused1, double unused2, MuxVideoUnit& unit);
    // pull stays owned by the engine and outlives the multiplexer's use of it.
    virtual void Init(MuxPullTable* pull, double muxFactor, int32_t audioBitRateIndex,
                      double videoBitRate, const std::string& path, int32_t frameRateCode,
                      int32_t gopLength);
    // Names the file the next step creates; the engine calls it when it starts a
    // continuation file.
    virtual void SetOutputPath(const std::string& path);
    // The video stream's end: extraBytes more bytes, written after the last announced
    // picture (the sequence end code), belong to that picture and go out with it.
    // False when no announced picture has unsent bytes to take them.
    virtual bool ExtendLastVideoUnit(uint32_t extraBytes);

    // Settings, timing, counters and queues, for tests and diagnostics.
    const MuxStreamState& State() const { return *state_; }

  private:
    bool Start();
    bool WritePack();
    bool WritePaddingPack(int32_t capacity);
    bool WriteVideoPacket();
    bool WriteAudioPacket();
    bool ConsumeVideo(int64_t bytes);
    bool ConsumeAudio(int64_t bytes);
    bool CheckVideoStart();
    bool RecordIPicture();
    bool EmitSector(MuxSector& sector);
    bool Close();
    void Fail();

    std::unique_ptr<MuxPackWriter> writer_;
    std::unique_ptr<MuxStreamState> state_;
};

// The MPEG-1 audio Layer II encoder.
class AudioLayer2Encoder : public EncoderComponent {
  public:
    virtual bool IsValid() { return true; }
    virtual void SetMux(ProgramMux* mux) = 0;
    virtual bool EncodeFrame() = 0;
    virtual bool Start() = 0;
    virtual void Finish() = 0;
    virtual void SetSampleRate(int32_t rate) = 0;
    virtual int32_t ReadCodedBytes(uint8_t* dst, int32_t count) = 0;
    virtual void FreeWriter() = 0;
    virtual void SetBitRate(int32_t bitRateIndex, double frameRate) = 0;
    // Queues the block and codes every whole frame while running stays true; running is
    // the engine's flag and receives the coding results. False refuses the block.
    virtual bool PushSamples(const AudioBlockDesc& block, bool& running) = 0;
};

// The MPEG-1/MPEG-2 video encoder (encoder/video/). It keeps up to three pictures,
// codes them in the display-reordered order I0 P3 B1 B2 P6 B4 B5 ... with a new GOP
// every GOP length pictures, and announces each coded picture to the multiplexer, which
// pulls the bytes through ReadCodedBytes. All its state is its own.
class VideoEncoder : public EncoderComponent {
  public:
    VideoEncoder();
    ~VideoEncoder() override;
    // Chooses the kernel builds and takes the shared run/level tables; false when the
    // working state could not be allocated.
    bool Create() override;

    virtual bool IsValid() { return true; }
    // Codes the next picture in coding order and announces it; false when it could not
    // be coded or announced (the stream then stops and the storage is released).
    virtual bool EncodeFrame();
    // Codes the pictures still waiting, writes the sequence end and releases the picture
    // storage; the bit writer stays until FreeWriter.
    virtual void Finish();
    // Begins a sequence on a new bit writer; false when storage or headers failed.
    virtual bool Start();
    virtual void Init(int32_t chromaFormat, double bitRate, int32_t frameRateCode, int32_t width,
                      int32_t height, int32_t gopLength, int32_t frameLimit);
    virtual void SetCodingParams(const VideoCodingValues& values);
    // Copies the picture into the queue; false when the queue is full or no stream runs.
    virtual bool PushFrame(const VideoFrameDesc& frame, int32_t number);
    virtual int32_t PostInit();
    // Takes one picture and codes what its queue allows; running is the engine's flag and
    // receives the coding results. False when the picture was not taken.
    virtual bool TakeFrame(const VideoFrameDesc& frame, bool& running, int32_t pictureNumber);
    virtual int32_t ReadCodedBytes(uint8_t* dst, int32_t count);
    virtual void FreeWriter();
    // The multiplexer stays owned by the engine.
    virtual void SetMux(ProgramMux* mux);

    // For tests: the working state.
    VideoState& StateForTest() { return *state_; }

  private:
    // Sequencing.
    void InitSearchTable();
    bool NextPictureInCodingOrder();
    bool SetUpAnchor(int32_t displayIndex, bool forceP);
    bool BeginGop(int32_t gopStart);
    bool CodePicture(FrameStore& source, FrameStore& reconstruction, int32_t& codedSize);
    void ReleasePictureStorage();
    bool AllocPictureStorage();
    void RecordHeaderStart();
    bool CodeAndAnnounce();
    void StopStream();
    void Note(const std::string& call);

    // Bit output.
    void PutBits(uint32_t value, int32_t n);
    void AlignToByte();
    bool Room(int64_t bytes);
    int64_t BytePosition() const;

    // Headers: sequence headers (with the MPEG-2 extensions), GOP header, sequence end.
    bool PutSequenceHeaders();
    bool PutGopHeader(int32_t pictureNumber, bool closed);
    bool PutSequenceEnd();

    // Picture coders: I pictures, and P and B pictures through kernCodePicture.
    bool CodeIntraPicture(FrameStore& source, FrameStore& reconstruction, int32_t& codedSize);
    friend bool kernCodePicture(VideoEncoder& encoder, FrameStore& source,
                                FrameStore& reconstruction, int32_t& codedSize);
    bool CodeStandInPicture(FrameStore& source, FrameStore& reconstruction, int32_t& codedSize);

    // Decimated pictures of the coarse motion search.
    bool AllocCoarseSearch(int32_t forwardRange, int32_t backwardRange);
    void FreeCoarseSearch();

    std::unique_ptr<VideoState> state_;
    bool tablesAcquired_ = false;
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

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
#include "encoder/video/macroblock.h"

struct KernDcSizeCode;

namespace tarvik {

// Time stamps and access units (encoder/mux_units.h).
struct MuxClock;
struct MuxAudioUnit;
struct MuxVideoUnit;
struct MuxSector;

class AudioLayer2Encoder;
class VideoEncoder;
class WorkerPool;

// The video encoder's working state and one of its frame stores (encoder/video/).
struct VideoState;
struct FrameStore;
struct SliceState;
struct GuardChoice;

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
    // starts here when both queues hold units. A start that fails here, or a failed write
    // of the remaining bytes or the end data, leaves the output failed.
    virtual void Finish();
    // True from an output failure until the next Init: a failed write, or a stream that
    // Finish could not start.
    bool OutputFailed() const;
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
    // Seconds from the stream's first pack to the first picture's decoding time, as the
    // last set-up left them.
    double VideoStartDelay() const;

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
    // Hands the sector to the pack writer and counts it for the statistics.
    bool EmitSector(MuxSector& sector);
    void StatisticsRow() const;
    bool Close();
    void Fail();

    std::unique_ptr<MuxPackWriter> writer_;
    std::unique_ptr<MuxStreamState> state_;
};

struct AudioLayer2State;

// The MPEG-1 audio Layer II encoder: two-channel 16-bit PCM at 32000, 44100 or 48000 Hz
// into a stereo stream without CRC. It queues what is pushed, codes a frame of 1152 samples
// per channel whenever more than one frame is queued, and announces each frame to the
// multiplexer, which pulls the bytes through ReadCodedBytes. The operations stay virtual so
// tests can stand fakes in for the encoder. Each encoder owns all its state; its calls come
// from the engine's thread, and only the frames of a push may be coded on the pool's side
// thread until the next call settles them.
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

    // The engine's pool, which must outlive the encoder's use of it. With a side thread the
    // frames of a push are coded there while the engine goes on; their units reach the
    // multiplexer at Settle. Null (the default) codes every frame within the push.
    void SetWorkers(WorkerPool* workers);
    // Waits for frames being coded on the side thread and announces them to the multiplexer
    // in order. False when their coding failed (the stream then stops as after a failed
    // frame). Every other operation settles first.
    bool Settle();

    // The encoder's fields, for tests (the model function is a replaceable seam there).
    AudioLayer2State& State() { return *state_; }

  private:
    bool CodeFrame(const int16_t* interleaved);
    bool CodeQueuedFrames(int32_t frames);
    bool StartSideFrames(int32_t frames);

    std::unique_ptr<AudioLayer2State> state_;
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
    // The multiplex decodes the first picture this many seconds after the video's first
    // byte enters it and carries the video at no less than its bit rate; the rate control
    // then keeps every picture in time for it. 0 (the default): no multiplex bounds it.
    void SetMultiplexDelay(double seconds);
    // The engine's pool, which must outlive the encoder's use of it; the picture passes share
    // their macroblocks among its threads, and from the next Start the second B picture of a
    // pair is searched while the first is coded. Null (the default) works on the calling
    // thread.
    void SetWorkers(WorkerPool* workers);
    // Runs before each coded picture is announced to the multiplexer; the engine hands over
    // the audio units of the same call there, so the multiplexer receives every unit in
    // the order of a single-threaded run.
    void SetBeforeAnnounce(std::function<void()> hook);

    // For tests: the working state.
    VideoState& StateForTest() { return *state_; }

    // ---- Stream syntax (encoder/video/video_syntax.cpp) --------------------------------
    // Every field goes into the encoder's bit writer, most significant bit first. The form
    // follows the stream kind of the coding values: MPEG-1 for kinds 0 and 1, MPEG-2 for 2
    // and 3. The header writers check their own room and return false only when the writer
    // cannot grow; the macroblock writers check nothing, so the picture coder calls
    // Room(kMacroblockRoomBytes) before each macroblock.

    // Largest coded macroblock: six blocks of 64 escaped coefficients (28 bits each in the
    // MPEG-1 form), the header fields and the address escapes of a 1023-macroblock row.
    static constexpr int64_t kMacroblockRoomBytes = 2048;

    // The low n bits of value (n 0..32).
    void PutBits(uint32_t value, int32_t n);
    // Zero bits up to the next byte boundary; written before every start code.
    void AlignToByte();
    // Grows the bit writer so that bytes more fit; false when it cannot.
    bool Room(int64_t bytes);

    // Sequence header; in the MPEG-2 form then the sequence extension and the sequence
    // display extension.
    bool PutSequenceHeaders();
    // group_of_pictures header; pictureNumber is the stream position (from 0 at Start) of
    // the GOP's first picture in display order, closed its closed_gop.
    bool PutGopHeader(int32_t pictureNumber, bool closed);
    // The 25-bit time_code of picture pictureNumber: drop_frame_flag 0, hours, minutes,
    // marker, seconds, pictures, at the frame rate rounded to whole pictures per second.
    uint32_t GopTimeCode(int32_t pictureNumber) const;
    // Picture header of the current picture (type, temporal reference and f_codes of the
    // picture values). It asks the rate control for the vbv_delay every time; the MPEG-1
    // form writes 0xFFFF in its place.
    bool PutPictureHeader();
    // Picture coding extension of the current picture; MPEG-2 form only.
    bool PutPictureCodingExtension();
    // Slice header of macroblock row row (from 0) with quantiser mquant (even, 2..62; the
    // current quantiser). Resets the three DC predictors of slice; the rest of the slice
    // state (address-increment counter, motion predictors) is the picture coder's.
    bool PutSliceHeader(int32_t row, int32_t mquant, SliceState& slice);
    // Byte alignment and sequence_end_code.
    bool PutSequenceEnd();

    // Macroblock fields, in the order a macroblock carries them. The quantiser_scale_code
    // of a macroblock with MB_QUANT is PutBits(mquant >> 1, 5) after its type.
    // increment >= 1: macroblock escapes while above 33, then its code.
    void PutAddressIncrement(int32_t increment);
    // macroblock_type of flags (MB_INTRA, MB_PATTERN, MB_BACKWARD, MB_FORWARD, MB_QUANT) in
    // a picture of type pictureType (1 I, 2 P, 3 B); the combination must be a row of that
    // picture type's table.
    void PutMacroblockType(int32_t pictureType, MacroblockFlags flags);
    // One motion vector component: difference is the vector minus its predictor in half
    // pels, fcode 1..9 that of the direction and component. Differences outside the
    // f_code's range wrap (+16 at f_code 1 is written as -16).
    void PutMotionComponent(int32_t difference, int32_t fcode);
    // coded_block_pattern cbp 1..63 (six bits, Y0 the most significant).
    void PutCodedBlockPattern(int32_t cbp);
    // One quantised intra block (levels in raster order, DC level in the level-shifted
    // domain): DC difference against dcPredictor, which takes the block's DC, with
    // dcSizeTable (kernDcSizeCodesLuma for Y0..Y3, kernDcSizeCodesChroma for Cb and Cr),
    // then the nonZeroCount non-zero AC levels and the end of block. False when the block
    // coder refused (its run/level table is missing); nothing is written then.
    bool PutIntraBlock(const int16_t* block, int32_t& dcPredictor,
                       const KernDcSizeCode* dcSizeTable, int32_t nonZeroCount);
    // One quantised non-intra block with nonZeroCount non-zero levels; false as above.
    bool PutInterBlock(const int16_t* block, int32_t nonZeroCount);
    // After the motion search of a P (pictureType 2) or B (3) picture: the picture's
    // forward f_codes, and for B also the backward ones, from the motion vector maxima of
    // the stream; the MPEG-1 form gives both components of a direction the larger one.
    void SetFcodesFromVectors(int32_t pictureType);

    // ---- Picture coding loop (encoder/video/picture_coder.cpp) --------------------------
    // The passes over the current picture's macroblocks. Macroblock index i is the raster
    // index (row x macroblocks per row + column); its record is records[i] and its six
    // coefficient blocks start at blocks + i x 384. (x, y) is the macroblock's luminance
    // position in pixels. fixedQuant is the quantiser of a stream without constant bit rate.

    // The coding passes: picture header (and picture coding extension), the SVCD scan-offset
    // placeholder (I pictures), then every slice. False when a writer could not grow or a
    // block coder refused.
    bool PutIntraPicture(const uint8_t* sourceY);
    bool PutInterPicture(const uint8_t* sourceY);
    // Quantises and writes one macroblock; the inter form may skip it (nothing written, the
    // slice's address increment grows). slice carries the current quantiser.
    bool CodeIntraMacroblock(int32_t column, int32_t row, int32_t index, int32_t fixedQuant,
                             SliceState& slice, const uint8_t* sourceY);
    bool CodeInterMacroblock(int32_t column, int32_t row, int32_t index, int32_t fixedQuant,
                             SliceState& slice, const uint8_t* sourceY);
    // The record's mquant: from the rate control with constant bit rate, else fixedQuant.
    void SetMacroblockQuant(int32_t column, int32_t row, int32_t index, int32_t fixedQuant,
                            const uint8_t* sourceY);
    // Whether a non-intra macroblock with no coded block may be skipped, given its prediction
    // directions (MB_FORWARD / MB_BACKWARD); a P skip resets the slice's predictors.
    bool TrySkipMacroblock(int32_t index, SliceState& slice, MacroblockFlags directions);
    // Forward path: level-shifted source, or source minus prediction, then the forward DCT,
    // into the macroblock's six blocks.
    void ForwardIntraMacroblock(int32_t x, int32_t y, int32_t index, const FrameStore& source,
                                int16_t* blocks);
    void ForwardInterMacroblock(int32_t x, int32_t y, int32_t index, const FrameStore& prediction,
                                const FrameStore& source, int16_t* blocks);
    // Inverse quantisation, inverse DCT and +128 of one intra block into destination (row
    // step step).
    void ReconstructIntraBlock(int16_t* block, int32_t mquant, uint8_t* destination, int32_t step);
    void ReconstructIntraMacroblock(int32_t x, int32_t y, int32_t index,
                                    FrameStore& reconstruction);
    // Residual added to the prediction store's samples.
    void ReconstructInterMacroblock(int32_t x, int32_t y, int32_t index,
                                    FrameStore& reconstruction);
    // The motion-compensated prediction of a non-intra macroblock into prediction.
    void PredictMacroblock(const FrameStore& forward, const FrameStore& backward,
                           FrameStore& prediction, int32_t x, int32_t y,
                           const MacroblockRecord& record);

    // ---- Motion estimation (encoder/video/motion_search.cpp) ----------------------------
    // Planes are luminance planes of the coded size, row step the coded width. The
    // decisions write the macroblock records (flags, motion type 2, vectors).

    // Motion estimation of a whole P or B picture: decimation, then per macroblock the coarse
    // search(es) and the decision, on the workers by parts of rows. False when a task failed.
    bool EstimateMotionP(const uint8_t* forwardSource, const uint8_t* forwardReconstruction,
                         const uint8_t* current, int32_t rangeH, int32_t rangeV);
    bool EstimateMotionB(const uint8_t* forwardSource, const uint8_t* backwardSource,
                         const uint8_t* forwardReconstruction,
                         const uint8_t* backwardReconstruction, const uint8_t* current,
                         int32_t forwardRangeH, int32_t forwardRangeV, int32_t backwardRangeH,
                         int32_t backwardRangeV);
    // Decimates the current picture for the coarse search and sets the busy-picture mode;
    // an anchor (the current picture is not a B picture) then rotates the decimated anchors.
    void DecimateForSearch(const uint8_t* current);
    // The coarse starts of every macroblock: forward against the older decimated anchor,
    // backward against the newest one.
    void CoarseSearchForward();
    void CoarseSearchBackward();
    // The mode decision of macroblock index at (x, y), through the installed search.
    void DecideMacroblockP(int32_t index, int32_t x, int32_t y, const uint8_t* forwardSource,
                           const uint8_t* forwardReconstruction, const uint8_t* current,
                           int32_t rangeH, int32_t rangeV);
    // ranges: forward h, v, backward h, v.
    void DecideMacroblockB(int32_t index, int32_t x, int32_t y, const uint8_t* forwardSource,
                           const uint8_t* backwardSource, const uint8_t* forwardReconstruction,
                           const uint8_t* backwardReconstruction, const uint8_t* current,
                           const int32_t (&ranges)[4]);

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
    int64_t BytePosition() const;

    // The three parts of PutSequenceHeaders.
    void PutSequenceHeader();
    void PutSequenceExtension();
    void PutSequenceDisplayExtension();
    bool IsMpeg2() const;
    bool MeetsConstrainedParameters() const;
    uint32_t HeaderBitRateValue() const;

    // Picture coders: I pictures, and P and B pictures through kernCodePicture.
    bool CodeIntraPicture(FrameStore& source, FrameStore& reconstruction, int32_t& codedSize);
    friend bool kernCodePicture_Generic(VideoEncoder& encoder, FrameStore& source,
                                        FrameStore& reconstruction, int32_t& codedSize);
    // A macroblock coded as the buffer guard chooses, on a mark and again lower when the
    // rest of the picture would not fit after it; then its quantiser counts in the rate
    // control. The two writers code it at one choice.
    bool GuardMacroblock(int32_t column, int32_t row, int32_t index, SliceState& slice,
                         bool intraPicture);
    bool PutIntraMacroblock(int32_t index, SliceState& slice, const GuardChoice& choice);
    bool PutInterMacroblock(int32_t column, int32_t row, int32_t index, SliceState& slice,
                            const GuardChoice& choice);
    // Gives a predicted-picture macroblock the motion that costs least (no motion
    // compensation in P pictures; in B ones the previous macroblock's where it has any that
    // stays inside the reference pictures, else its own, or the zero forward vector for an
    // intra macroblock) and predicts it again.
    void TakeLeastMotion(int32_t column, int32_t row, int32_t index, const SliceState& slice);
    void QuantIntraBlocks(int16_t* blocks, int32_t mquant, int32_t* counts);
    bool PutIntraBlocks(const int16_t* blocks, const int32_t* counts, SliceState& slice);
    void PutScanOffsetPlaceholder();
    void PredictPlanes(const FrameStore& reference, FrameStore& prediction, int32_t x, int32_t y,
                       int32_t vx, int32_t vy, int32_t average);
    void DequantIntraBlock(int16_t* block, int32_t mquant);
    void HandReconstruction(const FrameStore& reconstruction);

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

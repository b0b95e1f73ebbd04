// The encoder's top object: presets, checks, one picture per call, file splitting.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "encoder/components.h"
#include "encoder/encoder_types.h"
#include "encoder/frame_desc.h"
#include "encoder/workers/worker_pool.h"

namespace tarvik {

// Owns the multiplexer and the two encoders of one encoding. All stream state lives in
// the engine and its components, so engines in one process do not affect each other.
// Every call runs on the caller's thread; the engine's own pool of threads (sized by
// EncoderThreadCount, made by Create and joined by the destructor) takes the encoders'
// per-macroblock work and the audio frames, with output that does not depend on it.
class EncoderEngine : public EncoderComponent {
  public:
    explicit EncoderEngine(EncoderComponentFactory factory);
    ~EncoderEngine() override;

    // Makes the multiplexer, then the audio and the video encoder, each linked to the
    // multiplexer. False when a component could not be made.
    bool Create() override;

    virtual bool IsValid() { return true; }
    // Closes the current file and starts the streams again in the next continuation file.
    // True when both streams started; false also when no encoding runs.
    virtual bool NextFile();
    // Bytes written to every output file of this engine so far, in MiB.
    virtual double GetOutputSizeMiB();
    // The sink must outlive the engine's use of it; null reports nowhere.
    virtual void SetMessageSink(EncoderMessageSink* sink);
    // Completes params from the format's presets, checks them and starts the streams.
    // True when both streams started. A refused record reports one text to the sink,
    // returns false and starts nothing.
    virtual bool Init(EncoderParams& params);
    // Pushes one block of PCM and one picture, splits VCD and SVCD output when due and
    // lets the multiplexer write. False when a push failed (the streams are then finished),
    // when the output failed (the multiplexer has closed its file; Finish still finishes the
    // encoders) and when no encoding runs.
    virtual bool EncodeFrame(const VideoFrameDesc& video, const AudioBlockDesc& audio);
    // Finishes the streams and closes the output. False, doing nothing, when no encoding
    // runs (never started, or finished already). False too, after finishing, when pictures
    // were put since the streams started but not one audio sample: no file exists then, and
    // the sink is told so. False with a text too when the multiplexer could not write the
    // rest of the stream: its file could not be created or its last bytes did not reach it.
    virtual bool Finish();
    // True from a successful start of the streams until they are finished.
    bool Streaming() const { return streaming_; }

    // Test setting: the size at which VCD and SVCD output moves to a continuation file.
    void SetSplitThresholdMiB(double mib) { splitThresholdMiB_ = mib; }
    const std::string& CurrentOutputName() const { return currentName_; }
    // Test access to the video encoder (its reconstruction hook).
    VideoEncoder* VideoForTest() { return video_; }
    // Threads of the engine's pool, the calling thread included.
    int32_t Threads() const;

  private:
    bool StartStreams();
    void FinishStreams();
    // Hands the audio frames coded on the side thread to the multiplexer; a failed one stops
    // the audio stream.
    void SettleAudio();
    void Report(const char* text);

    EncoderComponentFactory factory_;
    EncoderMessageSink* sink_ = nullptr;
    ProgramMux* mux_ = nullptr;
    AudioLayer2Encoder* audio_ = nullptr;
    VideoEncoder* video_ = nullptr;
    MuxPullTable pull_;
    // Last member: joined after the components, which wait for their work, are gone.
    std::unique_ptr<WorkerPool> pool_;

    std::string currentName_;
    std::string basePath_;
    int32_t fileNumber_ = 0;
    double sizeAtFileStartMiB_ = 0.0;
    int32_t videoPictureNumber_ = 0;
    int64_t audioValues_ = 0; // PCM values pushed since the streams started
    bool audioRunning_ = false;
    bool videoRunning_ = false;
    // True from a successful start of the streams until they are finished.
    bool streaming_ = false;
    int32_t streamKind_ = MUX_TYPE_MPEG1;
    VideoCodingValues coding_;
    double videoBitRate_ = 0.0; // bit/s
    double frameRate_ = 0.0;
    double splitThresholdMiB_ = 730.0;
};

// A new engine on the given components after its Create, or null when Create failed.
EncoderEngine* CreateEncoderEngine(const EncoderComponentFactory& factory);
// The same on the module's own components.
EncoderEngine* CreateEncoderEngine();

// The name of continuation file number (2, 3, ...) of base: base cut at its last "." of
// the file name, then "_%02d.mpg".
std::string ContinuationName(const std::string& base, int32_t number);

} // namespace tarvik

// The working state and the steps that the MPEG and AVI task drivers share: the run itself
// (begin, set-up, the frame loop, the end, and the clean-up after an exception), taking the
// task, the paths and the four objects with their release order, opening the source, the
// target size, the frame buffer, the encoder's start, the head of the frame loop, progress and
// the time label. Each driver strings the steps of its set-up, frame and end together in its
// own order, with its own texts.
#pragma once

#include <cstdint>
#include <string>

#include "app/core/task.h"
#include "app/core/task_driver_support.h"
#include "platform/com/com.h"

struct IMediaData;
struct IMediaInfo;
struct IPICTUREUTL;

namespace zolvane {

class TTaskManager;

// Below this many MiB nothing has reached the output file yet.
inline constexpr double kNothingWritten = 0.00001;
// The bitmap information header in front of a frame's pixels.
inline constexpr size_t kDibHeaderBytes = 40;
// Frames between two time labels.
inline constexpr int kTimeLabelEvery = 30;

// Bytes of a 24-bit bottom-up bitmap of w x h with its header (rows padded to 4 bytes).
int64_t DibBytes(int32_t width, int32_t height);

// The texts a driver's loop head logs.
struct TLoopTexts {
    const char* Stopped;  // the status was tsStopped
    const char* Quit;     // WM_QUIT was taken
    const char* Canceled; // a TaskCancelMsg for this task
};

class TDriverRun {
  public:
    TDriverRun(TTask* task, TTaskManager* manager, const char* kind)
        : task_(task), manager_(manager), kind_(kind) {}
    virtual ~TDriverRun();
    TDriverRun(const TDriverRun&) = delete;
    TDriverRun& operator=(const TDriverRun&) = delete;

    // The whole run: Begin with beginText, SetUp, Frame until it answers false, End; the
    // result is result_, or 1 when the task was not taken or the set-up failed. Nothing
    // escapes: after an exception the task fails, an encoder that was started is closed, and
    // everything made is let go, with result 1.
    int Execute(const char* beginText);

  protected:
    // False after failing the task and letting everything go.
    virtual bool SetUp() = 0;
    // One pass of the frame loop; false when the loop leaves.
    virtual bool Frame() = 0;
    virtual void End() = 0;
    // Closes the encoder's output; a failure means the file is incomplete.
    virtual HRESULT CloseEncoder() = 0;
    // Every buffer the run allocated; the base's is the frame buffer.
    virtual void FreeBuffers() { FreeFrameBuffer(); }

    void Log(const std::string& message);
    // Takes the start tick and the task (tsQueued -> tsRunning with a copy of its settings);
    // then logs the output path followed by beginText and reports 0%. False, with nothing
    // done, when the task is no longer queued.
    bool Begin(const char* beginText);
    // The three paths as BSTRs, then MediaData, MediaInfo, PICTUREUTL and the encoder in this
    // order. False after failing the task when any is missing.
    template <class Encoder> bool CreateObjects(const CLSID& clsid, const IID& iid) {
        Encoder* encoder = nullptr;
        CreateShared();
        if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iid,
                                    reinterpret_cast<void**>(&encoder))))
            encoder = nullptr;
        encoder_ = encoder;
        return CheckCreated();
    }
    template <class Encoder> Encoder* EncoderAs() const { return static_cast<Encoder*>(encoder_); }
    // Rates to MediaData, both sources opened, the frame-buffer size, the source's length and
    // size from MediaInfo, the target size stored in the task and checked against the
    // encoders' limit. False after failing the task.
    bool OpenSource(const char* videoFailure, const char* audioFailure);
    // The frame buffer of GetFrameBufferSize bytes, checked to hold a whole source frame.
    // False after failing the task.
    bool AllocateFrameBuffer();
    // A set-up failure: the task fails, the line is logged, everything made is let go.
    void Fail(const std::string& message);
    // Interfaces in reverse creation order, then the paths output, audio, video.
    void ReleaseAll();
    // Steps one to three of every frame: the stop, one look at the queue, the failure. False
    // when the loop leaves. A cancel sets tsStopped when cancelStops (from tsRunning only).
    bool LoopHead(const TLoopTexts& texts, bool cancelStops);
    // One frame done: its percentage, then false when the total is reached, else the time
    // label every thirty frames. Without a known total the run goes on until a read fails.
    bool CountFrame();
    // The result of the encoder's Initialize: on failure the task fails, failure is logged and
    // every buffer and object is let go (false); else the encoder counts as started and the
    // source size goes to the task's brief.
    bool Started(HRESULT initialize, const char* failure);
    // Closes a started encoder's output; it no longer counts as started. When the close fails
    // a finished task fails instead, with failure logged.
    void CloseStarted(const char* failure);
    // The closing percentages: done of total, and 100 when the task finished.
    void ReportEndProgress();
    void FreeFrameBuffer();

    TTask* task_;
    TTaskManager* manager_;
    const char* kind_;
    TTaskSettings settings_;
    DWORD startTick_ = 0;

    BSTR videoPath_ = nullptr, audioPath_ = nullptr, outputPath_ = nullptr;
    IMediaData* data_ = nullptr;
    IMediaInfo* info_ = nullptr;
    IPICTUREUTL* picture_ = nullptr;

    int32_t srcW_ = 0, srcH_ = 0, width_ = 0, height_ = 0, total_ = 0;
    bool resizing_ = false;
    LONG frameBytes_ = 0;
    BYTE* frame_ = nullptr;
    int32_t done_ = 0;
    int result_ = 1;

  private:
    // After an exception: closes an encoder that was started, then lets everything go.
    void Abandon();
    // Initialize succeeded and the output is not closed yet.
    bool initialized_ = false;
    void CreateShared();
    bool CheckCreated();
    IUnknown* encoder_ = nullptr;
};

} // namespace zolvane

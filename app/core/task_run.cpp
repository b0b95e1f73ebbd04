// The steps both task drivers share.
#include "app/core/task_run.h"

#include <cstdio>
#include <cstdlib>

#include "app/core/task_manager.h"
#include "outside/include/media_data.h"
#include "outside/include/media_info.h"
#include "picutil/ipictureutl.h"
#include "platform/thread/tick_count.h"

namespace zolvane {

namespace {

// The encoders' picture size fields hold 12 bits.
constexpr int32_t kMaxOutputSide = 4095;

// Percentage of a known total, in 64 bits so a long run cannot overflow it.
int percentOf(int32_t done, int32_t total) {
    // An unknown total shows as 0 percent throughout the run.
    if (total <= 0)
        return 0;
    return static_cast<int>(static_cast<int64_t>(done) * 100 / total);
}

// Clearing the pointer lets ReleaseAll run again without releasing anything twice.
template <class T> void releaseInterface(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// Failure leaves null, so CheckCreated can test all objects together.
template <class T> void create(const CLSID& clsid, const IID& iid, T*& out) {
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, reinterpret_cast<void**>(&out))))
        out = nullptr;
}

} // namespace

int64_t DibBytes(int32_t width, int32_t height) {
    // Rounds each row up to a multiple of 4 bytes: a width of 5 needs 15 and takes 16.
    int64_t rowBytes = (3 * static_cast<int64_t>(width) + 3) & ~int64_t{3};
    return static_cast<int64_t>(kDibHeaderBytes) + rowBytes * height;
}

// Both calls reset what they free, so after a run that already cleaned up they find nothing to do.
TDriverRun::~TDriverRun() {
    FreeFrameBuffer();
    ReleaseAll();
}

int TDriverRun::Execute(const char* beginText) {
    try {
        if (!Begin(beginText))
            return 1;
        if (!SetUp())
            return 1;
        // Begin has taken the task and SetUp has prepared it; Frame then repeats until it returns
        // false. result_ becomes 0 if LoopHead took WM_QUIT.
        while (Frame()) {
        }
        End();
        return result_;
    } catch (...) {
        // Nothing may escape to the worker loop: the task ends failed, with its output closed.
        FailIfRunning(task_);
        Abandon();
        return 1;
    }
}

void TDriverRun::Abandon() {
    FreeBuffers();
    // Only an encoder that was started is closed, and that must precede ReleaseAll, which drops
    // the pointer.
    if (initialized_ && encoder_)
        CloseEncoder();
    initialized_ = false;
    ReleaseAll();
}

void TDriverRun::Log(const std::string& message) {
    manager_->ReportLog(task_, kind_, message);
}

bool TDriverRun::Begin(const char* beginText) {
    // Taken before the files are opened, so the time label counts the set-up too.
    startTick_ = GetTickCount();
    if (!manager_->TakeTask(task_, settings_))
        return false;
    // Logged after TakeTask, so the row image changes to running with this line.
    Log(settings_.OutputFile + beginText);
    manager_->ReportProgress(0, task_);
    return true;
}

void TDriverRun::CreateShared() {
    videoPath_ = platform::bstrFromUtf8(settings_.VideoFile);
    audioPath_ = platform::bstrFromUtf8(settings_.AudioFile);
    outputPath_ = platform::bstrFromUtf8(settings_.OutputFile);
    create(CLSID_MediaData, IID_IMediaData, data_);
    create(CLSID_MediaInfo, IID_IMediaInfo, info_);
    create(CLSID_PICTUREUTL, IID_IPICTUREUTL, picture_);
}

bool TDriverRun::CheckCreated() {
    if (data_ && info_ && picture_ && encoder_)
        return true;
    Fail("Create COM Object failed! Encode stopped");
    return false;
}

bool TDriverRun::OpenSource(const char* videoFailure, const char* audioFailure) {
    data_->SetSampleRate(settings_.SampleRate);
    data_->SetFrameRate(settings_.FrameRate);
    if (FAILED(data_->OpenVideo(videoPath_))) {
        Fail(videoFailure);
        return false;
    }
    if (FAILED(data_->OpenAudio(audioPath_))) {
        Fail(audioFailure);
        return false;
    }
    // Checked once the source size is known, before the buffer is made.
    if (FAILED(data_->GetFrameBufferSize(&frameBytes_)))
        frameBytes_ = -1;

    // The calls below are not checked one by one. Values left at 0 do the work: a rate of 0 makes
    // the total unknown, a size of 0 fails the run.
    LONG srcFrames = 0, srcW = 0, srcH = 0;
    double srcFps = 0.0;
    info_->Open(videoPath_);
    info_->GetFrameCount(&srcFrames);
    info_->GetFrameRate(&srcFps);
    total_ = FrameTotal(srcFrames, settings_.FrameRate, srcFps);
    info_->GetWidth(&srcW);
    info_->GetHeight(&srcH);
    // A negative size is as unreadable as none, and must not reach the size arithmetic.
    if (srcW <= 0 || srcH <= 0) {
        Fail("The source file Can not Open! You should install the video code for this media "
             "file!");
        return false;
    }
    srcW_ = srcW;
    srcH_ = srcH;

    TTargetSize target = TargetSize(settings_.Width, settings_.Height, srcW_, srcH_);
    width_ = target.Width;
    height_ = target.Height;
    manager_->StoreTargetSize(task_, width_, height_);
    // Sides are multiples of 16 by now, so 4080 is the largest accepted and 4096 is refused.
    if (width_ > kMaxOutputSide || height_ > kMaxOutputSide) {
        Fail("Output size too large! Encode stopped");
        return false;
    }
    // Cutting to 16 is enough to need resizing: 1080 source lines against 1072.
    resizing_ = width_ != srcW_ || height_ != srcH_;
    return true;
}

// The size test comes first, so an unreadable size of -1 never reaches malloc.
bool TDriverRun::AllocateFrameBuffer() {
    // Every frame read writes a whole bitmap of the source size into the buffer.
    if (frameBytes_ < DibBytes(srcW_, srcH_) ||
        !(frame_ = static_cast<BYTE*>(std::malloc(static_cast<size_t>(frameBytes_))))) {
        Fail("Frame buffer failed! Encode stopped");
        return false;
    }
    return true;
}

void TDriverRun::FreeFrameBuffer() {
    std::free(frame_);
    frame_ = nullptr;
}

// The status changes before the log line, because that report redraws the row from it. The encoder
// is not closed here, so this suits failures before it has started.
void TDriverRun::Fail(const std::string& message) {
    FailIfRunning(task_);
    Log(message);
    ReleaseAll();
}

void TDriverRun::ReleaseAll() {
    releaseInterface(encoder_);
    releaseInterface(picture_);
    releaseInterface(info_);
    releaseInterface(data_);
    SysFreeString(outputPath_);
    SysFreeString(audioPath_);
    SysFreeString(videoPath_);
    outputPath_ = audioPath_ = videoPath_ = nullptr;
}

bool TDriverRun::LoopHead(const TLoopTexts& texts, bool cancelStops) {
    // StopTask sets the status before it posts, so a stop can be seen here first; its message then
    // stays queued and merely wakes WorkerLoop later.
    if (task_->Status.load() == tsStopped) {
        Log(texts.Stopped);
        return false;
    }
    switch (LookAtQueue(task_)) {
    case TQueueLook::Quit:
        result_ = 0;
        Log(texts.Quit);
        return false;
    case TQueueLook::Cancel:
        // From tsRunning only: a deletion asked for meanwhile stays.
        if (cancelStops)
            StopIfRunning(task_);
        Log(texts.Canceled);
        return false;
    // A dropped TaskNextMsg is no loss, since WorkerLoop posts its own after the run.
    case TQueueLook::Empty:
    case TQueueLook::Dropped:
        break;
    }
    return task_->Status.load() != tsFailed;
}

bool TDriverRun::CountFrame() {
    ++done_;
    manager_->ReportProgress(percentOf(done_, total_), task_);
    // With an unknown total the count never ends the loop, and no time label is written.
    if (total_ > 0) {
        if (done_ >= total_)
            return false;
        if (done_ % kTimeLabelEvery == 0) {
            // done_ is at least 1 here, as the division in TimeLabelText requires.
            DWORD elapsed = ElapsedSeconds(startTick_, GetTickCount());
            manager_->ReportTime(TimeLabelText(total_, done_, elapsed), task_);
        }
    }
    return true;
}

bool TDriverRun::Started(HRESULT initialize, const char* failure) {
    if (FAILED(initialize)) {
        FailIfRunning(task_);
        Log(failure);
        // initialized_ is still false, so the encoder is released without being closed.
        FreeBuffers();
        ReleaseAll();
        return false;
    }
    // From here on the encoder must be closed, by CloseStarted or, after an exception, by Abandon.
    initialized_ = true;

    char brief[32];
    // Shows the source's size, not the one being encoded.
    std::snprintf(brief, sizeof brief, "%dx%d", srcW_, srcH_);
    manager_->ReportBrief(brief, task_);
    return true;
}

void TDriverRun::CloseStarted(const char* failure) {
    HRESULT closed = CloseEncoder();
    // Cleared before logging, so an exception from the report cannot make Abandon close the
    // encoder again.
    initialized_ = false;
    if (FAILED(closed) && FailIfFinished(task_))
        Log(failure);
}

void TDriverRun::ReportEndProgress() {
    manager_->ReportProgress(percentOf(done_, total_), task_);
    // A finished run shows 100 even if the total was unknown or fewer frames came than expected.
    if (task_->Status.load() == tsFinished)
        manager_->ReportProgress(100, task_);
}

} // namespace zolvane

// The MPEG task driver: source frames and audio from MediaData, planes from PICTUREUTL, the
// program stream from Tarvikoder.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/core/task_driver_support.h"
#include "app/core/task_manager.h"
#include "encoder/itarvikoder.h"
#include "outside/include/media_data.h"
#include "outside/include/media_info.h"
#include "picutil/ipictureutl.h"
#include "platform/com/com.h"
#include "platform/thread/tick_count.h"

namespace zolvane {

namespace {

constexpr const char* kKind = "MPEG Task";

// Values the encoder is handed that nothing in it reads.
constexpr LONG kReservedLong2 = 2600;
constexpr double kReservedDouble = 1.4;
// Below this many MiB nothing has reached the output file yet.
constexpr double kNothingWritten = 0.00001;
// The encoder's picture size fields hold 12 bits.
constexpr int32_t kMaxOutputSide = 4095;
// The bitmap information header in front of a frame's pixels.
constexpr size_t kDibHeaderBytes = 40;
constexpr int kTimeLabelEvery = 30;

// The EncoderFormat code for an output type; -1 for a type the encoder has no code for.
LONG encoderFormat(TOutputType type) {
    switch (type) {
    case otMpeg1:
        return 5;
    case otVcd:
        return 0;
    case otMpeg2:
        return 6;
    case otSvcd:
        return 1;
    case otDvd:
        return 2;
    default:
        return -1;
    }
}

// A 16-byte aligned block with the raw heap address in the pointer-sized word just before
// it, so it is freed from the block's address alone.
constexpr size_t kPlaneAlign = 16;
BYTE* allocPlane(int size) {
    if (size < 0)
        return nullptr;
    void* raw = std::malloc(static_cast<size_t>(size) + (kPlaneAlign - 1) + sizeof(void*));
    if (!raw)
        return nullptr;
    uintptr_t block = (reinterpret_cast<uintptr_t>(raw) + sizeof(void*) + (kPlaneAlign - 1)) &
                      ~static_cast<uintptr_t>(kPlaneAlign - 1);
    std::memcpy(reinterpret_cast<void*>(block - sizeof(void*)), &raw, sizeof(void*));
    return reinterpret_cast<BYTE*>(block);
}
void freePlane(BYTE* block) {
    if (!block)
        return;
    void* raw;
    std::memcpy(&raw, block - sizeof(void*), sizeof(void*));
    std::free(raw);
}

// Frames of output for the source's length; 0 when unknown (no usable rate, a result that is
// not a number or below one frame). Clamped to the int range above.
int32_t outputFrameTotal(LONG sourceFrames, double frameRate, double sourceFrameRate) {
    if (!(sourceFrameRate > 0.0) || !(frameRate > 0.0))
        return 0;
    double total = static_cast<double>(sourceFrames) * frameRate / sourceFrameRate;
    if (!(total >= 1.0)) // also NaN
        return 0;
    if (total >= static_cast<double>(INT32_MAX))
        return INT32_MAX;
    return static_cast<int32_t>(total);
}

// Percentage of a known total, in 64 bits so a long run cannot overflow it.
int percentOf(int32_t done, int32_t total) {
    if (total <= 0)
        return 0;
    return static_cast<int>(static_cast<int64_t>(done) * 100 / total);
}

template <class T> void releaseInterface(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// The working state of one run. Everything here is released in the fixed orders of the run's
// end, and again (as a safety net, finding nothing left) by the destructor.
class MpegRun {
  public:
    MpegRun(TTask* task, TTaskManager* manager) : task_(task), manager_(manager) {}
    ~MpegRun() {
        freeBuffers();
        releaseAll();
    }
    MpegRun(const MpegRun&) = delete;
    MpegRun& operator=(const MpegRun&) = delete;

    int run();
    // After an exception: closes an encoder that was started, then lets everything go.
    void abandon() {
        freeBuffers();
        if (initialized_ && encoder_)
            encoder_->Close();
        initialized_ = false;
        releaseAll();
    }

  private:
    void log(const std::string& message) { manager_->ReportLog(task_, kKind, message); }
    // A set-up failure: the task fails, its line is logged, and everything made is let go.
    int fail(const std::string& message) {
        FailIfRunning(task_);
        log(message);
        return abort();
    }
    int abort() {
        releaseAll();
        return 1;
    }
    bool setUp();
    bool allocate();
    // One pass of the frame loop; false when the loop leaves.
    bool frame();
    void timeLabel();
    void end();
    void freeBuffers();
    // Interfaces in reverse creation order, then the paths output, audio, video.
    void releaseAll();

    TTask* task_;
    TTaskManager* manager_;
    TTaskSettings settings_;
    DWORD startTick_ = 0;

    BSTR videoPath_ = nullptr, audioPath_ = nullptr, outputPath_ = nullptr;
    IMediaData* data_ = nullptr;
    IMediaInfo* info_ = nullptr;
    IPICTUREUTL* picture_ = nullptr;
    ITarvikoder* encoder_ = nullptr;

    int32_t srcW_ = 0, srcH_ = 0, width_ = 0, height_ = 0, total_ = 0;
    bool resizing_ = false;
    LONG frameBytes_ = 0;
    BYTE* frame_ = nullptr;
    BYTE *y_ = nullptr, *u_ = nullptr, *v_ = nullptr;
    BYTE *y2_ = nullptr, *u2_ = nullptr, *v2_ = nullptr;

    bool initialized_ = false;
    int32_t done_ = 0;
    int result_ = 1;
};

int MpegRun::run() {
    startTick_ = GetTickCount();
    if (!manager_->TakeTask(task_, settings_))
        return 1;
    log(settings_.OutputFile + " ,MPEG Encode Begin");
    manager_->ReportProgress(0, task_);
    if (!setUp())
        return 1;
    while (frame()) {
    }
    end();
    return result_;
}

bool MpegRun::setUp() {
    videoPath_ = platform::bstrFromUtf8(settings_.VideoFile);
    audioPath_ = platform::bstrFromUtf8(settings_.AudioFile);
    outputPath_ = platform::bstrFromUtf8(settings_.OutputFile);
    auto create = [](const CLSID& clsid, const IID& iid, auto** out) {
        if (FAILED(
                CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, reinterpret_cast<void**>(out))))
            *out = nullptr;
    };
    create(CLSID_MediaData, IID_IMediaData, &data_);
    create(CLSID_MediaInfo, IID_IMediaInfo, &info_);
    create(CLSID_PICTUREUTL, IID_IPICTUREUTL, &picture_);
    create(CLSID_Tarvikoder, IID_ITarvikoder, &encoder_);
    if (!data_ || !info_ || !picture_ || !encoder_) {
        fail("Create COM Object failed! Encode stopped");
        return false;
    }

    data_->SetSampleRate(settings_.SampleRate);
    data_->SetFrameRate(settings_.FrameRate);
    if (FAILED(data_->OpenVideo(videoPath_))) {
        fail("Source video file Can not Open!The source file Can not Open! You should install "
             "the video code for this media file!");
        return false;
    }
    if (FAILED(data_->OpenAudio(audioPath_))) {
        fail("Source audio file Can not Open!The source file Can not Open! You should install "
             "the audio code for this media file!");
        return false;
    }
    // Checked once the source size is known, before the buffer is made.
    if (FAILED(data_->GetFrameBufferSize(&frameBytes_)))
        frameBytes_ = -1;

    LONG srcFrames = 0, srcW = 0, srcH = 0;
    double srcFps = 0.0;
    info_->Open(videoPath_);
    info_->GetFrameCount(&srcFrames);
    info_->GetFrameRate(&srcFps);
    total_ = outputFrameTotal(srcFrames, settings_.FrameRate, srcFps);
    info_->GetWidth(&srcW);
    info_->GetHeight(&srcH);
    // A negative size is as unreadable as none, and must not reach the size arithmetic.
    if (srcW <= 0 || srcH <= 0) {
        fail("The source file Can not Open! You should install the video code for this media "
             "file!");
        return false;
    }
    srcW_ = srcW;
    srcH_ = srcH;

    TTargetSize target = TargetSize(settings_.Width, settings_.Height, srcW_, srcH_);
    width_ = target.Width;
    height_ = target.Height;
    manager_->StoreTargetSize(task_, width_, height_);
    if (width_ > kMaxOutputSide || height_ > kMaxOutputSide) {
        fail("Output size too large! Encode stopped");
        return false;
    }
    resizing_ = width_ != srcW_ || height_ != srcH_;

    if (!allocate())
        return false;

    encoder_->put_OutputFile(outputPath_);
    LONG format = encoderFormat(settings_.OutputType);
    if (format >= 0)
        encoder_->put_Format(format);
    encoder_->put_Height(height_);
    encoder_->put_Width(width_);
    encoder_->put_FrameRate(settings_.FrameRate);
    encoder_->put_SampleRate(settings_.SampleRate);
    encoder_->put_ReservedLong2(kReservedLong2);
    encoder_->put_ReservedDouble(kReservedDouble);
    if (FAILED(encoder_->Initialize())) {
        FailIfRunning(task_);
        log("Mpeg encode initialize failed!");
        freeBuffers();
        abort();
        return false;
    }
    initialized_ = true;

    char brief[32];
    std::snprintf(brief, sizeof brief, "%dx%d", srcW_, srcH_);
    manager_->ReportBrief(brief, task_);
    return true;
}

bool MpegRun::allocate() {
    // Every frame read writes a whole bitmap of the source size into the buffer.
    int64_t rowBytes = (3 * static_cast<int64_t>(srcW_) + 3) & ~int64_t{3};
    int64_t needed = static_cast<int64_t>(kDibHeaderBytes) + rowBytes * srcH_;
    if (frameBytes_ < needed ||
        !(frame_ = static_cast<BYTE*>(std::malloc(static_cast<size_t>(frameBytes_))))) {
        fail("Frame buffer failed! Encode stopped");
        return false;
    }
    auto planes = [&](int32_t w, int32_t h, BYTE*& y, BYTE*& u, BYTE*& v) {
        int ySize = 0, uSize = 0, vSize = 0;
        if (FAILED(picture_->GetYuv420Sizes(w, h, &ySize, &uSize, &vSize))) {
            freeBuffers();
            fail("Get YUV420 sizes failed! Encode stopped");
            return false;
        }
        y = allocPlane(ySize);
        u = allocPlane(uSize);
        v = allocPlane(vSize);
        if (!y || !u || !v) {
            freeBuffers();
            fail("Frame buffer failed! Encode stopped");
            return false;
        }
        return true;
    };
    if (!planes(srcW_, srcH_, y_, u_, v_))
        return false;
    if (resizing_)
        return planes(width_, height_, y2_, u2_, v2_);
    return true;
}

bool MpegRun::frame() {
    if (task_->Status.load() == tsStopped) {
        log("Mpeg encode be closed!");
        return false;
    }
    switch (LookAtQueue(task_)) {
    case TQueueLook::Quit:
        result_ = 0;
        log("Mpeg encode be closed by user!");
        return false;
    case TQueueLook::Cancel:
        log("Mpeg encode be canceled by user!");
        return false;
    case TQueueLook::Empty:
    case TQueueLook::Dropped:
        break;
    }
    if (task_->Status.load() == tsFailed)
        return false;

    int16_t* samples = nullptr;
    LONG count = 0;
    if (FAILED(data_->ReadAudioFrame(&samples, &count))) {
        log("Get Audio Frame Failed ,encode stopped!");
        double written = 0.0;
        encoder_->GetOutputSize(&written);
        if (written < kNothingWritten)
            FailIfRunning(task_);
        return false;
    }
    if (FAILED(data_->ReadVideoFrame(frame_))) {
        log("Get Video Frame Failed ,encode stopped!");
        return false;
    }
    BYTE* pixels = frame_ + kDibHeaderBytes;
    BYTE *y = y_, *u = u_, *v = v_;
    // A picture that cannot be converted fails the task like a refused one; the loop then
    // leaves at its status check.
    if (FAILED(picture_->DibToYuv420(pixels, srcW_, srcH_, y_, u_, v_))) {
        FailIfRunning(task_);
        log("Mpeg encode convert frame failed!");
        return true;
    }
    if (resizing_) {
        if (FAILED(
                picture_->ResizeYuv420(srcW_, srcH_, y_, u_, v_, width_, height_, y2_, u2_, v2_))) {
            FailIfRunning(task_);
            log("Mpeg encode resize frame failed!");
            return true;
        }
        y = y2_;
        u = u2_;
        v = v2_;
    }
    if (FAILED(encoder_->PutFrame(y, u, v, srcW_, srcH_, samples, count))) {
        FailIfRunning(task_);
        log("Mpeg encode put frame failed!");
        return true;
    }
    manager_->ShowPreview(pixels, srcW_, srcH_);

    ++done_;
    manager_->ReportProgress(percentOf(done_, total_), task_);
    // Without a known total the run goes on until a read fails.
    if (total_ > 0) {
        if (done_ >= total_)
            return false;
        if (done_ % kTimeLabelEvery == 0)
            timeLabel();
    }
    return true;
}

void MpegRun::timeLabel() {
    DWORD elapsed = ElapsedSeconds(startTick_, GetTickCount());
    manager_->ReportTime(TimeLabelText(total_, done_, elapsed), task_);
}

void MpegRun::end() {
    freeBuffers();
    FinishIfRunning(task_);
    encoder_->Close();
    initialized_ = false;
    log("Mpeg encode Finished !");
    manager_->ReportProgress(percentOf(done_, total_), task_);
    if (task_->Status.load() == tsFinished)
        manager_->ReportProgress(100, task_);
    releaseAll();
}

void MpegRun::freeBuffers() {
    freePlane(y_);
    freePlane(u_);
    freePlane(v_);
    freePlane(y2_); // null unless resizing
    freePlane(u2_);
    freePlane(v2_);
    y_ = u_ = v_ = y2_ = u2_ = v2_ = nullptr;
    std::free(frame_);
    frame_ = nullptr;
}

void MpegRun::releaseAll() {
    releaseInterface(encoder_);
    releaseInterface(picture_);
    releaseInterface(info_);
    releaseInterface(data_);
    SysFreeString(outputPath_);
    SysFreeString(audioPath_);
    SysFreeString(videoPath_);
    outputPath_ = audioPath_ = videoPath_ = nullptr;
}

} // namespace

int TTaskManager::RunMpegTask(TTask* task, TTaskManager* manager) {
    MpegRun run(task, manager);
    try {
        return run.run();
    } catch (...) {
        // Nothing may escape to the worker loop: the task ends failed, with its output closed.
        FailIfRunning(task);
        run.abandon();
        return 1;
    }
}

} // namespace zolvane

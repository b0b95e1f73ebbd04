// The MPEG task driver: source frames and audio from MediaData, planes from PICTUREUTL, the
// program stream from Tarvikoder.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/core/task_driver_support.h"
#include "app/core/task_manager.h"
#include "app/core/task_run.h"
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

const TLoopTexts kLoopTexts = {"Mpeg encode be closed!", "Mpeg encode be closed by user!",
                               "Mpeg encode be canceled by user!"};

// One run; the shared state and steps are the base's, the planes and the encoder are its own.
class MpegRun : public TDriverRun {
  public:
    MpegRun(TTask* task, TTaskManager* manager) : TDriverRun(task, manager, kKind) {}
    ~MpegRun() override { FreeBuffers(); }

  private:
    ITarvikoder* encoder() const { return EncoderAs<ITarvikoder>(); }
    bool SetUp() override;
    bool allocate();
    bool Frame() override;
    void End() override;
    HRESULT CloseEncoder() override { return encoder()->Close(); }
    void FreeBuffers() override;

    BYTE *y_ = nullptr, *u_ = nullptr, *v_ = nullptr;
    BYTE *y2_ = nullptr, *u2_ = nullptr, *v2_ = nullptr;
};

bool MpegRun::SetUp() {
    if (!CreateObjects<ITarvikoder>(CLSID_Tarvikoder, IID_ITarvikoder))
        return false;
    if (!OpenSource("Source video file Can not Open!The source file Can not Open! You should "
                    "install the video code for this media file!",
                    "Source audio file Can not Open!The source file Can not Open! You should "
                    "install the audio code for this media file!"))
        return false;
    if (!allocate())
        return false;

    ITarvikoder* encoder = this->encoder();
    encoder->put_OutputFile(outputPath_);
    LONG format = encoderFormat(settings_.OutputType);
    if (format >= 0)
        encoder->put_Format(format);
    encoder->put_Height(height_);
    encoder->put_Width(width_);
    encoder->put_FrameRate(settings_.FrameRate);
    encoder->put_SampleRate(settings_.SampleRate);
    encoder->put_ReservedLong2(kReservedLong2);
    encoder->put_ReservedDouble(kReservedDouble);
    return Started(encoder->Initialize(), "Mpeg encode initialize failed!");
}

bool MpegRun::allocate() {
    if (!AllocateFrameBuffer())
        return false;
    auto planes = [&](int32_t w, int32_t h, BYTE*& y, BYTE*& u, BYTE*& v) {
        int ySize = 0, uSize = 0, vSize = 0;
        if (FAILED(picture_->GetYuv420Sizes(w, h, &ySize, &uSize, &vSize))) {
            FreeBuffers();
            Fail("Get YUV420 sizes failed! Encode stopped");
            return false;
        }
        y = allocPlane(ySize);
        u = allocPlane(uSize);
        v = allocPlane(vSize);
        if (!y || !u || !v) {
            FreeBuffers();
            Fail("Frame buffer failed! Encode stopped");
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

bool MpegRun::Frame() {
    // A cancel leaves the status alone here.
    if (!LoopHead(kLoopTexts, false))
        return false;

    int16_t* samples = nullptr;
    LONG count = 0;
    if (FAILED(data_->ReadAudioFrame(&samples, &count))) {
        Log("Get Audio Frame Failed ,encode stopped!");
        double written = 0.0;
        encoder()->GetOutputSize(&written);
        if (written < kNothingWritten)
            FailIfRunning(task_);
        return false;
    }
    if (FAILED(data_->ReadVideoFrame(frame_))) {
        Log("Get Video Frame Failed ,encode stopped!");
        return false;
    }
    BYTE* pixels = frame_ + kDibHeaderBytes;
    BYTE *y = y_, *u = u_, *v = v_;
    // A picture that cannot be converted fails the task like a refused one; the loop then
    // leaves at its status check.
    if (FAILED(picture_->DibToYuv420(pixels, srcW_, srcH_, y_, u_, v_))) {
        FailIfRunning(task_);
        Log("Mpeg encode convert frame failed!");
        return true;
    }
    if (resizing_) {
        if (FAILED(
                picture_->ResizeYuv420(srcW_, srcH_, y_, u_, v_, width_, height_, y2_, u2_, v2_))) {
            FailIfRunning(task_);
            Log("Mpeg encode resize frame failed!");
            return true;
        }
        y = y2_;
        u = u2_;
        v = v2_;
    }
    if (FAILED(encoder()->PutFrame(y, u, v, srcW_, srcH_, samples, count))) {
        FailIfRunning(task_);
        Log("Mpeg encode put frame failed!");
        return true;
    }
    manager_->ShowPreview(pixels, srcW_, srcH_);
    return CountFrame();
}

void MpegRun::End() {
    FreeBuffers();
    FinishIfRunning(task_);
    CloseStarted("Mpeg encode close failed! The output file is incomplete.");
    Log("Mpeg encode Finished !");
    ReportEndProgress();
    ReleaseAll();
}

void MpegRun::FreeBuffers() {
    freePlane(y_);
    freePlane(u_);
    freePlane(v_);
    freePlane(y2_); // null unless resizing
    freePlane(u2_);
    freePlane(v2_);
    y_ = u_ = v_ = y2_ = u2_ = v2_ = nullptr;
    FreeFrameBuffer();
}

} // namespace

int TTaskManager::RunMpegTask(TTask* task, TTaskManager* manager) {
    MpegRun run(task, manager);
    return run.Execute(" ,MPEG Encode Begin");
}

} // namespace zolvane

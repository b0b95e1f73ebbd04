// The AVI task driver: source frames and audio from MediaData, whole-bitmap resizing by
// PICTUREUTL when the task asks for another size, the AVI file from AVIEncode with the task's
// codec.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/core/task_driver_support.h"
#include "app/core/task_manager.h"
#include "app/core/task_run.h"
#include "outside/include/avi_encode.h"
#include "outside/include/media_data.h"
#include "picutil/ipictureutl.h"
#include "platform/com/com.h"

namespace zolvane {

namespace {

constexpr const char* kKind = "AVI Task";
// Frames reach AVIEncode as 24-bit pixels.
constexpr int kDibBitCount = 24;
// AVIEncode's two options, both switched on.
constexpr LONG kOption2 = 1;
constexpr LONG kOption1 = 1;

const TLoopTexts kLoopTexts = {"AVI encode be closed!", "AIV encode be closed by user!",
                               "AVI encode be canceled by user!"};

class AviRun : public TDriverRun {
  public:
    AviRun(TTask* task, TTaskManager* manager) : TDriverRun(task, manager, kKind) {}
    ~AviRun() override { FreeBuffers(); }

  private:
    IAVIEncode* encoder() const { return EncoderAs<IAVIEncode>(); }
    bool SetUp() override;
    bool allocate();
    bool Frame() override;
    // After a read fails: the task fails when nothing reached the file yet.
    void failIfNothingWritten();
    void End() override;
    HRESULT CloseEncoder() override { return encoder()->Close(); }
    void FreeBuffers() override;

    // The resized bitmap; null when the frames go to the encoder as read.
    BYTE* target_ = nullptr;
};

bool AviRun::SetUp() {
    if (!CreateObjects<IAVIEncode>(CLSID_AVIEncode, IID_IAVIEncode))
        return false;
    if (!OpenSource("Source video file Can not Open!You should install the video code for this "
                    "media file!",
                    "Source audio file Can not Open!You should install the audio code for this "
                    "media file!"))
        return false;
    if (!allocate())
        return false;

    IAVIEncode* encoder = this->encoder();
    encoder->SetOutputFile(outputPath_);
    // Codec 0 is the uncompressed choice and goes through like any other.
    encoder->SetCodec(settings_.CodecId);
    encoder->SetHeight(height_);
    encoder->SetWidth(width_);
    encoder->SetFrameRate(settings_.FrameRate);
    encoder->SetSampleRate(settings_.SampleRate);
    encoder->SetOption2(kOption2);
    encoder->SetOption1(kOption1);
    return Started(encoder->Initialize(), "AVI Encoder can not be inistalized");
}

bool AviRun::allocate() {
    if (!AllocateFrameBuffer())
        return false;
    if (!resizing_)
        return true;
    // The resized bitmap is written whole, header included; a size that cannot hold it
    // counts as a failed allocation.
    int bytes = 0;
    if (FAILED(picture_->GetDibSize(width_, height_, kDibBitCount, &bytes)) ||
        bytes < DibBytes(width_, height_) ||
        !(target_ = static_cast<BYTE*>(std::malloc(static_cast<size_t>(bytes))))) {
        FreeBuffers();
        Fail("Frame buffer failed! Encode stopped");
        return false;
    }
    return true;
}

void AviRun::failIfNothingWritten() {
    double written = 0.0;
    encoder()->GetOutputSize(&written);
    if (written < kNothingWritten)
        FailIfRunning(task_);
}

bool AviRun::Frame() {
    // A cancel stops the task here.
    if (!LoopHead(kLoopTexts, true))
        return false;

    int16_t* samples = nullptr;
    LONG count = 0;
    if (FAILED(data_->ReadAudioFrame(&samples, &count))) {
        failIfNothingWritten();
        Log("Get Audio Frame Failed ,encode stopped!");
        return false;
    }
    if (FAILED(data_->ReadVideoFrame(frame_))) {
        failIfNothingWritten();
        Log("Get Video Frame Failed ,encode stopped!");
        return false;
    }
    BYTE* encoded = frame_;
    if (resizing_) {
        // A frame that cannot be resized fails the task like a refused one; the loop then
        // leaves at its status check.
        if (FAILED(picture_->ResizeDib(frame_, width_, height_, target_))) {
            Log("Avi encode resize frame failed!");
            FailIfRunning(task_);
            return true;
        }
        encoded = target_;
    }
    if (FAILED(encoder()->PutFrame(encoded + kDibHeaderBytes, samples, count))) {
        Log("Avi encode put frame failed!");
        FailIfRunning(task_);
        return true;
    }
    // The preview shows the frame before resizing.
    manager_->ShowPreview(frame_ + kDibHeaderBytes, srcW_, srcH_);
    return CountFrame();
}

void AviRun::End() {
    FinishIfRunning(task_);
    FreeBuffers();
    CloseStarted("AVI encode close failed! The output file is incomplete.");
    ReportEndProgress();
    Log("AVI encode Finished !");
    ReleaseAll();
}

void AviRun::FreeBuffers() {
    std::free(target_);
    target_ = nullptr;
    FreeFrameBuffer();
}

} // namespace

int TTaskManager::RunAviTask(TTask* task, TTaskManager* manager) {
    AviRun run(task, manager);
    return run.Execute(" ,AVI Encode Begin ");
}

} // namespace zolvane

// The task record of a task list, its two enumerations and the copy of its settings a task
// driver works on.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace zolvane {

// Target format. 0 to 4 go through the MPEG driver, otAvi through the AVI driver.
enum TOutputType : uint8_t {
    otMpeg1 = 0,
    otVcd = 1,
    otMpeg2 = 2,
    otSvcd = 3,
    otDvd = 4,
    otAvi = 5,
};
// A task built without a type yet.
constexpr TOutputType otNone = static_cast<TOutputType>(255);

// Where a task stands; the list row's image index is always status - 1.
enum TTaskStatus : uint8_t {
    tsStopped = 1,  // idle, or stopped by the user
    tsQueued = 2,   // waiting for the worker
    tsRunning = 3,  // being converted
    tsFailed = 4,   // ended with an error
    tsFinished = 5, // converted
    tsDeleting = 6, // deletion asked for while the worker holds the task
};

// One conversion task. Created only by TTaskManager::AddTask and owned by the manager's list;
// rows of the list views keep non-owning pointers to it.
//
// Status is read and written by the GUI thread and the worker without the list lock. The
// other fields belong to the GUI thread, except while the task runs: the worker then writes
// Width and Height once (under the list lock), and reads the settings only through the copy it
// takes when it starts the task.
class TTask {
  public:
    virtual ~TTask() = default;

    std::string InfoText; // cached media-information text
    int32_t CodecId = 0;  // AVI codec identifier (otAvi only)
    std::string VideoFile;
    std::string AudioFile;
    std::string OutputFile;
    double FrameRate = 0.0; // frames per second
    int32_t Width = 0;      // 0: the source's; a driver stores the multiple of 16 it uses
    int32_t Height = 0;
    int32_t SampleRate = 0; // Hz
    TOutputType OutputType = otNone;
    std::atomic<uint8_t> Status{tsStopped};
};

// The settings a task driver copies once when it takes a task, and then uses alone.
struct TTaskSettings {
    TOutputType OutputType = otNone;
    int32_t CodecId = 0;
    std::string VideoFile;
    std::string AudioFile;
    std::string OutputFile;
    double FrameRate = 0.0;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t SampleRate = 0;
};

} // namespace zolvane

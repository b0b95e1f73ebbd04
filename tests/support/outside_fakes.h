// Scriptable, recording stand-ins for the four outside media classes (MediaData, MediaInfo,
// AVIEncode, PicShowObj), served behind their real class identifiers through the
// process-local class registration while an OutsideFakes object lives.
//
// Every call, creation and final release is appended to the shared event recorder as
// "<Class>.<Operation>" with its arguments in parentheses, e.g. "PicShowObj.Attach(32x16)".
// AVIEncode.PutFrame reads every pixel of the size set and records what they hold.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/com.h"

namespace testsupport {

// Every pixel byte of a bitmap the PICTUREUTL fake's ResizeDib writes; AVIEncode's fake records
// a frame of only these as "resized", any other as "source".
inline constexpr unsigned char kResizedPixelByte = 'r';

// One ordered stream of what happened, from any thread: fake view calls, log lines, object
// creations and releases.
class EventRecorder {
  public:
    void add(std::string event);
    std::vector<std::string> events() const;
    void clear();
    // Events that start with prefix.
    std::vector<std::string> matching(const std::string& prefix) const;
    size_t count(const std::string& prefix) const { return matching(prefix).size(); }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};
EventRecorder& recorder();

// What the fakes describe and how they misbehave. Paths that contain "nonexistent" cannot be
// opened.
struct FakeScript {
    // The source as MediaInfo reports it and MediaData delivers it.
    int32_t width = 32;
    int32_t height = 16;
    int32_t frameCount = 10;
    double frameRate = 25.0;
    std::string infoText = "Video: 32x16, 25 fps\r\nAudio: 44100 Hz stereo";
    bool infoTextNull = false;
    // Frames and audio blocks MediaData delivers before reads fail (-1: frameCount).
    int32_t videoFrames = -1;
    int32_t audioFrames = -1;
    int32_t samplesPerBlock = 2 * 1764; // stereo, 44100 Hz at 25 fps
    // GetFrameBufferSize: the size it answers (-1: the true one), or a failure.
    int32_t frameBufferBytes = -1;
    bool frameBufferSizeFails = false;

    std::vector<std::pair<std::string, int32_t>> codecs = {{"Fake MPEG-4", 0x58564944},
                                                           {"Fake uncompressed", 0}};
    bool aviInitializeFails = false;
    int32_t aviPutFrameFailsAt = -1; // index of the refused PutFrame call
    bool aviCloseFails = false;      // Close answers E_FAIL, as when the index was not written
    // Runs inside every accepted AVIEncode::PutFrame (after it is recorded), with the call's
    // index: lets a test act in the middle of a run on the driver's own thread.
    std::function<void(int frame)> onAviPutFrame;

    bool attachFails = false;
    // Class names ("MediaData", ...) whose creation fails with REGDB_E_CLASSNOTREG.
    std::set<std::string> unavailable;
};

class OutsideFakes {
  public:
    // Registers the four classes for this process (the caller has CoInitialize'd or not;
    // registration does not need it).
    explicit OutsideFakes(FakeScript script = {});
    ~OutsideFakes();
    OutsideFakes(const OutsideFakes&) = delete;
    OutsideFakes& operator=(const OutsideFakes&) = delete;

    // Objects created from now on follow the new script.
    void setScript(FakeScript script);
    FakeScript script() const;
    // Since construction: the buffers MediaData::ReadVideoFrame filled, and the pixel pointers
    // AVIEncode::PutFrame got.
    std::vector<const BYTE*> videoBuffers() const;
    std::vector<const BYTE*> aviPixels() const;

  private:
    std::vector<DWORD> cookies_;
};

} // namespace testsupport

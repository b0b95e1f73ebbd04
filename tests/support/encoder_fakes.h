// Scriptable, recording stand-ins for the two component classes a task driver creates,
// Tarvikoder and PICTUREUTL, served behind their real class identifiers through the
// process-local class registration while an EncoderFakes object lives.
//
// Calls, creations and final releases go to the shared event recorder of the outside fakes,
// as "<Class>.<Operation>(<arguments>)", so one stream shows a driver's whole run.
//
// The picture fake fills the planes it writes with one letter each: DibToYuv420 'Y', 'U', 'V',
// ResizeYuv420 'y', 'u', 'v'. The encoder fake reads every byte of the planes it is given (of
// the size set by put_Width and put_Height) and records what they hold: "YUV" or "yuv" when
// each plane is uniformly its letter, "?" otherwise. So a swapped, stale or short plane shows
// in the stream, and a short buffer trips AddressSanitizer.
//
// ResizeDib writes a whole bitmap: the source header with the new size, and every pixel byte
// kResizedPixelByte (outside_fakes.h).
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/com/com.h"

namespace testsupport {

struct EncoderScript {
    // Tarvikoder.
    bool initializeFails = false;
    int putFrameFailsAt = -1; // index of the first refused PutFrame call
    bool closeFails = false;  // Close answers E_FAIL, as when the stream's end was not written
    // GetOutputSize: nothing reaches the file during the first silentFrames accepted frames,
    // then mibPerFrame for each further one.
    int silentFrames = 0;
    double mibPerFrame = 0.05;
    // Runs inside every accepted PutFrame (after it is recorded), with the frame's index: lets
    // a test act in the middle of a run on the driver's own thread.
    std::function<void(int frame)> onPutFrame;

    // PICTUREUTL.
    bool sizesFail = false;
    int dibToYuvFailsAt = -1; // index of the first failing call
    int resizeFailsAt = -1;
    // GetDibSize fails, or answers this many bytes more (negative: fewer) than a 24-bit bitmap
    // needs; ResizeDib fails at the call of this index.
    bool dibSizeFails = false;
    int dibSizeDelta = 0;
    int resizeDibFailsAt = -1;

    // Class names ("Tarvikoder", "PICTUREUTL") whose creation fails with REGDB_E_CLASSNOTREG.
    std::set<std::string> unavailable;
};

// One PutFrame call as the encoder fake saw it.
struct PutFrameCall {
    const BYTE* y;
    const BYTE* u;
    const BYTE* v;
    LONG width;
    LONG height;
    LONG count;
};

class EncoderFakes {
  public:
    explicit EncoderFakes(EncoderScript script = {});
    ~EncoderFakes();
    EncoderFakes(const EncoderFakes&) = delete;
    EncoderFakes& operator=(const EncoderFakes&) = delete;

    // Objects created from now on follow the new script.
    void setScript(EncoderScript script);
    // Every PutFrame call since construction, accepted or refused.
    std::vector<PutFrameCall> putFrames() const;
    // Fake objects of both classes still alive.
    int liveObjects() const;

  private:
    std::vector<DWORD> cookies_;
};

} // namespace testsupport

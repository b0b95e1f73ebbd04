// The Tarvikoder class as the converter drives it, for end-to-end tests: created by class
// id through the registry (the test binary does not link the encoder), its properties put in
// the converter's order, Initialize, one PutFrame per picture with its PCM, then Close.
#pragma once

#include <string>

#include "encoder/itarvikoder.h"
#include "tests/support/e2e_clip.h"

namespace testsupport {

// What one encoding answered.
struct TarvikRun {
    HRESULT initialize = E_FAIL;
    HRESULT put = S_OK;     // the first failed PutFrame's result, S_OK when none failed
    int putsAccepted = 0;   // PutFrame calls that returned S_OK
    HRESULT close = E_FAIL; // Close's result; E_FAIL too when Initialize failed
};

// One Tarvikoder object on a thread that has called CoInitialize for it.
class TarvikClient {
  public:
    // Initialises COM on this thread and creates the object (context 0x17).
    TarvikClient();
    ~TarvikClient();
    TarvikClient(const TarvikClient&) = delete;
    TarvikClient& operator=(const TarvikClient&) = delete;

    HRESULT created() const { return created_; }
    ITarvikoder* get() const { return coder_; }

    // Encodes frames pictures of the clip (all of spec.frames when negative) with format
    // into path; without withAudio every picture comes without samples. Stops at the first
    // failed PutFrame, as the converter does; Close is called unless Initialize failed.
    TarvikRun Encode(const ClipSpec& spec, long format, const std::string& path, int frames = -1,
                     bool withAudio = true) const;

  private:
    HRESULT created_ = E_FAIL;
    ITarvikoder* coder_ = nullptr;
};

} // namespace testsupport

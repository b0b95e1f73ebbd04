/*
 * Drives one encoder object through COM for a whole clip and records what each stage answered. The
 * constructor opens COM and creates the object, Encode sets the properties, initialises, feeds the
 * pictures and closes, and the destructor releases the object before it leaves COM. A failed
 * creation leaves a null pointer, which Encode answers with a default TarvikRun. Construction and
 * destruction must happen on the same thread, because COM is initialised per thread.
 */
#include "tests/support/tarvik_client.h"

#include "platform/com/bstr.h"
#include "platform/com/com.h"

namespace testsupport {
namespace {

// The values the converter puts in the reserved properties.
constexpr LONG kReservedLong2 = 2600;
constexpr double kReservedDouble = 1.4;

} // namespace

TarvikClient::TarvikClient() {
    CoInitialize(nullptr);
    void* out = nullptr;
    created_ = CoCreateInstance(CLSID_Tarvikoder, nullptr, CLSCTX_ALL, IID_ITarvikoder, &out);
    coder_ = static_cast<ITarvikoder*>(out);
}

TarvikClient::~TarvikClient() {
    // The interface must be released while COM is still initialised, so this comes before
    // CoUninitialize.
    if (coder_ != nullptr) {
        coder_->Release();
    }
    CoUninitialize();
}

TarvikRun TarvikClient::Encode(const ClipSpec& spec, long format, const std::string& path,
                               int frames, bool withAudio) const {
    TarvikRun run;
    if (coder_ == nullptr) {
        return run;
    }
    // Named rather than temporary, so the string lives until Encode returns, past Initialize and
    // Close.
    const platform::Bstr name(path);
    coder_->put_OutputFile(name.get());
    coder_->put_Format(LONG(format));
    coder_->put_Height(spec.height);
    coder_->put_Width(spec.width);
    coder_->put_FrameRate(spec.fps());
    coder_->put_SampleRate(spec.sampleRate);
    coder_->put_ReservedLong2(kReservedLong2);
    coder_->put_ReservedDouble(kReservedDouble);
    run.initialize = coder_->Initialize();
    if (FAILED(run.initialize)) {
        return run;
    }
    const int count = frames < 0 ? spec.frames : frames;
    for (int k = 0; k < count; ++k) {
        ClipPicture pic = MakeClipPicture(spec, k);
        std::vector<int16_t> pcm =
            withAudio ? ClipAudioForPicture(spec, k) : std::vector<int16_t>{};
        pcm.reserve(2); // a valid pointer even without samples
        const HRESULT hr = coder_->PutFrame(pic.y.data(), pic.u.data(), pic.v.data(), spec.width,
                                            spec.height, pcm.data(), LONG(pcm.size()));
        // The loop ends here but Close below still runs, so a run can hold a failed put together
        // with a successful close.
        if (FAILED(hr)) {
            run.put = hr;
            break;
        }
        ++run.putsAccepted;
    }
    run.close = coder_->Close();
    return run;
}

} // namespace testsupport

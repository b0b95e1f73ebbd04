// The Tarvikoder COM class.
#include "encoder/tarvikoder.h"

#include "platform/com/bstr.h"

namespace tarvik {
namespace {

// The largest picture count, so the video encoder's GOP planning never ends a stream early.
constexpr int32_t kNoFrameLimit = 0x7FFFFFFE;
// Initialize uses this rate for ENC_FORMAT_MPEG2 and the next one for every other format value; no
// property sets it.
constexpr int32_t kMpeg2VideoKbps = 2376;
constexpr int32_t kMpeg1VideoKbps = 1150;
// Close finishes a stream whose last picture failed only after more than this many.
constexpr LONG kFramesBeforeFinishAlways = 3;

// Macros rather than constants, because the table below joins them to key names by literal
// concatenation.
#define TARVIKODER_CLSID "{62DC9C4C-6C81-4694-9D1E-A86A7B7C890C}"
#define TARVIKODER_CLASS_KEY "CLSID\\" TARVIKODER_CLSID

// CLSID holds the keys of other classes too, hence kRegNoRemove, while this class's own key
// carries kRegForceRemove.
constexpr platform::RegScriptKey kRegistryScript[] = {
    {"Tarvik.Tarvikoder.1", "Tarvikoder Class"},
    {"Tarvik.Tarvikoder.1\\CLSID", TARVIKODER_CLSID},
    {"Tarvik.Tarvikoder", "Tarvikoder Class"},
    {"Tarvik.Tarvikoder\\CLSID", TARVIKODER_CLSID},
    {"Tarvik.Tarvikoder\\CurVer", "Tarvik.Tarvikoder.1"},
    {"CLSID", nullptr, platform::kRegNoRemove},
    {TARVIKODER_CLASS_KEY, "Tarvikoder Class", platform::kRegForceRemove},
    {TARVIKODER_CLASS_KEY "\\ProgID", "Tarvik.Tarvikoder.1"},
    {TARVIKODER_CLASS_KEY "\\VersionIndependentProgID", "Tarvik.Tarvikoder"},
    {TARVIKODER_CLASS_KEY "\\Programmable", nullptr, platform::kRegForceRemove},
    {TARVIKODER_CLASS_KEY "\\InprocServer32", "%MODULE%", platform::kRegPlain, "ThreadingModel",
     "Apartment"},
    // The script names a type library that the module does not carry.
    {TARVIKODER_CLASS_KEY "\\TypeLib", "{F90D4B11-1E84-49FD-B1D1-FA1087916312}"},
};

platform::ModuleState gModuleState{kComponentName};

// Shared body of the plain getters. It needs no engine, so properties can be read before
// Initialize and after Close.
template <class T> HRESULT Read(T* out, const T& value) {
    platform::ModuleStateGuard guard(gModuleState);
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = value;
    return S_OK;
}

// Shared body of the setters, which accept any value. A running engine does not see the change:
// Initialize copies the fields into its parameter record, so a new value counts from the next
// Initialize.
template <class T> HRESULT Store(T& field, T value) {
    platform::ModuleStateGuard guard(gModuleState);
    field = value;
    return S_OK;
}

} // namespace

// The span views a static table, so it stays valid as long as the module is loaded.
std::span<const platform::RegScriptKey> TarvikoderRegistryScript() {
    return kRegistryScript;
}

platform::ModuleState& TarvikModuleState() {
    return gModuleState;
}

void Tarvikoder::FinalRelease() {
    platform::ModuleStateGuard guard(gModuleState);
    CloseEngine();
}

HRESULT Tarvikoder::get_OutputFile(BSTR* out) {
    platform::ModuleStateGuard guard(gModuleState);
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = platform::bstrFromUtf8(path_);
    // The path is kept as UTF-8 and converted on each call; by COM convention the caller frees the
    // string. Null here means the conversion got no memory.
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT Tarvikoder::put_OutputFile(BSTR path) {
    platform::ModuleStateGuard guard(gModuleState);
    path_ = platform::utf8FromBstr(path);
    return S_OK;
}

HRESULT Tarvikoder::get_Format(LONG* out) {
    return Read(out, format_);
}
HRESULT Tarvikoder::put_Format(LONG format) {
    // DVD is folded into MPEG2 on the way in, so get_Format then returns ENC_FORMAT_MPEG2 and
    // Initialize has one value to test when it picks the bit rate.
    return Store(format_, format == ENC_FORMAT_DVD ? LONG{ENC_FORMAT_MPEG2} : format);
}
HRESULT Tarvikoder::get_Width(LONG* out) {
    return Read(out, width_);
}
HRESULT Tarvikoder::put_Width(LONG width) {
    return Store(width_, width);
}
HRESULT Tarvikoder::get_Height(LONG* out) {
    return Read(out, height_);
}
HRESULT Tarvikoder::put_Height(LONG height) {
    return Store(height_, height);
}
HRESULT Tarvikoder::get_FrameRate(double* out) {
    return Read(out, frameRate_);
}
HRESULT Tarvikoder::put_FrameRate(double rate) {
    return Store(frameRate_, rate);
}
// The reserved values are only stored and read back; Initialize passes none of them to the engine.
HRESULT Tarvikoder::get_ReservedLong1(LONG* out) {
    return Read(out, reservedLong1_);
}
HRESULT Tarvikoder::put_ReservedLong1(LONG value) {
    return Store(reservedLong1_, value);
}
HRESULT Tarvikoder::get_ReservedLong2(LONG* out) {
    return Read(out, reservedLong2_);
}
HRESULT Tarvikoder::put_ReservedLong2(LONG value) {
    return Store(reservedLong2_, value);
}
HRESULT Tarvikoder::get_ReservedLong3(LONG* out) {
    return Read(out, reservedLong3_);
}
HRESULT Tarvikoder::put_ReservedLong3(LONG value) {
    return Store(reservedLong3_, value);
}
HRESULT Tarvikoder::get_ReservedDouble(double* out) {
    return Read(out, reservedDouble_);
}
HRESULT Tarvikoder::put_ReservedDouble(double value) {
    return Store(reservedDouble_, value);
}
HRESULT Tarvikoder::get_SampleRate(LONG* out) {
    return Read(out, sampleRate_);
}
HRESULT Tarvikoder::put_SampleRate(LONG rate) {
    return Store(sampleRate_, rate);
}

HRESULT Tarvikoder::Initialize() {
    platform::ModuleStateGuard guard(gModuleState);
    // An encoding still running is closed properly rather than abandoned with its file open.
    CloseEngine();
    engine_ = engineMaker_ ? engineMaker_() : CreateEncoderEngine();
    // Reset before anything can fail: if Init refuses the record, Close sees no good step and a
    // count of 0, and destroys the engine without calling Finish.
    stepResult_ = false;
    frameCount_ = 0;
    if (engine_ == nullptr) {
        return E_FAIL;
    }
    EncoderParams params{};
    params.path = path_;
    params.format = format_;
    params.frameLimit = kNoFrameLimit;
    params.frameRate = frameRate_;
    params.chromaFormat = 1;
    params.sampleRate = sampleRate_;
    params.width = width_;
    params.height = height_;
    params.videoBitRate = format_ == ENC_FORMAT_MPEG2 ? kMpeg2VideoKbps : kMpeg1VideoKbps;
    // Set before Init so that messages raised during Init already have a receiver. The sink is
    // this object, which destroys the engine in FinalRelease at the latest.
    engine_->SetMessageSink(this);
    // A refused record keeps the engine, so PutFrame and Close behave as after any failure.
    return engine_->Init(params) ? S_OK : E_FAIL;
}

HRESULT Tarvikoder::PutFrame(BYTE* y, BYTE* u, BYTE* v, LONG width, LONG height, int16_t* samples,
                             LONG count) {
    platform::ModuleStateGuard guard(gModuleState);
    // Null samples are allowed with a count of 0, a picture without audio. Calls rejected by these
    // three checks leave stepResult_ and frameCount_ as they were, so they do not affect how Close
    // ends the stream.
    if (y == nullptr || u == nullptr || v == nullptr || (samples == nullptr && count > 0)) {
        return E_POINTER;
    }
    if (count < 0) {
        return E_INVALIDARG;
    }
    if (engine_ == nullptr) {
        return E_UNEXPECTED;
    }
    // Both descriptors point at the caller's buffers; nothing is copied here.
    const VideoFrameDesc frame{width, height, 1, y, u, v};
    const AudioBlockDesc block{samples, count};
    stepResult_ = engine_->EncodeFrame(frame, block);
    // Failed pictures count too, since CloseEngine compares the number of attempts with its
    // threshold.
    ++frameCount_;
    return stepResult_ ? S_OK : E_FAIL;
}

HRESULT Tarvikoder::GetOutputSize(double* out) {
    platform::ModuleStateGuard guard(gModuleState);
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = engine_ != nullptr ? engine_->GetOutputSizeMiB() : 0.0;
    return S_OK;
}

HRESULT Tarvikoder::Close() {
    platform::ModuleStateGuard guard(gModuleState);
    return CloseEngine() ? S_OK : E_FAIL;
}

// Runs under the guard its callers Initialize, Close and FinalRelease already hold. Without an
// engine it succeeds, so a repeated Close returns S_OK.
bool Tarvikoder::CloseEngine() {
    if (engine_ == nullptr) {
        return true;
    }
    bool ok = true;
    // For example, if the third picture fails, 3 > 3 is false and the engine is destroyed
    // unfinished; if the fourth fails, 4 > 3 holds and Finish runs. After a successful last
    // picture Finish runs at any count.
    if (stepResult_ || frameCount_ > kFramesBeforeFinishAlways) {
        // Streams that a failed picture finished already were reported by that PutFrame.
        const bool running = engine_->Streaming();
        // Finish is called either way, but its failure counts only if the streams were running
        // beforehand, which is why Streaming is asked first.
        ok = engine_->Finish() || !running;
    }
    DestroyComponent(engine_);
    // Cleared so that a later PutFrame returns E_UNEXPECTED and GetOutputSize gives 0.0 instead of
    // using the destroyed engine.
    engine_ = nullptr;
    return ok;
}

} // namespace tarvik

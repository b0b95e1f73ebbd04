// The Tarvikoder COM class: the encoder's properties, and the engine it drives per call.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "encoder/encoder_types.h"
#include "encoder/engine.h"
#include "encoder/itarvikoder.h"
#include "platform/com/server.h"

namespace tarvik {

// Resource identifiers the module carries: its registry script and its component name.
inline constexpr int kRegistryScriptResource = 102;
inline constexpr int kComponentNameResource = 104;
inline constexpr const char* kComponentName = "Tarvik";

// The keys DllRegisterServer writes under HKEY_CLASSES_ROOT ("%MODULE%" is the module's path).
std::span<const platform::RegScriptKey> TarvikoderRegistryScript();

// The module's own state, which every method switches to while it runs.
platform::ModuleState& TarvikModuleState();

// Apartment threaded: every call comes on the creating thread; no lock is taken.
class Tarvikoder : public platform::SupportErrorInfoFor<ITarvikoder::iid>,
                   public platform::DispatchWithoutTypeLib<ITarvikoder>,
                   public EncoderMessageSink,
                   public platform::ComObjectRoot {
  public:
    using Interfaces = platform::InterfaceMap<platform::Entry<ITarvikoder>,
                                              platform::Entry<IDispatch, ITarvikoder>,
                                              platform::Entry<ISupportErrorInfo>>;

    Tarvikoder() = default;
    // Releasing the object without Close still finishes and closes its output.
    void FinalRelease();

    HRESULT get_OutputFile(BSTR* out) override;
    HRESULT put_OutputFile(BSTR path) override;
    HRESULT get_Format(LONG* out) override;
    HRESULT put_Format(LONG format) override;
    HRESULT get_Width(LONG* out) override;
    HRESULT put_Width(LONG width) override;
    HRESULT get_Height(LONG* out) override;
    HRESULT put_Height(LONG height) override;
    HRESULT get_FrameRate(double* out) override;
    HRESULT put_FrameRate(double rate) override;
    HRESULT get_ReservedLong1(LONG* out) override;
    HRESULT put_ReservedLong1(LONG value) override;
    HRESULT get_ReservedLong2(LONG* out) override;
    HRESULT put_ReservedLong2(LONG value) override;
    HRESULT get_ReservedLong3(LONG* out) override;
    HRESULT put_ReservedLong3(LONG value) override;
    HRESULT get_ReservedDouble(double* out) override;
    HRESULT put_ReservedDouble(double value) override;
    HRESULT get_SampleRate(LONG* out) override;
    HRESULT put_SampleRate(LONG rate) override;
    HRESULT Initialize() override;
    HRESULT PutFrame(BYTE* y, BYTE* u, BYTE* v, LONG width, LONG height, int16_t* samples,
                     LONG count) override;
    HRESULT GetOutputSize(double* out) override;
    HRESULT Close() override;

    // The engine's check texts are not shown to anyone.
    void OnMessage(const char*) override {}

    // Test setting: where Initialize takes its engines from (the module's own by default).
    void SetEngineMaker(std::function<EncoderEngine*()> maker) { engineMaker_ = std::move(maker); }

  private:
    // Close's steps: finish unless at most three pictures were put and the last failed (or
    // none was put), then destroy the engine. False when finishing a running encoding
    // failed (pictures but no audio, or the output's end could not be written).
    bool CloseEngine();

    std::string path_;
    LONG format_ = 0;
    LONG width_ = 0;
    LONG height_ = 0;
    double reservedDouble_ = 0.0;
    double frameRate_ = 0.0;
    LONG reservedLong1_ = 0;
    LONG reservedLong2_ = 0;
    LONG reservedLong3_ = 0;
    LONG sampleRate_ = 0;
    EncoderEngine* engine_ = nullptr;
    bool stepResult_ = false;
    LONG frameCount_ = 0;
    std::function<EncoderEngine*()> engineMaker_;
};

} // namespace tarvik

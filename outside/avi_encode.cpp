// AVIEncode: the codec list and the AVI writer behind the converter's call order.
#include <climits>
#include <cmath>

#include "outside/media_classes.h"

namespace outside {

// Collects output settings through checked setters, turns them into an open AviWriter, then feeds
// it frames until the file is closed. The codec getters only read the static table, while the
// setters fill settings_ and refuse changes once started() is true. Initialize checks that the
// settings are complete together and hands them to AviWriter::open; PutFrame and Close then go
// through writer_. closed_ ends writing but keeps writer_ alive, so the size can still be asked
// for afterwards.
void AVIEncode::FinalRelease() {
    // Released without Close: the file is still finished properly.
    Close();
}

HRESULT AVIEncode::GetCodecCount(LONG* count) {
    if (!count)
        return E_POINTER;
    *count = static_cast<LONG>(aviCodecs().size());
    return S_OK;
}

HRESULT AVIEncode::GetCodecName(LONG index, BSTR* name) {
    if (!name)
        return E_POINTER;
    *name = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= aviCodecs().size())
        return E_INVALIDARG;
    *name = platform::bstrFromUtf8(aviCodecs()[static_cast<size_t>(index)].name);
    // The table's names are not null, so a null string here is taken as a failed allocation.
    return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT AVIEncode::GetCodecId(LONG index, LONG* id) {
    if (!id)
        return E_POINTER;
    *id = 0;
    if (index < 0 || static_cast<size_t>(index) >= aviCodecs().size())
        return E_INVALIDARG;
    *id = aviCodecs()[static_cast<size_t>(index)].id;
    return S_OK;
}

HRESULT AVIEncode::SetCodec(LONG id) {
    if (started())
        return E_UNEXPECTED;
    const AviCodec* codec = findAviCodec(id);
    if (!codec)
        return E_INVALIDARG;
    // The pointer leads into the static codec table, so it stays valid for the life of the
    // program.
    settings_.codec = codec;
    return S_OK;
}

HRESULT AVIEncode::SetOutputFile(BSTR path) {
    if (started())
        return E_UNEXPECTED;
    settings_.path = platform::utf8FromBstr(path);
    return S_OK;
}

HRESULT AVIEncode::SetWidth(LONG width) {
    if (started())
        return E_UNEXPECTED;
    if (width <= 0)
        return E_INVALIDARG;
    settings_.width = width;
    return S_OK;
}

HRESULT AVIEncode::SetHeight(LONG height) {
    if (started())
        return E_UNEXPECTED;
    if (height <= 0)
        return E_INVALIDARG;
    settings_.height = height;
    return S_OK;
}

HRESULT AVIEncode::SetFrameRate(double framesPerSecond) {
    if (started())
        return E_UNEXPECTED;
    // The finite test is needed because NaN compares false with <= 0.0 and would otherwise pass.
    if (!std::isfinite(framesPerSecond) || framesPerSecond <= 0.0)
        return E_INVALIDARG;
    settings_.fps = framesPerSecond;
    return S_OK;
}

HRESULT AVIEncode::SetOption1(LONG value) {
    if (started())
        return E_UNEXPECTED;
    if (value != 0 && value != 1)
        return E_INVALIDARG;
    // Switches the PCM track on or off; with 0, Initialize no longer asks for a sample rate.
    settings_.audio = value == 1;
    return S_OK;
}

HRESULT AVIEncode::SetOption2(LONG value) {
    if (started())
        return E_UNEXPECTED;
    if (value != 0 && value != 1)
        return E_INVALIDARG;
    // 1 selects the writer's fixed quantiser for lossy codecs, 0 leaves the encoder's own
    // defaults.
    settings_.fixedQuality = value == 1;
    return S_OK;
}

HRESULT AVIEncode::SetSampleRate(LONG hz) {
    if (started())
        return E_UNEXPECTED;
    if (hz <= 0)
        return E_INVALIDARG;
    settings_.sampleRate = hz;
    return S_OK;
}

HRESULT AVIEncode::Initialize() {
    if (started())
        return E_UNEXPECTED;
    if (settings_.path.empty() || settings_.width <= 0 || settings_.height <= 0 ||
        settings_.fps <= 0.0 || (settings_.audio && settings_.sampleRate <= 0))
        return E_UNEXPECTED;
    // Refuses sizes whose padded frame plus header would overflow an int; AviWriter::put relies on
    // this when it sizes raw packets.
    if (!dibFrameBytes(settings_.width, settings_.height))
        return E_FAIL;
    return AviWriter::open(settings_, writer_);
}

HRESULT AVIEncode::GetOutputSize(double* size) {
    if (!size)
        return E_POINTER;
    *size = 0.0;
    if (!writer_)
        return E_UNEXPECTED;
    // The size is reported in MiB: 5242880 bytes give 5.0.
    constexpr double kMiB = 1024.0 * 1024.0;
    *size = static_cast<double>(writer_->bytesWritten()) / kMiB;
    return S_OK;
}

HRESULT AVIEncode::PutFrame(BYTE* pixels, int16_t* samples, LONG count) {
    if (!pixels || (!samples && count > 0))
        return E_POINTER;
    if (!writer_ || closed_)
        return E_UNEXPECTED;
    // Interleaved stereo: whole sample frames only.
    if (count < 0 || count % 2 != 0)
        return E_INVALIDARG;
    return writer_->put(pixels, samples, count);
}

HRESULT AVIEncode::Close() {
    if (!writer_ || closed_)
        return S_OK;
    // Set before closing, so a failure is reported once and later calls return S_OK.
    closed_ = true;
    return writer_->close();
}

} // namespace outside

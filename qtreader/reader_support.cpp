// The plug-in's shared helpers.
#include "qtreader/reader_support.h"

#include "platform/win/win_dialogs.h"

#include <cmath>
#include <cstring>

std::atomic<int32_t> qtLastError{0};

namespace {

std::atomic<ReaderProgressFn*> progressCallback{nullptr};
std::atomic<uint8_t> readerMessagesOn{0};

uint32_t be32(uint32_t v) {
    return __builtin_bswap32(v);
}
uint16_t be16(uint16_t v) {
    return __builtin_bswap16(v);
}

// trunc(rate * 65536) as an unsigned 16.16 value: 44100 does not fit a signed one.
uint32_t unsignedFixed(float rate) {
    // The product is taken in double, where 44100 * 65536 = 2890137600 is exact, and is clamped
    // before the cast because converting an out-of-range value to an integer is undefined. Zero
    // and negative rates become 0.
    const double v = std::trunc(double(rate) * 65536.0);
    return v <= 0 ? 0u : v >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(v);
}

int32_t signedFixed(float rate) {
    // Truncates toward zero, so 12.5 gives 819200 (0x000C8000). Rates of 32768 and up saturate at
    // INT32_MAX.
    const double v = std::trunc(double(rate) * 65536.0);
    return v <= -2147483648.0 ? INT32_MIN : v >= 2147483647.0 ? INT32_MAX : int32_t(v);
}

// Replaces the bytes of `field` in `atom` at `offset` when the field is non-zero.
template <class T> void overlay(char* atom, size_t offset, T field) {
    // The fields already hold big-endian bytes, so they are copied as they are; zero is zero in
    // either byte order. memcpy is needed because an offset such as 10 is not aligned for a 4-byte
    // field.
    if (field != 0)
        std::memcpy(atom + offset, &field, sizeof field);
}

} // namespace

bool qtCheck(int32_t result) {
    // Successes are stored too, so a later noErr replaces an earlier error.
    qtLastError.store(result, std::memory_order_relaxed);
    return result == noErr;
}

void ReaderEvent::wait() {
    std::unique_lock lock(mutex_);
    // The predicate covers both a set that came before the wait and a spurious wake-up. The flag
    // is left set, so other waiters pass as well.
    cv_.wait(lock, [&] { return signalled_; });
}

void ReaderEvent::set() {
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    cv_.notify_all();
}

void ReaderEvent::reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

QtAtomContainer::QtAtomContainer() {
    if (QTNewAtomContainer(&container_) != noErr)
        container_ = nullptr;
}

QtAtomContainer::~QtAtomContainer() {
    if (container_)
        QTDisposeAtomContainer(container_);
}

QTAtom QtAtomContainer::find(OSType parentType, OSType type) const {
    const QTAtom parent =
        QTFindChildByIndex(container_, kParentAtomIsContainer, parentType, 1, nullptr);
    // A missing parent must stop the search here: 0 is also the value that names the container's
    // root, so the second lookup would search the top level instead.
    return parent ? QTFindChildByIndex(container_, parent, type, 1, nullptr) : 0;
}

bool QtAtomContainer::GetData(OSType parentType, OSType type, int32_t size, void* dest) {
    if (size > 0)
        std::memset(dest, 0, size_t(size));
    const QTAtom atom = find(parentType, type);
    if (!atom)
        return false;
    // The data pointer points into the container, so the container stays locked until the copy is
    // done.
    QTLockContainer(container_);
    int32_t have = 0;
    Ptr data = nullptr;
    const OSErr result = QTGetAtomDataPtr(container_, atom, &have, &data);
    // An atom of another size leaves dest zero-filled, yet the method still answers true.
    if (result == noErr && have == size && size > 0)
        std::memcpy(dest, data, size_t(size));
    QTUnlockContainer(container_);
    return result == noErr;
}

bool QtAtomContainer::SetData(OSType parentType, OSType type, int32_t size, const void* data) {
    if (const QTAtom atom = find(parentType, type))
        return QTSetAtomData(container_, atom, size, data) == noErr;
    // find answers 0 whether the parent or only the child is missing, so the parent is looked up
    // again to avoid inserting a second one.
    QTAtom parent = QTFindChildByIndex(container_, kParentAtomIsContainer, parentType, 1, nullptr);
    // A child put at the root would go unseen by the exporter: make its parent first.
    if (!parent && QTInsertChild(container_, kParentAtomIsContainer, parentType, 1, 0, 0, nullptr,
                                 &parent) != noErr)
        return false;
    return QTInsertChild(container_, parent, type, 0, 0, size, data, nullptr) == noErr;
}

void ExportSettings::SetCodecType(OSType type) {
    codecType = be32(type);
    // Zero leaves the exporter's own codec in place, so a codec chosen for an earlier type is not
    // written beside the new one.
    codec = 0;
}

void ExportSettings::SetQuality(uint32_t quality) {
    spatialQuality = temporalQuality = be32(quality);
}

void ExportSettings::SetDepth(int16_t d, int8_t grey) {
    // Grey depths are offset by 32: depth 8 with grey 1 is stored as 40.
    depth = be16(uint16_t(d + 32 * grey));
}

void ExportSettings::SetFrameRate(float rate) {
    frameRate = be32(uint32_t(signedFixed(rate)));
}

void ExportSettings::SetSoundCompression(OSType type) {
    soundCompression = be32(type);
}

void ExportSettings::SetSampleRate(float rate) {
    // 44100 becomes 0xAC440000, stored as the bytes AC 44 00 00.
    sampleRate = be32(unsignedFixed(rate));
}

void ExportSettings::SetSampleSize(uint16_t bits) {
    sampleSize = be16(bits);
}

void ExportSettings::SetChannels(uint16_t count) {
    channels = be16(count);
}

int32_t ExportSettings::ExportStart() const {
    return start * timeScale;
}

int32_t ExportSettings::ExportDuration() const {
    // Only 0 and -1 are special; a length of 10 at time scale 600 gives 6000 units.
    if (length == 0)
        return duration;
    if (length == -1)
        return 1;
    return length * timeScale;
}

void ExportSettings::ApplyTo(QtAtomContainer& settings) const {
    const OSType vide = fourCC("vide");
    const OSType soun = fourCC("soun");
    // Spatial: codec type, codec, depth, spatial quality.
    char sptl[14];
    // Video atoms are read, overlaid and written back, so fields left at 0 keep the exporter's
    // values. A missing video atom is skipped, whereas SetData creates missing sound atoms.
    if (settings.GetData(vide, fourCC("sptl"), sizeof sptl, sptl)) {
        overlay(sptl, 0, codecType);
        overlay(sptl, 4, codec);
        overlay(sptl, 8, depth);
        overlay(sptl, 10, spatialQuality);
        settings.SetData(vide, fourCC("sptl"), sizeof sptl, sptl);
    }
    // Temporal: temporal quality, frame rate, key frame rate. The record's temporal quality
    // is taken like every other field: set when non-zero, kept otherwise.
    char tprl[12];
    if (settings.GetData(vide, fourCC("tprl"), sizeof tprl, tprl)) {
        overlay(tprl, 0, temporalQuality);
        // Bytes 8 to 11, the key frame rate, go back as they were read.
        overlay(tprl, 4, frameRate);
        settings.SetData(vide, fourCC("tprl"), sizeof tprl, tprl);
    }
    char drat[16];
    if (settings.GetData(vide, fourCC("drat"), sizeof drat, drat))
        settings.SetData(vide, fourCC("drat"), sizeof drat, drat);
    // Copies of the packed fields, so no misaligned member is bound to a reference.
    const uint32_t compression = soundCompression, rate = sampleRate;
    const uint16_t size = sampleSize, count = channels;
    if (compression != 0)
        settings.SetData(soun, fourCC("ssct"), 4, &compression);
    if (rate != 0)
        settings.SetData(soun, fourCC("ssrt"), 4, &rate);
    if (size != 0)
        settings.SetData(soun, fourCC("sssz"), 2, &size);
    if (count != 0)
        settings.SetData(soun, fourCC("sscc"), 2, &count);
}

void ReaderSetProgressCallback(ReaderProgressFn* callback) {
    progressCallback.store(callback, std::memory_order_release);
}

OSErr ReaderExportProgress(Movie, int16_t, int16_t, Fixed percentDone, SRefCon) {
    // The pointer is loaded once, so clearing the callback between the test and the call cannot
    // lead to a null call. percentDone is 16.16 with 1.0 as complete: 32768 / 655 gives 50 and
    // 65536 / 655 gives 100.
    if (ReaderProgressFn* callback = progressCallback.load(std::memory_order_acquire))
        callback(percentDone / 655);
    return noErr;
}

void ReaderSetMessages(uint8_t on) {
    readerMessagesOn.store(on, std::memory_order_relaxed);
}

void ReaderMessageBox(const char* caption, const char* text) {
    if (readerMessagesOn.load(std::memory_order_relaxed))
        MessageBoxA(nullptr, text, caption, MB_ICONINFORMATION);
}

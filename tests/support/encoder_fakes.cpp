// The fake encoder and picture classes and their process-local registration.
#include "tests/support/encoder_fakes.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "encoder/itarvikoder.h"
#include "picutil/ipictureutl.h"
#include "tests/support/fake_com.h"
#include "tests/support/outside_fakes.h"

namespace testsupport {

namespace {

// Guards gScript and gPutFrames, which outlive any one EncoderFakes. gLive is atomic and needs no
// lock.
std::mutex gMutex;
EncoderScript gScript;
std::vector<PutFrameCall> gPutFrames;
std::atomic<int> gLive{0};

// Returns a copy, so callers can read the script after the lock is released.
EncoderScript currentScript() {
    std::lock_guard lock(gMutex);
    return gScript;
}

void record(const std::string& e) {
    recorder().add(e);
}

std::string size(long w, long h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

// Keeps six significant digits without trailing zeros, so 25.0 is logged as 25 and 30000/1001 as
// 29.97.
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// Whether n bytes at p all hold c. Reads every byte.
bool uniform(const BYTE* p, size_t n, BYTE c) {
    bool all = true;
    // The loop does not stop at a mismatch, so a buffer that is too short is read to its supposed
    // end and shows under AddressSanitizer. With n = 0 the result is true.
    for (size_t i = 0; i < n; ++i)
        all &= p[i] == c;
    return all;
}

// Common base of both fakes. Each object copies the script when it is constructed, so a later
// setScript reaches only objects created after it. Construction and destruction keep the live
// count.
template <class Interface> class FakeObject : public FakeDispatch<Interface> {
  public:
    explicit FakeObject(const char* name)
        : FakeDispatch<Interface>(name), script_(currentScript()) {
        ++gLive;
    }
    ~FakeObject() override { --gLive; }

  protected:
    // Logs the operation under the object's name and hands hr back, so that a method can record
    // and return in one statement, failures included.
    HRESULT note(const std::string& op, HRESULT hr = S_OK) {
        record(std::string(this->name_) + "." + op);
        return hr;
    }
    EncoderScript script_;
};

// Stands in for the encoder: it keeps the properties it is given, logs every put but no get, and
// inspects the buffers of each frame without encoding them. Frames are accepted only between a
// successful Initialize and Close.
class FakeTarvikoder final : public FakeObject<ITarvikoder> {
  public:
    FakeTarvikoder() : FakeObject("Tarvikoder") {}

    HRESULT get_OutputFile(BSTR* out) override { return get(out, path_); }
    HRESULT put_OutputFile(BSTR path) override {
        path_ = platform::utf8FromBstr(path);
        return note("put_OutputFile(" + path_ + ")");
    }
    HRESULT get_Format(LONG* out) override { return get(out, format_); }
    HRESULT put_Format(LONG v) override { return set("put_Format", format_, v); }
    HRESULT get_Width(LONG* out) override { return get(out, width_); }
    HRESULT put_Width(LONG v) override { return set("put_Width", width_, v); }
    HRESULT get_Height(LONG* out) override { return get(out, height_); }
    HRESULT put_Height(LONG v) override { return set("put_Height", height_, v); }
    HRESULT get_FrameRate(double* out) override { return get(out, rate_); }
    HRESULT put_FrameRate(double v) override {
        rate_ = v;
        return note("put_FrameRate(" + number(v) + ")");
    }
    HRESULT get_ReservedLong1(LONG* out) override { return get(out, long1_); }
    HRESULT put_ReservedLong1(LONG v) override { return set("put_ReservedLong1", long1_, v); }
    HRESULT get_ReservedLong2(LONG* out) override { return get(out, long2_); }
    HRESULT put_ReservedLong2(LONG v) override { return set("put_ReservedLong2", long2_, v); }
    HRESULT get_ReservedLong3(LONG* out) override { return get(out, long3_); }
    HRESULT put_ReservedLong3(LONG v) override { return set("put_ReservedLong3", long3_, v); }
    HRESULT get_ReservedDouble(double* out) override { return get(out, reserved_); }
    HRESULT put_ReservedDouble(double v) override {
        reserved_ = v;
        return note("put_ReservedDouble(" + number(v) + ")");
    }
    HRESULT get_SampleRate(LONG* out) override { return get(out, sampleRate_); }
    HRESULT put_SampleRate(LONG v) override { return set("put_SampleRate", sampleRate_, v); }

    HRESULT Initialize() override {
        // A scripted failure does not set open_, so on a new object later PutFrame calls fail too.
        if (script_.initializeFails)
            return note("Initialize", E_FAIL);
        open_ = true;
        return note("Initialize");
    }
    HRESULT PutFrame(BYTE* y, BYTE* u, BYTE* v, LONG width, LONG height, int16_t* samples,
                     LONG count) override {
        {
            // The call is stored before any check, so rejected frames appear in putFrames as well.
            // The lock ends with this block because the callback further down may call setScript
            // or putFrames, which take the same mutex.
            std::lock_guard lock(gMutex);
            gPutFrames.push_back({y, u, v, width, height, count});
        }
        // The index starts at 0 and counts rejected calls too; putFrameFailsAt is compared with
        // it.
        int index = calls_++;
        if (!open_ || !y || !u || !v || (count > 0 && !samples) || index == script_.putFrameFailsAt)
            return note("PutFrame(" + size(width, height) + "," + std::to_string(count) + ")",
                        E_FAIL);
        // Plane sizes come from the Width and Height properties, not from the arguments, which are
        // only logged. If the properties do not match the buffers, the checks below read the wrong
        // extent.
        size_t w = static_cast<size_t>(width_), h = static_cast<size_t>(height_);
        // The tag tells where the planes came from: YUV is what the fake DibToYuv420 writes, yuv
        // what the fake ResizeYuv420 writes, and ? is any other content. Empty planes count as
        // YUV.
        std::string tag;
        if (uniform(y, w * h, 'Y') && uniform(u, w / 2 * (h / 2), 'U') &&
            uniform(v, w / 2 * (h / 2), 'V'))
            tag = "YUV";
        else if (uniform(y, w * h, 'y') && uniform(u, w / 2 * (h / 2), 'u') &&
                 uniform(v, w / 2 * (h / 2), 'v'))
            tag = "yuv";
        else
            tag = "?";
        long sum = 0; // every sample is read, so a short block shows under AddressSanitizer
        for (LONG i = 0; i < count; ++i)
            sum += samples[i];
        (void)sum;
        note("PutFrame(" + size(width, height) + "," + std::to_string(count) + "," + tag + ")");
        ++accepted_;
        // The callback runs after the frame is logged and counted, so a GetOutputSize call made
        // from it already includes this frame.
        if (script_.onPutFrame)
            script_.onPutFrame(index);
        return S_OK;
    }
    // The size grows only after silentFrames accepted frames: with 2 silent frames and 0.5 per
    // frame, 5 accepted frames give 1.5. It is 0 while the encoder is not open. The call is logged
    // even when out is null.
    HRESULT GetOutputSize(double* out) override {
        note("GetOutputSize");
        if (!out)
            return E_POINTER;
        *out = open_ ? std::max(0, accepted_ - script_.silentFrames) * script_.mibPerFrame : 0.0;
        return S_OK;
    }
    HRESULT Close() override {
        // The encoder counts as closed even when the script makes Close fail. The frame counters
        // are not reset, so another Initialize continues them.
        open_ = false;
        return note("Close", script_.closeFails ? E_FAIL : S_OK);
    }

  private:
    // T is deduced from both arguments, so the string property, with a BSTR target and a
    // std::string value, resolves to the overload below.
    template <class T> HRESULT get(T* out, const T& value) {
        if (!out)
            return E_POINTER;
        *out = value;
        return S_OK;
    }
    HRESULT get(BSTR* out, const std::string& value) {
        if (!out)
            return E_POINTER;
        *out = platform::bstrFromUtf8(value);
        return S_OK;
    }
    // Stores and logs a LONG property, for example as put_Width(352). The double properties format
    // their values with number instead.
    HRESULT set(const char* op, LONG& field, LONG v) {
        field = v;
        return note(std::string(op) + "(" + std::to_string(v) + ")");
    }

    std::string path_;
    LONG format_ = 0, width_ = 0, height_ = 0, long1_ = 0, long2_ = 0, long3_ = 0, sampleRate_ = 0;
    double rate_ = 0.0, reserved_ = 0.0;
    bool open_ = false;
    // calls_ numbers every PutFrame for the script; accepted_ counts just those that passed the
    // checks and drives the output size.
    int calls_ = 0, accepted_ = 0;
};

// Stands in for the picture converter. Instead of converting pixels it fills its targets with
// marker bytes, which later calls and FakeTarvikoder's PutFrame recognise, so the log shows the
// path a frame took.
class FakePictureUtl final : public FakeObject<IPICTUREUTL> {
  public:
    FakePictureUtl() : FakeObject("PICTUREUTL") {}

    HRESULT DibToYuv420(BYTE* pixels, int width, int height, BYTE* y, BYTE* u, BYTE* v) override {
        int index = dibCalls_++;
        std::string op = "DibToYuv420(" + size(width, height);
        // A scripted failure returns before any buffer is touched, so the planes keep their
        // earlier contents.
        if (index == script_.dibToYuvFailsAt)
            return note(op + ")", E_FAIL);
        // The bitmap header sits just before the pixels in the driver's frame buffer.
        int32_t hdrW, hdrH;
        // The 40-byte header starts at pixels - 40, with the width at offset 4 and the height at
        // offset 8. The caller's buffer must therefore hold that header directly before the
        // pixels.
        std::memcpy(&hdrW, pixels - 36, 4);
        std::memcpy(&hdrH, pixels - 32, 4);
        // A mismatch does not fail the call; it shows in the log, as in DibToYuv420(352x288,header
        // 320x240).
        if (hdrW != width || hdrH != height)
            op += ",header " + size(hdrW, hdrH);
        // Rows are padded to 4 bytes, so a width of 5 gives a stride of 16. The loop reads all
        // padded rows, which exposes a short pixel buffer.
        size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
        long sum = 0;
        for (size_t i = 0; i < stride * static_cast<size_t>(height); ++i)
            sum += pixels[i];
        (void)sum;
        fill(width, height, y, u, v, "YUV");
        return note(op + ")");
    }
    HRESULT Yuv420ToDib(int width, int height, BYTE*, BYTE*, BYTE*, BYTE*) override {
        return note("Yuv420ToDib(" + size(width, height) + ")", E_NOTIMPL);
    }
    HRESULT GetYuv420Sizes(int width, int height, int* ySize, int* uSize, int* vSize) override {
        std::string op = "GetYuv420Sizes(" + size(width, height) + ")";
        // On this failure the three sizes are left unwritten. Otherwise 352 x 288 gives 101376 for
        // Y and 25344 each for U and V.
        if (script_.sizesFail)
            return note(op, E_INVALIDARG);
        unsigned w = static_cast<unsigned>(width), h = static_cast<unsigned>(height);
        *ySize = static_cast<int>(w * h);
        *uSize = *vSize = static_cast<int>((w / 2) * (h / 2));
        return note(op);
    }
    HRESULT GetDibSize(int width, int height, int bitCount, int* bytes) override {
        std::string op = "GetDibSize(" + size(width, height) + "," + std::to_string(bitCount) + ")";
        // Other depths than 24 bits are refused. For 320 x 240 the answer is 960 * 240 + 40 =
        // 230440, plus the script's dibSizeDelta, which lets a test make the reported size differ
        // from the computed one.
        if (bitCount != 24 || script_.dibSizeFails)
            return note(op, DISP_E_EXCEPTION);
        *bytes = ((3 * width + 3) & ~3) * height + 40 + script_.dibSizeDelta;
        return note(op);
    }
    HRESULT ResizeDib(BYTE* src, int newWidth, int newHeight, BYTE* dst) override {
        int index = resizeDibCalls_++;
        int32_t srcW, srcH;
        // Here src points at the header itself, unlike the pixel pointer that DibToYuv420 takes,
        // so the fields are at +4 and +8.
        std::memcpy(&srcW, src + 4, 4);
        std::memcpy(&srcH, src + 8, 4);
        std::string op = "ResizeDib(" + size(srcW, srcH) + "->" + size(newWidth, newHeight) + ")";
        if (index == script_.resizeDibFailsAt)
            return note(op, E_FAIL);
        // The whole source is read and the whole target written, so a short buffer on either
        // side trips AddressSanitizer.
        size_t srcStride = (static_cast<size_t>(srcW) * 3 + 3) & ~size_t{3};
        long sum = 0;
        for (size_t i = 0; i < 40 + srcStride * static_cast<size_t>(srcH); ++i)
            sum += src[i];
        (void)sum;
        size_t stride = (static_cast<size_t>(newWidth) * 3 + 3) & ~size_t{3};
        // The target takes over the source header, and then only width and height are replaced.
        std::memcpy(dst, src, 40);
        int32_t w = newWidth, h = newHeight;
        std::memcpy(dst + 4, &w, 4);
        std::memcpy(dst + 8, &h, 4);
        // Every target pixel byte gets one constant, so a test can tell a resized bitmap from its
        // source.
        std::memset(dst + 40, kResizedPixelByte, stride * static_cast<size_t>(newHeight));
        return note(op);
    }
    HRESULT ResizeYuv420(int srcWidth, int srcHeight, BYTE* srcY, BYTE* srcU, BYTE* srcV,
                         int dstWidth, int dstHeight, BYTE* dstY, BYTE* dstU, BYTE* dstV) override {
        int index = resizeCalls_++;
        std::string op =
            "ResizeYuv420(" + size(srcWidth, srcHeight) + "->" + size(dstWidth, dstHeight);
        if (index == script_.resizeFailsAt)
            return note(op + ")", E_FAIL);
        size_t w = static_cast<size_t>(srcWidth), h = static_cast<size_t>(srcHeight);
        // The source must still hold the upper-case markers from DibToYuv420. Planes that were not
        // converted, or were already resized, are logged as stale, but the call goes on.
        if (!uniform(srcY, w * h, 'Y') || !uniform(srcU, w / 2 * (h / 2), 'U') ||
            !uniform(srcV, w / 2 * (h / 2), 'V'))
            op += ",stale source";
        // Lower-case markers let PutFrame tell resized planes from directly converted ones.
        fill(dstWidth, dstHeight, dstY, dstU, dstV, "yuv");
        return note(op + ")");
    }

  private:
    // Writes one letter per plane, in the order Y, U, V. The chroma planes halve each dimension
    // with rounding down, as uniform's callers do, so both sides agree on the sizes.
    static void fill(int width, int height, BYTE* y, BYTE* u, BYTE* v, const char* letters) {
        size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
        std::memset(y, letters[0], w * h);
        std::memset(u, letters[1], w / 2 * (h / 2));
        std::memset(v, letters[2], w / 2 * (h / 2));
    }
    int dibCalls_ = 0, resizeCalls_ = 0, resizeDibCalls_ = 0;
};

// Asks the script in force at the moment of the call, not a copy taken earlier, so setScript can
// change the answer after registration.
bool unavailable(const std::string& name) {
    return currentScript().unavailable.count(name) != 0;
}

} // namespace

EncoderFakes::EncoderFakes(EncoderScript script) {
    // The script goes in before the classes are registered, so the first object created already
    // follows it. Recorded frames are cleared because they are global and would carry over from an
    // earlier instance.
    setScript(std::move(script));
    {
        std::lock_guard lock(gMutex);
        gPutFrames.clear();
    }
    registerFakeClass(
        cookies_, CLSID_Tarvikoder, "Tarvikoder", [] { return new FakeTarvikoder; }, unavailable);
    registerFakeClass(
        cookies_, CLSID_PICTUREUTL, "PICTUREUTL", [] { return new FakePictureUtl; }, unavailable);
}

EncoderFakes::~EncoderFakes() {
    // Revoking ends the registrations only; the script, the recorded frames and the live count
    // stay as they are.
    for (DWORD cookie : cookies_)
        CoRevokeClassObject(cookie);
}

void EncoderFakes::setScript(EncoderScript script) {
    std::lock_guard lock(gMutex);
    gScript = std::move(script);
}

std::vector<PutFrameCall> EncoderFakes::putFrames() const {
    std::lock_guard lock(gMutex);
    return gPutFrames;
}

int EncoderFakes::liveObjects() const {
    // Counts both fake classes across the whole process. Constructing EncoderFakes does not reset
    // it, so an object leaked earlier still shows here.
    return gLive.load();
}

} // namespace testsupport

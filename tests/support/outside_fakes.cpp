// The fake outside classes and their process-local registration.
#include "tests/support/outside_fakes.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>

#include "outside/include/avi_encode.h"
#include "outside/include/media_data.h"
#include "outside/include/media_info.h"
#include "outside/include/pic_show_obj.h"
#include "tests/support/fake_com.h"

namespace testsupport {

// Replaces four COM classes with scripted objects that log their calls and return predictable
// data. Constructing OutsideFakes stores a script and registers a creator for each class; every
// fake object copies the script as it is created and answers from that copy. Calls go to one
// process-wide recorder with its own mutex, while the script and the lists of buffer addresses
// share a second one. The destructor clears those lists and revokes the registrations, but leaves
// the recorded events and the script in place.
void EventRecorder::add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
}

// Returns a copy, so the caller can walk it while other threads go on adding events.
std::vector<std::string> EventRecorder::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

void EventRecorder::clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

// Compares from the first character only and keeps the recording order. An empty prefix matches
// every event.
std::vector<std::string> EventRecorder::matching(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : events_)
        if (e.compare(0, prefix.size(), prefix) == 0)
            out.push_back(e);
    return out;
}

EventRecorder& recorder() {
    // Never deleted, so objects that are released during program exit can still log.
    static auto* r = new EventRecorder;
    return *r;
}

namespace {

// Guards gScript and both address lists. It is not recursive, so code holding it must not call
// currentScript() or keep().
std::mutex gScriptMutex;
FakeScript gScript;
// Buffers handed to MediaData::ReadVideoFrame and pixels handed to AVIEncode::PutFrame.
std::vector<const BYTE*> gVideoBuffers, gAviPixels;

// Stores the address alone, null included. The memory may be gone by the time a test reads the
// list, so entries are for comparing, not for dereferencing.
void keep(std::vector<const BYTE*>& list, const BYTE* p) {
    std::lock_guard lock(gScriptMutex);
    list.push_back(p);
}

FakeScript currentScript() {
    std::lock_guard lock(gScriptMutex);
    return gScript;
}

void record(const std::string& e) {
    recorder().add(e);
}

// Decides by the path text alone, without touching the file system: any path containing
// "nonexistent" fails to open.
bool missing(BSTR path) {
    return platform::utf8FromBstr(path).find("nonexistent") != std::string::npos;
}

template <class Interface> class FakeObject : public FakeDispatch<Interface> {
  public:
    // The script is fixed here for the object's lifetime; a later setScript() reaches only objects
    // created after it.
    explicit FakeObject(const char* name)
        : FakeDispatch<Interface>(name), script_(currentScript()) {}

  protected:
    void log(const std::string& op) { record(std::string(this->name_) + "." + op); }
    FakeScript script_;
};

std::string size(int w, int h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

class FakeMediaData final : public FakeObject<IMediaData> {
  public:
    FakeMediaData() : FakeObject("MediaData") {}
    HRESULT OpenAudio(BSTR path) override {
        log("OpenAudio(" + platform::utf8FromBstr(path) + ")");
        if (missing(path))
            return E_FAIL;
        audioOpen_ = true;
        return S_OK;
    }
    HRESULT OpenVideo(BSTR path) override {
        log("OpenVideo(" + platform::utf8FromBstr(path) + ")");
        if (missing(path))
            return E_FAIL;
        videoOpen_ = true;
        return S_OK;
    }
    HRESULT SetFrameRate(double fps) override {
        // std::to_string prints six decimals, so 25 is logged as 25.000000.
        log("SetFrameRate(" + std::to_string(fps) + ")");
        return S_OK;
    }
    HRESULT GetFrameBufferSize(LONG* bytes) override {
        log("GetFrameBufferSize");
        if (!bytes)
            return E_POINTER;
        // A negative frameBufferBytes selects the size computed from the scripted width and
        // height; any other value, 0 included, is reported as it stands.
        if (script_.frameBufferSizeFails)
            return E_FAIL;
        *bytes = script_.frameBufferBytes >= 0 ? script_.frameBufferBytes
                                               : static_cast<LONG>(frameBytes());
        return S_OK;
    }
    HRESULT ReadVideoFrame(BYTE* buffer) override {
        log("ReadVideoFrame");
        // Noted before the checks, so refused reads and null buffers appear in the list too.
        keep(gVideoBuffers, buffer);
        // A negative videoFrames falls back to frameCount. Once the limit is reached each further
        // read fails, which is how the end of the video shows.
        int limit = script_.videoFrames < 0 ? script_.frameCount : script_.videoFrames;
        if (!videoOpen_ || !buffer || videoRead_ >= limit)
            return E_FAIL;
        writeFrame(buffer, videoRead_++);
        return S_OK;
    }
    HRESULT SetSampleRate(LONG hz) override {
        log("SetSampleRate(" + std::to_string(hz) + ")");
        return S_OK;
    }
    // The samples stay owned by this object and the next successful call overwrites them, so a
    // caller must copy what it wants to keep.
    HRESULT ReadAudioFrame(int16_t** samples, LONG* count) override {
        log("ReadAudioFrame");
        int limit = script_.audioFrames < 0 ? script_.frameCount : script_.audioFrames;
        if (!audioOpen_ || !samples || !count || audioRead_ >= limit)
            return E_FAIL;
        // A fresh block each call: the previous one is no longer valid.
        block_.assign(static_cast<size_t>(script_.samplesPerBlock), 0);
        // Gives each block a recognisable ramp between -1000 and 999: sample 0 of block 1 is 131 -
        // 1000 = -869.
        for (size_t i = 0; i < block_.size(); ++i)
            block_[i] =
                static_cast<int16_t>((audioRead_ * 131 + static_cast<int>(i)) % 2000 - 1000);
        ++audioRead_;
        *samples = block_.data();
        *count = static_cast<LONG>(block_.size());
        return S_OK;
    }

  private:
    // Rows are padded to a multiple of four bytes, as in a Windows bitmap: width 5 needs 15 bytes
    // and takes 16.
    size_t rowBytes() const { return (static_cast<size_t>(script_.width) * 3 + 3) & ~size_t{3}; }
    size_t frameBytes() const { return 40 + rowBytes() * static_cast<size_t>(script_.height); }
    // Writes a 40-byte BITMAPINFOHEADER field by field, then the 24-bit pixels. Fields not set
    // stay zero from the memset, which leaves the compression at BI_RGB. The buffer must hold
    // frameBytes() bytes, whatever size the script made GetFrameBufferSize report.
    void writeFrame(BYTE* buffer, int index) const {
        std::memset(buffer, 0, frameBytes());
        auto put32 = [&](size_t at, uint32_t v) { std::memcpy(buffer + at, &v, 4); };
        auto put16 = [&](size_t at, uint16_t v) { std::memcpy(buffer + at, &v, 2); };
        put32(0, 40);
        put32(4, static_cast<uint32_t>(script_.width));
        put32(8, static_cast<uint32_t>(script_.height));
        put16(12, 1);
        put16(14, 24);
        put32(20, static_cast<uint32_t>(rowBytes() * static_cast<size_t>(script_.height)));
        // Each byte depends on frame, row and column, modulo 256: frame 2, row 1, byte 4 holds 14
        // + 3 + 4 = 21. Row padding stays zero.
        for (int y = 0; y < script_.height; ++y)
            for (int x = 0; x < script_.width * 3; ++x)
                buffer[40 + static_cast<size_t>(y) * rowBytes() + static_cast<size_t>(x)] =
                    static_cast<BYTE>(index * 7 + y * 3 + x);
    }

    bool videoOpen_ = false, audioOpen_ = false;
    int videoRead_ = 0, audioRead_ = 0;
    std::vector<int16_t> block_;
};

class FakeMediaInfo final : public FakeObject<IMediaInfo> {
  public:
    FakeMediaInfo() : FakeObject("MediaInfo") {}
    HRESULT Open(BSTR path) override {
        log("Open(" + platform::utf8FromBstr(path) + ")");
        // A failed Open also drops the result of an earlier successful one, so the getters go back
        // to 0.
        opened_ = !missing(path);
        return opened_ ? S_OK : E_FAIL;
    }
    // Answers whether or not a file is open. With infoTextNull the call still succeeds but hands
    // back a null string.
    HRESULT GetInfoText(BSTR* text) override {
        log("GetInfoText");
        if (!text)
            return E_POINTER;
        *text = script_.infoTextNull ? nullptr : platform::bstrFromUtf8(script_.infoText);
        return S_OK;
    }
    HRESULT GetFrameCount(LONG* frames) override {
        return give("GetFrameCount", frames, script_.frameCount);
    }
    HRESULT GetFrameRate(double* fps) override {
        log("GetFrameRate");
        if (!fps)
            return E_POINTER;
        *fps = opened_ ? script_.frameRate : 0.0;
        return S_OK;
    }
    HRESULT GetWidth(LONG* w) override { return give("GetWidth", w, script_.width); }
    HRESULT GetHeight(LONG* h) override { return give("GetHeight", h, script_.height); }

  private:
    // Shared by the LONG getters. An unopened file is not an error here: the call succeeds with 0.
    HRESULT give(const char* op, LONG* out, int32_t value) {
        log(op);
        if (!out)
            return E_POINTER;
        *out = opened_ ? value : 0; // a file that cannot be read reports 0
        return S_OK;
    }
    bool opened_ = false;
};

class FakeAviEncode final : public FakeObject<IAVIEncode> {
  public:
    FakeAviEncode() : FakeObject("AVIEncode") {}
    HRESULT GetCodecCount(LONG* count) override {
        log("GetCodecCount");
        if (!count)
            return E_POINTER;
        *count = static_cast<LONG>(script_.codecs.size());
        return S_OK;
    }
    // The name is set to null before the index check, so a refused index leaves no stale pointer
    // with the caller.
    HRESULT GetCodecName(LONG index, BSTR* name) override {
        log("GetCodecName(" + std::to_string(index) + ")");
        if (!name)
            return E_POINTER;
        *name = nullptr;
        if (index < 0 || static_cast<size_t>(index) >= script_.codecs.size())
            return E_INVALIDARG;
        *name = platform::bstrFromUtf8(script_.codecs[static_cast<size_t>(index)].first);
        return S_OK;
    }
    HRESULT GetCodecId(LONG index, LONG* id) override {
        log("GetCodecId(" + std::to_string(index) + ")");
        if (!id)
            return E_POINTER;
        if (index < 0 || static_cast<size_t>(index) >= script_.codecs.size())
            return E_INVALIDARG;
        *id = script_.codecs[static_cast<size_t>(index)].second;
        return S_OK;
    }
    HRESULT SetCodec(LONG id) override { return note("SetCodec(" + std::to_string(id) + ")"); }
    HRESULT SetOutputFile(BSTR path) override {
        return note("SetOutputFile(" + platform::utf8FromBstr(path) + ")");
    }
    HRESULT SetWidth(LONG w) override {
        // Remembered because PutFrame works out from width and height how many bytes to read.
        width_ = w;
        return note("SetWidth(" + std::to_string(w) + ")");
    }
    HRESULT SetHeight(LONG h) override {
        height_ = h;
        return note("SetHeight(" + std::to_string(h) + ")");
    }
    HRESULT SetFrameRate(double fps) override {
        return note("SetFrameRate(" + std::to_string(fps) + ")");
    }
    HRESULT SetOption1(LONG v) override { return note("SetOption1(" + std::to_string(v) + ")"); }
    HRESULT SetOption2(LONG v) override { return note("SetOption2(" + std::to_string(v) + ")"); }
    HRESULT SetSampleRate(LONG hz) override {
        return note("SetSampleRate(" + std::to_string(hz) + ")");
    }
    HRESULT Initialize() override {
        log("Initialize");
        if (script_.aviInitializeFails)
            return E_FAIL;
        open_ = true;
        return S_OK;
    }
    HRESULT GetOutputSize(double* size) override {
        log("GetOutputSize");
        if (!size)
            return E_POINTER;
        *size = written_;
        return S_OK;
    }
    HRESULT PutFrame(BYTE* pixels, int16_t* samples, LONG count) override {
        // Counts accepted and script-refused frames alike, so the index keeps moving after a
        // scripted failure. Calls rejected by the check below do not advance it.
        int index = frames_ + refused_;
        std::string op = "PutFrame(" + std::to_string(index) + "," + std::to_string(count);
        keep(gAviPixels, pixels);
        // Null samples are accepted as long as count is not positive, which allows a frame without
        // sound.
        if (!open_ || !pixels || (count > 0 && !samples)) {
            log(op + ")");
            return E_FAIL;
        }
        // Every pixel of the set size is read; what they hold names where they came from.
        size_t bytes = static_cast<size_t>((width_ * 3 + 3) & ~3) * static_cast<size_t>(height_);
        size_t resized = 0;
        for (size_t i = 0; i < bytes; ++i)
            resized += pixels[i] == kResizedPixelByte;
        // One differing byte is enough for ",source". With no size set, bytes is 0 and the frame
        // counts as resized.
        op += resized == bytes ? ",resized" : ",source";
        log(op + ")");
        // Fails a single time: after a refusal at index 3, refused_ is 1 and the next call has
        // index 4.
        if (index == script_.aviPutFrameFailsAt) {
            ++refused_;
            return E_FAIL;
        }
        ++frames_;
        // Two bytes per sample: a 320x240 frame with 1000 samples adds 230400 + 2000 = 232400.
        written_ += static_cast<double>(bytes) + 2.0 * count;
        // Runs after the counters are updated and without gScriptMutex held, so the callback may
        // itself call setScript().
        if (script_.onAviPutFrame)
            script_.onAviPutFrame(index);
        return S_OK;
    }
    HRESULT Close() override {
        // The encoder counts as closed even when the script makes Close report a failure.
        open_ = false;
        note("Close");
        return script_.aviCloseFails ? E_FAIL : S_OK;
    }

  private:
    // Logs and succeeds, for setters whose only effect a test needs to see is the call itself.
    HRESULT note(const std::string& op) {
        log(op);
        return S_OK;
    }
    bool open_ = false;
    int frames_ = 0, refused_ = 0;
    LONG width_ = 0, height_ = 0;
    double written_ = 0.0;
};

class FakePicShow final : public FakeObject<IPicShowObj> {
  public:
    FakePicShow() : FakeObject("PicShowObj") {}
    HRESULT Attach(HWND, LONG w, LONG h) override {
        log("Attach(" + size(w, h) + ")");
        if (script_.attachFails)
            return E_FAIL;
        attached_ = true;
        return S_OK;
    }
    HRESULT DrawFrame(HWND, LONG w, LONG h, LONG bits, BYTE* pixels) override {
        log("DrawFrame(" + size(w, h) + "x" + std::to_string(bits) + ")");
        // Drawing needs an earlier successful Attach; the window handle and the size are not
        // compared with it.
        return attached_ && pixels ? S_OK : E_FAIL;
    }

  private:
    bool attached_ = false;
};

bool unavailable(const std::string& name) {
    // Reads the current script at each query, so setScript() can change availability without
    // registering again.
    return currentScript().unavailable.count(name) != 0;
}

} // namespace

OutsideFakes::OutsideFakes(FakeScript script) {
    // Stored before the registrations, so the first object created already finds the new script.
    setScript(std::move(script));
    registerFakeClass(
        cookies_, CLSID_MediaData, "MediaData", [] { return new FakeMediaData; }, unavailable);
    registerFakeClass(
        cookies_, CLSID_MediaInfo, "MediaInfo", [] { return new FakeMediaInfo; }, unavailable);
    registerFakeClass(
        cookies_, CLSID_AVIEncode, "AVIEncode", [] { return new FakeAviEncode; }, unavailable);
    registerFakeClass(
        cookies_, CLSID_PicShowObj, "PicShowObj", [] { return new FakePicShow; }, unavailable);
}

OutsideFakes::~OutsideFakes() {
    {
        // The inner block releases the mutex before the classes are revoked, so code run by the
        // revocation can still take it.
        std::lock_guard lock(gScriptMutex);
        gVideoBuffers.clear();
        gAviPixels.clear();
    }
    for (DWORD cookie : cookies_)
        CoRevokeClassObject(cookie);
}

void OutsideFakes::setScript(FakeScript script) {
    std::lock_guard lock(gScriptMutex);
    gScript = std::move(script);
}

// Copies the addresses in call order. The list grows across all MediaData objects until an
// OutsideFakes is destroyed.
std::vector<const BYTE*> OutsideFakes::videoBuffers() const {
    std::lock_guard lock(gScriptMutex);
    return gVideoBuffers;
}

std::vector<const BYTE*> OutsideFakes::aviPixels() const {
    std::lock_guard lock(gScriptMutex);
    return gAviPixels;
}

FakeScript OutsideFakes::script() const {
    return currentScript();
}

} // namespace testsupport

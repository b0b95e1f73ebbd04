// What the converter relies on from the four outside media classes, as one suite run against
// each implementation: the fakes, and the real ZolvaneOutside module registered into a private
// registry (this binary does not link it). Objects are created by CLSID through
// CoCreateInstance, as the converter creates them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "outside/include/avi_encode.h"
#include "outside/include/media_data.h"
#include "outside/include/media_info.h"
#include "outside/include/pic_show_obj.h"
#include "platform/framesink/frame_sink.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/outside_fakes.h"
#include "tests/support/registry_fixture.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_files.h"

namespace {

using testsupport::recorder;

// One implementation of the four classes: how to make them available, and a source it can
// decode (made on first use).
struct Implementation {
    // Also becomes the end of the test name, so it must be unique and made of letters, digits or
    // underscores, as GoogleTest demands.
    std::string name;
    // The returned pointer keeps the implementation available for as long as it is held.
    // shared_ptr<void> remembers how to destroy the real object, so fakes and registry fit one
    // type.
    std::function<std::shared_ptr<void>()> install;
    // A function rather than a string, so that listing the implementations does not already create
    // the clip.
    std::function<std::string()> source;
};

void PrintTo(const Implementation& i, std::ostream* os) {
    *os << i.name;
}

// The built module, registered by the registration tool as the run command registers it. The
// tool unloads the module again, and FFmpeg's libraries leave about 12 KB of their start-up
// allocations behind when they go: a leak check of the tool would report them, so it is off
// there (this process keeps the module loaded and keeps its check).
std::shared_ptr<void> installModule() {
    // The private registry has to stand before the tool runs, since the registration is meant to
    // land there. Returning it lets the fixture decide how long it lives.
    auto registry = std::make_shared<testsupport::PrivateRegistry>();
    // A shell parses this line, so both paths are quoted in case they hold blanks or special
    // characters.
    testsupport::runCommand("ASAN_OPTIONS=detect_leaks=0 " + testsupport::shellQuote(REGSVR_PATH) +
                            " " + testsupport::shellQuote(OUTSIDE_MODULE_PATH) +
                            " >/dev/null 2>&1");
    return registry;
}

// The fakes get a plain path for which no file is made here, whereas the real module gets a
// generated clip, because it has to decode it.
std::vector<Implementation> implementations() {
    return {{"fakes", [] { return std::make_shared<testsupport::OutsideFakes>(); },
             [] { return std::string("/clips/source.avi"); }},
            {"ffmpeg", installModule, [] {
                 return testsupport::sourceClip(testsupport::SourceKind::oddSize,
                                                CONTRACT_FIXTURES);
             }}};
}

// The caller receives one reference and must release it. A failure is recorded without ending the
// test, as a function that returns a value cannot use ASSERT, so callers check the result for null
// themselves.
template <class I> I* create(const CLSID& clsid) {
    I* p = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, I::iid, reinterpret_cast<void**>(&p));
    EXPECT_TRUE(SUCCEEDED(hr) && p) << std::hex << hr;
    return SUCCEEDED(hr) ? p : nullptr;
}

// COM objects count their own references, so the deleter gives one back instead of calling delete.
template <class I> struct Released {
    void operator()(I* p) const {
        if (p)
            p->Release();
    }
};
// Takes over the reference that create returns; it adds none of its own.
template <class I> using Ptr = std::unique_ptr<I, Released<I>>;

class MediaContract : public ::testing::TestWithParam<Implementation> {
  protected:
    void SetUp() override {
        CoInitialize(nullptr);
        scope_ = GetParam().install();
    }
    // The reverse of SetUp: the implementation goes while COM is still initialised. The Ptr locals
    // of a test body are gone by then, so no object outlives the classes behind it.
    void TearDown() override {
        scope_.reset();
        CoUninitialize();
    }
    std::string source() const { return GetParam().source(); }

    // The zeros matter: a value that a call does not fill in stays 0, which is how an unreadable
    // source is recognised.
    struct SourceFacts {
        LONG frames = 0, width = 0, height = 0;
        double fps = 0;
    };
    // Results of the single calls are not looked at; the caller judges the numbers. Each call uses
    // a fresh object, so nothing carries over from an earlier source.
    SourceFacts facts(const std::string& path) {
        Ptr<IMediaInfo> info(create<IMediaInfo>(CLSID_MediaInfo));
        SourceFacts f;
        if (!info)
            return f;
        platform::Bstr p(path);
        info->Open(p.get());
        info->GetFrameCount(&f.frames);
        info->GetFrameRate(&f.fps);
        info->GetWidth(&f.width);
        info->GetHeight(&f.height);
        return f;
    }

  private:
    std::shared_ptr<void> scope_;
};

// Starts from IUnknown and asks for each interface in turn, so it tests QueryInterface itself and
// not only what CoCreateInstance hands back.
TEST_P(MediaContract, EveryClassAnswersItsInterfaceAndIDispatch) {
    struct Class {
        const CLSID* clsid;
        const IID* iid;
    } classes[] = {{&CLSID_MediaData, &IID_IMediaData},
                   {&CLSID_MediaInfo, &IID_IMediaInfo},
                   {&CLSID_AVIEncode, &IID_IAVIEncode},
                   {&CLSID_PicShowObj, &IID_IPicShowObj}};
    for (const Class& c : classes) {
        IUnknown* unknown = nullptr;
        ASSERT_EQ(CoCreateInstance(*c.clsid, nullptr, CLSCTX_ALL, IID_IUnknown,
                                   reinterpret_cast<void**>(&unknown)),
                  S_OK);
        void* p = nullptr;
        EXPECT_EQ(unknown->QueryInterface(*c.iid, &p), S_OK);
        // Each successful query adds a reference that must be given back. The cast holds because
        // every COM interface begins with the IUnknown operations.
        static_cast<IUnknown*>(p)->Release();
        IDispatch* dispatch = nullptr;
        ASSERT_EQ(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)),
                  S_OK);
        UINT count = 99;
        EXPECT_TRUE(SUCCEEDED(dispatch->GetTypeInfoCount(&count)));
        dispatch->Release();
        // p still holds the pointer released above, so the null check after this proves that a
        // refused query clears its output.
        EXPECT_EQ(unknown->QueryInterface(IID_IClassFactory, &p), E_NOINTERFACE);
        EXPECT_EQ(p, nullptr);
        unknown->Release();
    }
}

TEST_P(MediaContract, MediaInfoDescribesAReadableSourceAndZeroSizeForAnUnreadableOne) {
    Ptr<IMediaInfo> info(create<IMediaInfo>(CLSID_MediaInfo));
    ASSERT_TRUE(info);
    platform::Bstr path(source());
    info->Open(path.get());
    BSTR text = nullptr;
    // The text comes as a BSTR that now belongs to the caller, hence SysFreeString below.
    ASSERT_TRUE(SUCCEEDED(info->GetInfoText(&text)));
    EXPECT_FALSE(platform::utf8FromBstr(text).empty());
    SysFreeString(text);
    SourceFacts f = facts(source());
    EXPECT_GT(f.frames, 0);
    EXPECT_GT(f.fps, 0.0);
    EXPECT_GT(f.width, 0);
    EXPECT_GT(f.height, 0);

    // The contract for a bad path is a zero width or height; no particular error code is asked
    // for.
    SourceFacts bad = facts("/nonexistent/folder/clip.avi");
    EXPECT_TRUE(bad.width == 0 || bad.height == 0);
}

// Runs the whole sequence: set the rates, open video and audio, ask for the frame size, then read
// one block of sound and one picture by turns until either read fails.
TEST_P(MediaContract, MediaDataDeliversAudioAndFramesInStepAtTheSourceSize) {
    SourceFacts f = facts(source());
    Ptr<IMediaData> data(create<IMediaData>(CLSID_MediaData));
    ASSERT_TRUE(data);
    platform::Bstr path(source());
    data->SetSampleRate(44100);
    data->SetFrameRate(f.fps);
    ASSERT_TRUE(SUCCEEDED(data->OpenVideo(path.get())));
    ASSERT_TRUE(SUCCEEDED(data->OpenAudio(path.get())));
    LONG bytes = 0;
    data->GetFrameBufferSize(&bytes);
    // Rows of a 24-bit DIB are padded to a multiple of 4 bytes. For a width of 33, 99 + 3 = 102 is
    // rounded down to 100.
    const LONG row = (f.width * 3 + 3) & ~3;
    // 40 bytes of BITMAPINFOHEADER stand before the pixels in the same buffer.
    ASSERT_EQ(bytes, 40 + row * f.height);

    std::vector<BYTE> frame(static_cast<size_t>(bytes));
    int frames = 0;
    // A failed read is the normal end of the stream. The count rises only after both reads and all
    // checks have passed, so it counts complete pairs.
    for (;; ++frames) {
        // The data object lends this memory: the test neither allocates nor frees it, and the next
        // call may replace it.
        int16_t* samples = nullptr;
        LONG count = 0;
        if (FAILED(data->ReadAudioFrame(&samples, &count)))
            break;
        ASSERT_TRUE(samples);
        ASSERT_GT(count, 0);
        // volatile forces a real read of the last sample, so a memory checker can notice a count
        // that is larger than the block.
        volatile int16_t last = samples[count - 1]; // readable until the next call
        (void)last;
        if (FAILED(data->ReadVideoFrame(frame.data())))
            break;
        // Offsets 0, 4, 8 and 14 are the size, width, height and bit count of a BITMAPINFOHEADER.
        // The fields are copied out because the byte buffer is not a header object. The height
        // must be positive, which in a DIB means that the bottom row comes first.
        uint32_t header, width, height;
        uint16_t bits;
        std::memcpy(&header, &frame[0], 4);
        std::memcpy(&width, &frame[4], 4);
        std::memcpy(&height, &frame[8], 4);
        std::memcpy(&bits, &frame[14], 2);
        ASSERT_EQ(header, 40u);
        ASSERT_EQ(width, static_cast<uint32_t>(f.width));
        ASSERT_EQ(height, static_cast<uint32_t>(f.height));
        ASSERT_EQ(bits, 24u);
        // Allows a little more than the reported length, as rates may round. With 10 frames
        // reported, index 11 still passes and 12 fails, which also stops a reader that does not
        // end.
        ASSERT_LE(frames, f.frames + 1) << "reads must end";
    }
    // Without this, a first read that fails would skip every check in the loop and still pass.
    EXPECT_GT(frames, 0);

    // A fresh object, so the source opened above cannot influence the result.
    Ptr<IMediaData> missing(create<IMediaData>(CLSID_MediaData));
    platform::Bstr bad("/nonexistent/folder/clip.avi");
    EXPECT_TRUE(FAILED(missing->OpenVideo(bad.get())));
}

// Checks the codec list first, because the encoder is then set up with an id taken from it. All
// settings are made before Initialize, and frames are put only after it.
TEST_P(MediaContract, AviEncodeListsCodecsAndWritesFramesItReportsAsOutput) {
    Ptr<IAVIEncode> avi(create<IAVIEncode>(CLSID_AVIEncode));
    ASSERT_TRUE(avi);
    LONG codecs = 0;
    ASSERT_TRUE(SUCCEEDED(avi->GetCodecCount(&codecs)));
    ASSERT_GT(codecs, 0);
    for (LONG i = 0; i < codecs; ++i) {
        BSTR name = nullptr;
        LONG id = -1;
        EXPECT_TRUE(SUCCEEDED(avi->GetCodecName(i, &name)));
        EXPECT_FALSE(platform::utf8FromBstr(name).empty()) << i;
        SysFreeString(name);
        EXPECT_TRUE(SUCCEEDED(avi->GetCodecId(i, &id))) << i;
    }
    // SetCodec takes an id, not a position in the list, so the first entry is translated here.
    LONG id = 0;
    avi->GetCodecId(0, &id);

    testsupport::TempDir dir;
    platform::Bstr out(dir.file("out.avi"));
    // 1920 is 48000 samples a second divided by 25 frames a second. Twice that, 3840 values, go
    // with each picture.
    constexpr LONG kW = 32, kH = 16, kSamples = 2 * 1920;
    avi->SetOutputFile(out.get());
    avi->SetCodec(id);
    avi->SetHeight(kH);
    avi->SetWidth(kW);
    avi->SetFrameRate(25.0);
    avi->SetSampleRate(48000);
    avi->SetOption2(1);
    avi->SetOption1(1);
    ASSERT_TRUE(SUCCEEDED(avi->Initialize()));
    // Starts below zero, so a GetOutputSize that leaves it alone fails the check.
    double size = -1;
    // A row of 32 pixels takes 96 bytes, already a multiple of 4, and 16 rows make 1536. Unlike
    // the frames from MediaData, this buffer has no header in front.
    std::vector<BYTE> pixels(static_cast<size_t>(((kW * 3 + 3) & ~3) * kH), 0x40);
    std::vector<int16_t> pcm(kSamples, 100);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(SUCCEEDED(avi->PutFrame(pixels.data(), pcm.data(), kSamples))) << i;
    // Asked before Close, so the encoder must report output while the file is still being written.
    avi->GetOutputSize(&size);
    EXPECT_GE(size, 0.00001) << "something was written";
    avi->Close();
}

TEST_P(MediaContract, PicShowAttachesToAWindowAndDraws) {
    Ptr<IPicShowObj> show(create<IPicShowObj>(CLSID_PicShowObj));
    ASSERT_TRUE(show);
    // The preview panel's window: a registered frame sink.
    HWND window = platform::registerFrameSink({});
    ASSERT_TRUE(SUCCEEDED(show->Attach(window, 32, 16)));
    // 32 pixels of 3 bytes give rows of 96 bytes without padding, matching the 24 bits passed to
    // DrawFrame.
    std::vector<BYTE> pixels(static_cast<size_t>(96 * 16), 0x20);
    show->DrawFrame(window, 32, 16, 24, pixels.data());
    // The window goes first and show is released at the end of the test, so the object must cope
    // with losing its window.
    platform::unregisterFrameSink(window);
}

// The generator puts the implementation into the test name, as in
// Outside/MediaContract.PicShowAttachesToAWindowAndDraws/fakes.
INSTANTIATE_TEST_SUITE_P(Outside, MediaContract, ::testing::ValuesIn(implementations()),
                         [](const auto& info) { return info.param.name; });

// The headers' operation order is the vtable order clients bind to. Calling each slot through
// the raw table (this first, as the ABI passes it) must reach the operation of that name.
template <class Fn> Fn* slot(void* object, int index) {
    // A COM object begins with a pointer to its table. Slots 0 to 2 belong to IUnknown and 3 to 6
    // to IDispatch, so an interface's own operations start at 7. The compiler cannot check Fn
    // against the slot; the caller must spell the exact signature, object pointer included.
    return reinterpret_cast<Fn*>((*static_cast<void***>(object))[index]);
}

class VtableSlots : public ::testing::Test {
  protected:
    void SetUp() override { CoInitialize(nullptr); }
    void TearDown() override { CoUninitialize(); }
    // The operation the last recorded call named: "<Class>.<Op>" without arguments.
    static std::string lastOp() {
        // Only the newest event counts, so each check must directly follow its call. The text is
        // cut at the first bracket, and an empty record gives an empty string.
        auto all = recorder().events();
        std::string e = all.empty() ? "" : all.back();
        return e.substr(0, e.find('('));
    }
    // Built before SetUp and destroyed after TearDown, so the fakes are in place for the whole
    // test.
    testsupport::OutsideFakes fakes_;
};

// The numbers are the contract: swapping two operations in a header still compiles, but clients
// built against the old order would reach the wrong one. Here that shows as a different recorded
// name.
TEST_F(VtableSlots, MediaDataAndMediaInfo) {
    Ptr<IMediaData> d(create<IMediaData>(CLSID_MediaData));
    // The raw address is enough for slot; d keeps the reference that holds the object alive.
    void* o = d.get();
    BSTR p = platform::bstrFromUtf8("/clips/x.avi");
    LONG n = 0;
    double x = 0;
    int16_t* s = nullptr;
    BYTE buf[4096];
    using namespace std::string_literals;
    slot<HRESULT(void*, BSTR)>(o, 7)(o, p);
    EXPECT_EQ(lastOp(), "MediaData.OpenAudio"s);
    slot<HRESULT(void*, BSTR)>(o, 8)(o, p);
    EXPECT_EQ(lastOp(), "MediaData.OpenVideo"s);
    slot<HRESULT(void*, double)>(o, 9)(o, 25.0);
    EXPECT_EQ(lastOp(), "MediaData.SetFrameRate"s);
    slot<HRESULT(void*, LONG*)>(o, 10)(o, &n);
    EXPECT_EQ(lastOp(), "MediaData.GetFrameBufferSize"s);
    slot<HRESULT(void*, BYTE*)>(o, 11)(o, buf);
    EXPECT_EQ(lastOp(), "MediaData.ReadVideoFrame"s);
    slot<HRESULT(void*, LONG)>(o, 12)(o, 44100);
    EXPECT_EQ(lastOp(), "MediaData.SetSampleRate"s);
    slot<HRESULT(void*, int16_t**, LONG*)>(o, 13)(o, &s, &n);
    EXPECT_EQ(lastOp(), "MediaData.ReadAudioFrame"s);

    Ptr<IMediaInfo> i(create<IMediaInfo>(CLSID_MediaInfo));
    // From here o means the second object, whose own operations count from 7 again.
    o = i.get();
    BSTR text = nullptr;
    slot<HRESULT(void*, BSTR)>(o, 7)(o, p);
    EXPECT_EQ(lastOp(), "MediaInfo.Open"s);
    slot<HRESULT(void*, BSTR*)>(o, 8)(o, &text);
    EXPECT_EQ(lastOp(), "MediaInfo.GetInfoText"s);
    slot<HRESULT(void*, LONG*)>(o, 9)(o, &n);
    EXPECT_EQ(lastOp(), "MediaInfo.GetFrameCount"s);
    slot<HRESULT(void*, double*)>(o, 10)(o, &x);
    EXPECT_EQ(lastOp(), "MediaInfo.GetFrameRate"s);
    slot<HRESULT(void*, LONG*)>(o, 11)(o, &n);
    EXPECT_EQ(lastOp(), "MediaInfo.GetWidth"s);
    slot<HRESULT(void*, LONG*)>(o, 12)(o, &n);
    EXPECT_EQ(lastOp(), "MediaInfo.GetHeight"s);
    SysFreeString(text);
    SysFreeString(p);
}

// Calls follow the slot order, which is not the order the encoder test uses for its settings; only
// the position of each operation matters here.
TEST_F(VtableSlots, AviEncodeAndPicShowObj) {
    Ptr<IAVIEncode> a(create<IAVIEncode>(CLSID_AVIEncode));
    void* o = a.get();
    BSTR p = platform::bstrFromUtf8("/tmp/none.avi");
    BSTR name = nullptr;
    LONG n = 0;
    double x = 0;
    BYTE px[64] = {};
    int16_t pcm[4] = {};
    using namespace std::string_literals;
    slot<HRESULT(void*, LONG*)>(o, 7)(o, &n);
    EXPECT_EQ(lastOp(), "AVIEncode.GetCodecCount"s);
    slot<HRESULT(void*, LONG, BSTR*)>(o, 8)(o, 0, &name);
    EXPECT_EQ(lastOp(), "AVIEncode.GetCodecName"s);
    slot<HRESULT(void*, LONG, LONG*)>(o, 9)(o, 0, &n);
    EXPECT_EQ(lastOp(), "AVIEncode.GetCodecId"s);
    // n holds the id that slot 9 has just delivered.
    slot<HRESULT(void*, LONG)>(o, 10)(o, n);
    EXPECT_EQ(lastOp(), "AVIEncode.SetCodec"s);
    slot<HRESULT(void*, BSTR)>(o, 11)(o, p);
    EXPECT_EQ(lastOp(), "AVIEncode.SetOutputFile"s);
    slot<HRESULT(void*, LONG)>(o, 12)(o, 4);
    EXPECT_EQ(lastOp(), "AVIEncode.SetWidth"s);
    slot<HRESULT(void*, LONG)>(o, 13)(o, 4);
    EXPECT_EQ(lastOp(), "AVIEncode.SetHeight"s);
    slot<HRESULT(void*, double)>(o, 14)(o, 25.0);
    EXPECT_EQ(lastOp(), "AVIEncode.SetFrameRate"s);
    slot<HRESULT(void*, LONG)>(o, 15)(o, 1);
    EXPECT_EQ(lastOp(), "AVIEncode.SetOption1"s);
    slot<HRESULT(void*, LONG)>(o, 16)(o, 1);
    EXPECT_EQ(lastOp(), "AVIEncode.SetOption2"s);
    slot<HRESULT(void*, LONG)>(o, 17)(o, 48000);
    EXPECT_EQ(lastOp(), "AVIEncode.SetSampleRate"s);
    slot<HRESULT(void*)>(o, 18)(o);
    EXPECT_EQ(lastOp(), "AVIEncode.Initialize"s);
    slot<HRESULT(void*, double*)>(o, 19)(o, &x);
    EXPECT_EQ(lastOp(), "AVIEncode.GetOutputSize"s);
    // The size set above is 4 by 4, so a 24-bit picture needs 48 of the 64 bytes, and the count 4
    // matches the length of pcm.
    slot<HRESULT(void*, BYTE*, int16_t*, LONG)>(o, 20)(o, px, pcm, 4);
    EXPECT_EQ(lastOp(), "AVIEncode.PutFrame"s);
    slot<HRESULT(void*)>(o, 21)(o);
    EXPECT_EQ(lastOp(), "AVIEncode.Close"s);
    SysFreeString(name);
    SysFreeString(p);

    Ptr<IPicShowObj> s(create<IPicShowObj>(CLSID_PicShowObj));
    o = s.get();
    // A made-up handle with no window behind it, as only the recorded operation is checked.
    HWND w = reinterpret_cast<HWND>(0x51);
    slot<HRESULT(void*, HWND, LONG, LONG)>(o, 7)(o, w, 4, 4);
    EXPECT_EQ(lastOp(), "PicShowObj.Attach"s);
    slot<HRESULT(void*, HWND, LONG, LONG, LONG, BYTE*)>(o, 8)(o, w, 4, 4, 24, px);
    EXPECT_EQ(lastOp(), "PicShowObj.DrawFrame"s);
}

} // namespace

// The recording multiplexer and the encoder set-up the video tests share.
#include "tests/encoder/video/video_rig.h"

#include <algorithm>

namespace tarvik::test {

namespace {

// MMX and SSE but no SSE2 in CPUID leaf 1.
constexpr uint32_t kEdxMmxSse = (1u << 23) | (1u << 25);

} // namespace

// Reads the picture type and length from unit and writes nothing back into it. With acceptUnits
// off, the picture is refused before anything is recorded or pulled.
bool RecordingMux::UnitTimes(int32_t codingIndex, int32_t displayIndex, double frameRate, double,
                             double, MuxVideoUnit& unit) {
    if (!acceptUnits) {
        return false;
    }
    units.push_back({codingIndex, displayIndex, unit.pictureType, unit.length, frameRate});
    Pull(unit.length);
    return true;
}

bool RecordingMux::ExtendLastVideoUnit(uint32_t extraBytes) {
    // Recorded before the check, so an extension with no unit before it still shows in the list.
    extensions.push_back(extraBytes);
    if (units.empty()) {
        return false;
    }
    Pull(extraBytes);
    return true;
}

void RecordingMux::Pull(int64_t count) {
    // The debt carries over between calls: if 1000 bytes are announced and 998 arrive, 2 stay
    // owed, and a following unit of 500 asks for 502.
    owed += count;
    while (owed > 0) {
        uint8_t buffer[4096];
        const auto want = static_cast<int32_t>(std::min<int64_t>(owed, sizeof buffer));
        const int32_t got = video->ReadCodedBytes(buffer, want);
        bytes.insert(bytes.end(), buffer, buffer + got);
        owed -= got;
        // A short read means the encoder has no more to give for now; looping on would not end.
        if (got < want) {
            break;
        }
    }
}

// Members initialise in declaration order, so the made-up processor exists before its guard takes
// the address, and both guards are in force before the body makes the encoder.
VideoRig::VideoRig(const RigOptions& o)
    : options(o), noSse2{true, {1, 0, 0, 0}, {0x6F0, 0, 0, kEdxMmxSse}, {}}, fakeCpu(&noSse2),
      level(KERN_LEVEL_SSE2) {
    encoder = MakeComponent<VideoEncoder>();
    if (encoder == nullptr) {
        return;
    }
    mux.video = encoder;
    encoder->SetMux(&mux);
    encoder->StateForTest().log = &log;
    encoder->Init(1, 1150000.0, 3, o.width, o.height, o.gopLength, o.frameLimit);
    encoder->PostInit();
    VideoCodingValues v;
    v.streamKind = o.streamKind;
    v.progressiveSequence = o.progressiveSequence;
    v.frameRate = 25.0;
    v.constantBitRate = o.constantBitRate;
    v.vbvBufferSize = 20;
    v.fixedQuantiserScale = 4;
    encoder->SetCodingParams(v);
    const size_t luma = static_cast<size_t>(o.width) * static_cast<size_t>(o.height);
    y_.resize(luma);
    // Each chrominance plane has half the width and height: 25344 samples against 101376 at
    // 352x288.
    u_.resize(luma / 4);
    v_.resize(luma / 4);
}

VideoRig::~VideoRig() {
    if (encoder != nullptr) {
        encoder->FreeWriter();
        DestroyComponent(encoder);
    }
}

bool VideoRig::Start() {
    return encoder->Start();
}

// Fills the planes from the picture number, so a coded picture can be traced to its source. Values
// wrap at 256.
bool VideoRig::Put(int32_t number, bool& running) {
    for (int32_t r = 0; r < options.height; ++r) {
        std::fill_n(y_.begin() + static_cast<std::ptrdiff_t>(r) * options.width, options.width,
                    Sample(number, r));
    }
    std::fill(u_.begin(), u_.end(), static_cast<uint8_t>(number * 5 + 2));
    std::fill(v_.begin(), v_.end(), static_cast<uint8_t>(number * 11 + 3));
    // The first U sample of each row holds the row number, so rows of this otherwise flat plane
    // can be told apart.
    for (int32_t r = 0; r < options.height / 2; ++r) {
        u_[static_cast<size_t>(r) * static_cast<size_t>(options.width / 2)] =
            static_cast<uint8_t>(r);
    }
    VideoFrameDesc frame{options.width, options.height, 1, y_.data(), u_.data(), v_.data()};
    return encoder->TakeFrame(frame, running, number);
}

// Stops at the first picture that is refused or that clears running, so even the last one clearing
// it gives false.
bool VideoRig::PutAll(int32_t count) {
    for (int32_t n = 0; n < count; ++n) {
        bool running = true;
        if (!Put(n, running) || !running) {
            return false;
        }
    }
    return true;
}

} // namespace tarvik::test

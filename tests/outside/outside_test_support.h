// What the outside-class tests share: objects made straight from the module's class map, the
// fixture folder, and bitmap helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "outside/media_classes.h"
#include "tests/support/media_fixtures.h"

namespace outsidetest {

template <class I> struct Released {
    void operator()(I* p) const {
        if (p)
            p->Release();
    }
};
template <class I> using Ptr = std::unique_ptr<I, Released<I>>;

// A new object of clsid through the module's own class factory.
template <class I> Ptr<I> make(const CLSID& clsid) {
    IClassFactory* factory = nullptr;
    EXPECT_EQ(outside::outsideModule().getClassObject(outside::outsideClasses(), clsid,
                                                      IID_IClassFactory,
                                                      reinterpret_cast<void**>(&factory)),
              S_OK);
    I* p = nullptr;
    if (factory) {
        EXPECT_EQ(factory->CreateInstance(nullptr, I::iid, reinterpret_cast<void**>(&p)), S_OK);
        factory->Release();
    }
    return Ptr<I>(p);
}

// A MediaData with both sides opened on one clip, as the task drivers open one.
struct Reader {
    Ptr<IMediaData> data;
    LONG bytes = 0;
};

// Rates of 0 keep the source's.
inline Reader openClip(const std::string& path, double fps, LONG rate, bool audio = true) {
    Reader r{make<IMediaData>(CLSID_MediaData)};
    platform::Bstr p(path);
    if (rate > 0) {
        EXPECT_EQ(r.data->SetSampleRate(rate), S_OK);
    }
    if (fps > 0) {
        EXPECT_EQ(r.data->SetFrameRate(fps), S_OK);
    }
    EXPECT_EQ(r.data->OpenVideo(p.get()), S_OK);
    if (audio) {
        EXPECT_EQ(r.data->OpenAudio(p.get()), S_OK);
    }
    EXPECT_EQ(r.data->GetFrameBufferSize(&r.bytes), S_OK);
    return r;
}

inline std::string clip(testsupport::SourceKind kind) {
    return testsupport::sourceClip(kind, OUTSIDE_FIXTURES);
}

inline int32_t dibStride(int32_t width) {
    return (3 * width + 3) & ~3;
}

// One top-down packed bgr24 frame as bottom-up padded rows.
inline std::vector<uint8_t> bottomUp(const uint8_t* topDown, int32_t width, int32_t height) {
    const size_t row = static_cast<size_t>(width) * 3, stride = dibStride(width);
    std::vector<uint8_t> out(stride * height, 0);
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(&out[(height - 1 - y) * stride], topDown + y * row, row);
    return out;
}

// Peak signal-to-noise ratio in dB of two equal-sized byte pictures.
inline double psnr(const uint8_t* a, const uint8_t* b, size_t n) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    if (sum == 0)
        return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 * double(n) / sum);
}

} // namespace outsidetest

/*
 * Turns a clip description into engine input: one function fills the parameter record, the other
 * makes each picture with its sound and hands both to the engine in one call.
 */
#include "tests/support/engine_clip.h"

#include <vector>

namespace testsupport {

tarvik::EncoderParams ClipRecord(const ClipSpec& spec, int32_t format, const std::string& path) {
    tarvik::EncoderParams params{};
    params.path = path;
    params.format = format;
    params.frameLimit = 0x7FFFFFFE; // what the COM class passes: no limit
    params.frameRate = spec.fps();
    params.chromaFormat = 1;
    params.sampleRate = spec.sampleRate;
    params.width = spec.width;
    params.height = spec.height;
    return params;
}

bool EncodeClip(tarvik::EncoderEngine& engine, const ClipSpec& spec, int count,
                int64_t& samplesPut) {
    samplesPut = 0;
    for (int k = 0; k < count; ++k) {
        ClipPicture picture = MakeClipPicture(spec, k);
        const std::vector<int16_t> pcm = ClipAudioForPicture(spec, k);
        // The descriptors take bare pointers into picture and pcm, so both buffers have to live
        // until EncodeFrame returns.
        const tarvik::VideoFrameDesc video{spec.width,       spec.height,      1,
                                           picture.y.data(), picture.u.data(), picture.v.data()};
        const tarvik::AudioBlockDesc audio{pcm.data(), static_cast<int32_t>(pcm.size())};
        if (!engine.EncodeFrame(video, audio)) {
            return false;
        }
        // Two interleaved values make one sample frame, so 1764 values add 882. A refused picture
        // returns earlier and adds nothing.
        samplesPut += static_cast<int64_t>(pcm.size() / 2);
    }
    return true;
}

} // namespace testsupport

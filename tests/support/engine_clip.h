// The end-to-end clip driven through the statically linked engine (tests that use these link
// tarvik_encoder).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "encoder/engine.h"
#include "tests/support/e2e_clip.h"

namespace testsupport {

struct EngineDeleter {
    void operator()(tarvik::EncoderEngine* e) const { tarvik::DestroyComponent(e); }
};
using EnginePtr = std::unique_ptr<tarvik::EncoderEngine, EngineDeleter>;

// The record for the clip's size, rates and format to path, as the COM class passes it: no
// picture limit, 4:2:0, the format's preset bit rate.
tarvik::EncoderParams ClipRecord(const ClipSpec& spec, int32_t format, const std::string& path);

// Puts pictures 0..count-1 of the clip with their samples; false at the first refused
// picture. samplesPut receives the sample frames put (per channel).
bool EncodeClip(tarvik::EncoderEngine& engine, const ClipSpec& spec, int count,
                int64_t& samplesPut);

} // namespace testsupport

// Recording stand-ins for the engine's three stream components.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "encoder/components.h"

namespace tarvik::test {

std::string Num(double value);

// Knobs the fakes read at every call, so a test can change them between calls, and the
// log every fake appends its calls to.
struct FakeRig {
    std::vector<std::string> log;
    std::string missing; // "mux", "audio" or "video": that maker gives null

    bool audioStart = true;
    bool videoStart = true;
    bool pushAccepts = true;
    bool runningAfterPush = true;
    bool takeAccepts = true;
    bool runningAfterTake = true;
    bool stepResult = true;
    double sizeMiB = 0.0;
    double mibPerStep = 0.0;
    int32_t readResult = 0;

    MuxPullTable* pull = nullptr; // what the multiplexer's Init received
    VideoFrameDesc lastFrame;
    AudioBlockDesc lastBlock;

    EncoderComponentFactory Factory();
    // The calls logged since the last Take.
    std::vector<std::string> Take();
};

} // namespace tarvik::test

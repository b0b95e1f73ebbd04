// The fields of one AudioLayer2Encoder: stream timing, padding state, coder and queue.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "encoder/audio/audio_coder.h"
#include "encoder/bitwriter/bit_writer.h"
#include "encoder/workers/worker_pool.h"

namespace tarvik {

// What Start hands to the coder.
struct AudioStreamSetup {
    int32_t layer = 2;
    int32_t bitRateIndex = 0;
    uint8_t errorProtection = 0;
};

struct AudioLayer2State {
    int32_t bitRateIndex = 11; // 224 kbit/s until the engine sets one
    double frameRate = 25.0;   // pictures per second; enters the presentation times
    int32_t padding = 0;
    int32_t wholeSlots = 0; // bytes per frame without padding
    double slotFraction = 0.0;
    double slotLag = 0.0;
    int32_t bitsPerSlot = 0;
    int32_t frameCount = 0; // frames coded since Start
    uint32_t frameBits = 0; // bits written for the last frame
    double bitsSoFar = 0.0; // the writer's bit count at the end of the last frame
    AudioStreamSetup setup;
    int32_t sampleRate = 44100;
    AudioCoder coder;
    ProgramMux* mux = nullptr;
    AudioSampleQueue queue;
    std::unique_ptr<BitWriter> writer;

    // Frames coded on the pool's side thread: their units wait in pending, in coding order,
    // until Settle announces them.
    struct PendingUnit {
        double pts; // 27 MHz ticks
        uint32_t length;
    };
    WorkerPool* workers = nullptr;
    bool sideJob = false;    // frames are being coded on the side thread
    bool sideFailed = false; // written by the side job, read after it is waited for
    std::vector<PendingUnit> pending;
};

} // namespace tarvik

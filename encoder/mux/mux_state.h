// The multiplexer's settings and the state of the stream it writes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "encoder/encoder_types.h"
#include "encoder/mux/mux_buffer_model.h"
#include "encoder/mux/mux_types.h"
#include "platform/win/win_types.h"

namespace tarvik {

class MuxPullTable;

// Every sector is the user-data part of a CD-ROM Mode 2 Form 2 sector, in all kinds.
constexpr int32_t kMuxSectorSize = 2324;
constexpr int32_t kMuxPacketsPerPack = 1;
constexpr double kMuxClockHz = 27000000.0;
constexpr double kMuxTicksPerMs = 27000.0;

struct MuxStreamState {
    // Settings, as the last set-up left them.
    int32_t kind = MUX_TYPE_VCD;
    int32_t leadInSectors = 30;
    int32_t videoDelayMs = 344;
    int32_t audioDelayMs = 394;
    int32_t audioBufferKiB = 4;
    int32_t videoBufferKiB = 46;
    bool iPictureStartsPacket = false;

    // From Init.
    MuxPullTable* pull = nullptr;
    double muxFactor = 0.0;
    int32_t audioBitRateIndex = 0;
    double videoBitRate = 0.0; // bit/s
    std::string path;
    int32_t frameRateCode = 0;
    int32_t gopLength = 0;

    // Announced units not yet current, and their summed lengths.
    std::deque<MuxAudioUnit> audioQueue;
    std::deque<MuxVideoUnit> videoQueue;
    int64_t queuedAudioBytes = 0;
    int64_t queuedVideoBytes = 0;

    // Lifecycle: started from Start until Finish; failed from an output failure until Init.
    bool started = false;
    bool failed = false;
    HANDLE file = nullptr; // the output file while it is open

    // Stream state, reset by Start.
    double scr = 0.0;         // ticks
    double packTime = 0.0;    // T, ticks
    int32_t videoPayload = 0; // V
    int32_t audioPayload = 0; // A
    int32_t muxRate = 0;      // R, units of 50 bytes/s
    int32_t packsPerSecond = 0;
    double leadTime = 0.0; // L, ticks
    MuxClock videoOffset;
    MuxClock audioOffset;
    MuxClock scrClock;
    int32_t sector = 0; // index of the next sector; also the packs written
    bool systemHeaderOwed = false;
    bool vcdToggle = false; // VCD: the video half of the system header went out
    bool videoStdField = false;
    bool audioStdField = false;
    int32_t videoUnitsTaken = 0;
    int32_t audioUnitsTaken = 0;
    uint32_t videoUnderflows = 0;   // pictures whose first byte was packed after decoding
    uint32_t videoLatePictures = 0; // pictures whose last byte was packed after decoding
    uint32_t audioUnderflows = 0;
    int32_t iPictureRecords = 0;
    // Statistics: packets by kind and the bytes written, the lead-in sectors counted as
    // written. Read only by the statistics rows.
    int32_t audioPackets = 0;
    int32_t videoPackets = 0;
    int32_t paddingPacks = 0;
    int64_t writtenBytes = 0;

    // Current units: a length of 0 means the stream has run dry.
    MuxVideoUnit video;
    bool videoStartPending = false;
    MuxAudioUnit audio;
    bool audioStartPending = false;

    MuxBufferModel videoModel;
    MuxBufferModel audioModel;

    // SVCD: the record file of the sectors where I pictures begin, while it is open.
    std::string recordPath;
    std::FILE* recordFile = nullptr;

    std::vector<uint8_t> staging; // payload pulled for the sector being built

    bool Mpeg2() const { return kind == MUX_TYPE_MPEG2 || kind == MUX_TYPE_SVCD; }
};

} // namespace tarvik

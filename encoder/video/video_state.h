// The working state of one video encoder: sequence and picture values, frame stores,
// macroblock storage, bit output and queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "encoder/bitwriter/bit_writer.h"
#include "encoder/components.h"
#include "encoder/encoder_types.h"
#include "encoder/video/frame_queue.h"
#include "encoder/video/macroblock.h"
#include "encoder/video/motion_search.h"
#include "encoder/video/rate_control.h"
#include "encoder/video/vbv_guard.h"
#include "kernels/vlc.h"

namespace tarvik {

enum PictureType : int32_t {
    PICTURE_I = 1,
    PICTURE_P = 2,
    PICTURE_B = 3,
};

// One row of the f_code and search-range table: entry 0 P pictures, 1 the first and 2
// the second B picture after an anchor in display order. Ranges in full pels.
struct SearchTableEntry {
    int32_t forwardRangeH = 0, forwardRangeV = 0;
    int32_t forwardFcodeH = 0, forwardFcodeV = 0;
    int32_t backwardRangeH = 0, backwardRangeV = 0;
    int32_t backwardFcodeH = 0, backwardFcodeV = 0;
};

// Picture-level coding flags, kept per picture type.
struct PictureTypeFlags {
    int32_t framePredFrameDct = 0;
    int32_t qScaleType = 0;
    int32_t intraVlcFormat = 0;
    int32_t alternateScan = 0;
};

struct SequenceValues {
    int32_t width = 0;
    int32_t height = 0;
    int32_t frameRateCode = 0;
    double bitRate = 0.0;                   // bit/s
    double variableHeaderBitRate = 1151929; // written for a non-constant rate
    int32_t frameLimit = 0;
    VideoCodingValues coding;
    int32_t profile = 4; // Main
    int32_t level = 8;   // Main
    bool pulldown32 = false;
    bool loadIntraMatrix = false;
    bool loadNonIntraMatrix = false;
    bool writeDisplayExtension = true;
};

struct DerivedSizes {
    int32_t mbPerRow = 0;
    int32_t mbPerColumn = 0;
    int32_t codedWidth = 0;  // 16 x mbPerRow
    int32_t codedHeight = 0; // 16 x mbPerColumn
    int32_t chromaWidth = 0;
    int32_t chromaHeight = 0;
};

struct PictureValues {
    int32_t type = 0;
    int32_t fcode[2][2] = {{0, 0}, {0, 0}};       // [forward, backward][h, v]; 15 unused
    int32_t searchRange[2][2] = {{0, 0}, {0, 0}}; // the same order, full pels
    int32_t temporalReference = 0;
    int32_t displayIndex = 0;
    int32_t pictureStructure = 3; // frame picture
    int32_t topFieldFirst = 0;
    int32_t repeatFirstField = 0;
    PictureTypeFlags flags;
    uint32_t vbvDelay = 0; // from the rate control at the picture header, 0..65535
    bool vbvDelaySet = false;
};

// The sequencing decisions of one coded picture, for tests.
struct CodedPictureNote {
    int32_t codingIndex = 0;
    int32_t type = 0;
    int32_t displayIndex = 0;
    int32_t temporalReference = 0;
    int32_t fcode[4] = {0, 0, 0, 0}; // as the set-up chose them, before the coder's search
    int32_t sourceStore = -1;        // index into VideoState::stores
    int32_t reconstructionStore = -1;
    int32_t forwardStore = -1; // reconstruction of the forward reference
    int32_t backwardStore = -1;
    uint8_t sourceFirstSample = 0;
};

// Test seam: what the sequencing calls on the stages, in order ("PutSequenceHeaders",
// "InitGop(np,nb)", "PutGopHeader(g,closed|open)", "CodeIntraPicture(type,display)",
// "kernCodePicture(type,display)", "AllocCoarseSearch(f,b)", "InitSequence(bits=n)"),
// every picture coded, and two failures to inject.
struct SequencingLog {
    std::vector<std::string> calls;
    std::vector<CodedPictureNote> pictures;
    int32_t failPictureAt = -1; // coding index whose picture is refused as uncodable
    bool failCoarseSearch = false;
};

struct VideoState {
    VideoState() : rate(*this) {}
    VideoState(const VideoState&) = delete;
    VideoState& operator=(const VideoState&) = delete;

    int32_t chromaFormat = 0;
    int32_t codingIndex = 0; // pictures coded since the last Start
    int32_t gopLength = 0;

    SequenceValues sequence;
    DerivedSizes sizes;
    PictureValues picture;
    SearchTableEntry searchTable[3];
    PictureTypeFlags typeFlags[4]; // by picture type 1..3

    // The seven stores and their roles; the roles move between them at every anchor.
    static constexpr int kStoreCount = 7;
    FrameStore stores[kStoreCount];
    FrameStore* anchorASource = &stores[0]; // the newer reference
    FrameStore* anchorAReconstruction = &stores[1];
    FrameStore* anchorBSource = &stores[2]; // the older reference
    FrameStore* anchorBReconstruction = &stores[3];
    FrameStore* bSource = &stores[4];
    FrameStore* bReconstruction = &stores[5];
    FrameStore* prediction = &stores[6];
    FrameStore* currentSource = nullptr;
    FrameStore* currentReconstruction = nullptr;

    MacroblockRecord* records = nullptr;
    int32_t recordCount = 0;
    int16_t* blocks = nullptr; // 16-byte aligned, six blocks per macroblock
    MotionVectorMaxima maxima;

    PrimBitCursor cursor;
    std::unique_ptr<BitWriter> writer;
    int64_t headerStart = 0; // byte position where the current picture's headers began
    bool headerStartSet = false;

    ProgramMux* mux = nullptr;
    FrameQueue queue;
    RateControl rate;
    VbvGuard guard;
    double multiplexDelay = 0; // seconds; 0 when no multiplex bounds the stream
    MacroblockSearchFn* search = nullptr;
    MotionSearch motion; // the coarse state and what the macroblock search is working on
    bool coarseSearchAllocated = false;

    // The engine's pool (null: everything on the calling thread), the search of the picture
    // after the current one, and the activity of every macroblock of the current picture's
    // source, measured with the forward path (activityReady) for its coding pass.
    WorkerPool* workers = nullptr;
    MotionLookahead lookahead;
    double* activity = nullptr;
    bool activityReady = false;
    std::function<void()> beforeAnnounce;

    // Stream bookkeeping of this encoder.
    bool streaming = false;     // from a good Start until Finish or a failed picture
    bool ended = false;         // the sequence end is written; reads take the last bytes
    int32_t gopStart = 0;       // display number of the current GOP's first picture
    int64_t announcedBytes = 0; // the coded sizes announced since Start

    SequencingLog* log = nullptr; // tests only

    // Test hook: receives every reconstructed picture once it is complete, with its display
    // index; the planes have the coded sizes and stay valid only during the call.
    std::function<void(int32_t displayIndex, const FrameStore& reconstruction)> reconstructionSink;
};

// Index of a store in VideoState::stores, for notes.
inline int32_t StoreIndex(const VideoState& s, const FrameStore* store) {
    return store == nullptr ? -1 : static_cast<int32_t>(store - s.stores);
}

} // namespace tarvik

// The video encoder component: life cycle, picture sequencing and announcement.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "encoder/mux_units.h"
#include "encoder/video/picture_coder.h"
#include "encoder/video/video_state.h"
#include "kernels/kern_copy.h"
#include "kernels/kern_core.h"
#include "kernels/vlc.h"

namespace tarvik {

namespace {

// The two durations UnitTimes takes for a timing mode the multiplexer does not use.
constexpr double kUnusedPictureDuration = 0.03336666666666667;

// Repeats the last picture row into the rows below it that the coded height adds, so
// what the coders read there is fixed.
void FillRowsBelow(uint8_t* plane, int32_t width, int32_t rows, int32_t codedRows) {
    if (rows <= 0) {
        return;
    }
    const uint8_t* last = plane + static_cast<size_t>(rows - 1) * static_cast<size_t>(width);
    // Rows lie back to back at the plane's width, with no extra stride. With 1080 picture rows and
    // 1088 coded ones, rows 1080 to 1087 become copies of row 1079; with equal counts nothing is
    // written.
    for (int32_t r = rows; r < codedRows; ++r) {
        std::memcpy(plane + static_cast<size_t>(r) * static_cast<size_t>(width), last,
                    static_cast<size_t>(width));
    }
}

} // namespace

// The allocation may yield null instead of throwing, and Create is where the caller learns of it.
// The setters and Init use state_ without a test, so they may be called only once Create has
// returned true.
VideoEncoder::VideoEncoder() : state_(new (std::nothrow) VideoState) {
    if (state_ != nullptr) {
        InitSearchTable();
    }
}

VideoEncoder::~VideoEncoder() {
    if (state_ != nullptr) {
        ReleasePictureStorage();
    }
    if (tablesAcquired_) {
        kernReleaseRunLevelTables();
    }
}

bool VideoEncoder::Create() {
    kernSelectCpu();
    if (state_ == nullptr) {
        return false;
    }
    kernAcquireRunLevelTables();
    tablesAcquired_ = true;
    return true;
}

void VideoEncoder::SetMux(ProgramMux* mux) {
    state_->mux = mux;
}

void VideoEncoder::SetWorkers(WorkerPool* workers) {
    state_->workers = workers;
}

void VideoEncoder::SetBeforeAnnounce(std::function<void()> hook) {
    state_->beforeAnnounce = std::move(hook);
}

// Values are only stored here. Start derives the coded sizes from them together with the
// progressive flag that SetCodingParams delivers, so Init and SetCodingParams may come in either
// order, but both before Start.
void VideoEncoder::Init(int32_t chromaFormat, double bitRate, int32_t frameRateCode, int32_t width,
                        int32_t height, int32_t gopLength, int32_t frameLimit) {
    VideoState& s = *state_;
    s.chromaFormat = chromaFormat;
    s.sequence.bitRate = bitRate;
    s.sequence.frameRateCode = frameRateCode;
    s.sequence.width = width;
    s.sequence.height = height;
    s.gopLength = gopLength;
    s.sequence.frameLimit = frameLimit;
    s.sequence.variableHeaderBitRate = 2600000;
    s.search = kernSearchMacroblock;
}

void VideoEncoder::SetCodingParams(const VideoCodingValues& values) {
    state_->sequence.coding = values;
}

void VideoEncoder::SetMultiplexDelay(double seconds) {
    state_->multiplexDelay = seconds;
}

int32_t VideoEncoder::PostInit() {
    return 0;
}

void VideoEncoder::InitSearchTable() {
    VideoState& s = *state_;
    // The range grows by 3u + 3 full pels per picture distance (u = 1).
    constexpr int32_t kRangeUnit = 1;
    constexpr int32_t kStep = 3 * kRangeUnit + 3;
    // With kStep at 6 the forward ranges are 18, 6 and 12 full pels: a regular P picture lies
    // three pictures from its reference, the first B picture one and the second two.
    const int32_t forward[3] = {3 * kStep, kStep, 2 * kStep};
    for (int32_t e = 0; e < 3; ++e) {
        SearchTableEntry& t = s.searchTable[e];
        t.forwardRangeH = t.forwardRangeV = forward[e];
        t.forwardFcodeH = FcodeForRangeH(forward[e]);
        t.forwardFcodeV = FcodeForRangeV(forward[e]);
        if (e == 0) {
            t.backwardRangeH = t.backwardRangeV = 0;
            t.backwardFcodeH = t.backwardFcodeV = 15;
        } else {
            t.backwardRangeH = t.backwardRangeV = 2 * kStep;
            t.backwardFcodeH = FcodeForRangeH(2 * kStep);
            t.backwardFcodeV = FcodeForRangeV(2 * kStep);
        }
    }
    for (int32_t type = PICTURE_I; type <= PICTURE_B; ++type) {
        // Frame prediction with frame DCT is on and the other flags are off, which makes the block
        // writers take the zigzag scan and table B.14 for all three picture types.
        s.typeFlags[type] = PictureTypeFlags{1, 0, 0, 0};
    }
}

int64_t VideoEncoder::BytePosition() const {
    const VideoState& s = *state_;
    if (s.writer == nullptr) {
        return 0;
    }
    // A partly filled last byte counts as a whole one: 17 bits give (17 + 7) / 8 = 3.
    const auto bits = static_cast<int64_t>(s.writer->BitCount());
    return (bits + 7) / 8;
}

void VideoEncoder::RecordHeaderStart() {
    state_->headerStart = BytePosition();
    state_->headerStartSet = true;
}

bool VideoEncoder::Room(int64_t bytes) {
    // PutBits makes no check of its own, so a header writer asks here first, for enough bytes to
    // cover its alignment bits as well.
    return state_->writer != nullptr && state_->writer->EnsureRoom(bytes);
}

void VideoEncoder::PutBits(uint32_t value, int32_t n) {
    primPutBits(&state_->cursor.word, &state_->cursor.freeBits, value, n);
}

void VideoEncoder::AlignToByte() {
    // freeBits counts the unused bits of the 32-bit word. With 21 free, 11 are used and 5 zero
    // bits follow; when the position is already on a byte boundary, the outer % 8 turns 8 into 0.
    const int32_t used = 32 - state_->cursor.freeBits;
    PutBits(0, (8 - used % 8) % 8);
}

bool VideoEncoder::PutSequenceEnd() {
    if (!Room(8)) {
        return false;
    }
    AlignToByte();
    PutBits(0x000001B7, 32);
    return true;
}

// Start sets the sizes and releases the previous storage before this call. On failure the areas
// already obtained stay in the state, and Start hands them to ReleasePictureStorage.
bool VideoEncoder::AllocPictureStorage() {
    VideoState& s = *state_;
    const DerivedSizes& z = s.sizes;
    const int64_t luma = int64_t{z.codedWidth} * z.codedHeight;
    const int64_t chroma = int64_t{z.chromaWidth} * z.chromaHeight;
    const int64_t macroblocks = int64_t{z.mbPerRow} * z.mbPerColumn;
    // kernAlloc16 takes a 32-bit size, so the luma plane and the coefficient area must each fit
    // one. Chroma needs no test, being a quarter of luma. Zero sizes are refused as well.
    if (luma <= 0 || luma > INT32_MAX / 2 ||
        macroblocks * kMacroblockCoefficientBytes > INT32_MAX) {
        return false;
    }
    for (FrameStore& store : s.stores) {
        store.y = static_cast<uint8_t*>(kernAlloc16(static_cast<int32_t>(luma)));
        store.u = static_cast<uint8_t*>(kernAlloc16(static_cast<int32_t>(chroma)));
        store.v = static_cast<uint8_t*>(kernAlloc16(static_cast<int32_t>(chroma)));
        if (store.y == nullptr || store.u == nullptr || store.v == nullptr) {
            return false;
        }
        // Stores start defined, so nothing read before it is written varies.
        std::memset(store.y, 0, static_cast<size_t>(luma));
        std::memset(store.u, 0x80, static_cast<size_t>(chroma));
        std::memset(store.v, 0x80, static_cast<size_t>(chroma));
    }
    s.records = new (std::nothrow) MacroblockRecord[static_cast<size_t>(macroblocks)]();
    if (s.records == nullptr) {
        return false;
    }
    s.recordCount = static_cast<int32_t>(macroblocks);
    s.activity = new (std::nothrow) double[static_cast<size_t>(macroblocks)]();
    s.activityReady = false;
    s.blocks = static_cast<int16_t*>(
        kernAlloc16(static_cast<int32_t>(macroblocks * kMacroblockCoefficientBytes)));
    return s.blocks != nullptr && s.activity != nullptr;
}

// Leaves the state as if nothing had been allocated: pointers null, counts zero, flags down.
// Start, StopStream and the destructor call it whether the allocation was complete, partial or
// never made.
void VideoEncoder::ReleasePictureStorage() {
    VideoState& s = *state_;
    // A search still running on the workers reads the stores.
    WaitMotionLookahead(s);
    s.queue.Release();
    for (FrameStore& store : s.stores) {
        kernFree16(store.y);
        kernFree16(store.u);
        kernFree16(store.v);
        store = FrameStore{};
    }
    delete[] s.records;
    s.records = nullptr;
    s.recordCount = 0;
    delete[] s.activity;
    s.activity = nullptr;
    s.activityReady = false;
    kernFree16(s.blocks);
    s.blocks = nullptr;
    if (s.coarseSearchAllocated) {
        FreeCoarseSearch();
        s.coarseSearchAllocated = false;
    }
}

void VideoEncoder::Note(const std::string& call) {
    if (state_->log != nullptr) {
        state_->log->calls.push_back(call);
    }
}

// The writer is kept, so bytes coded up to this point can still be fetched with ReadCodedBytes;
// the next Start is what discards them.
void VideoEncoder::StopStream() {
    ReleasePictureStorage();
    state_->streaming = false;
}

bool VideoEncoder::Start() {
    VideoState& s = *state_;
    // A Start without a Finish before it must not keep the old stream's storage.
    StopStream();
    s.ended = false;
    s.headerStartSet = false;
    s.announcedBytes = 0;
    s.gopStart = 0;
    s.codingIndex = 0;

    // 1. A new writer: bytes left over from an earlier stream go, and the bit count
    //    starts again at 0.
    FreeWriter();
    s.writer = BitWriter::Make(&s.cursor.word, &s.cursor.freeBits);
    if (s.writer == nullptr) {
        return false;
    }

    // 2.-6.
    bool ok = s.queue.Init(s.chromaFormat, s.sequence.width, s.sequence.height);
    // No intra matrix is sent: the quantisers use the default one. The non-intra matrix is
    // not the default, so every sequence header carries it.
    s.sequence.loadIntraMatrix = false;
    s.sequence.loadNonIntraMatrix = true;
    DerivedSizes& z = s.sizes;
    z.mbPerRow = (s.sequence.width + 15) / 16;
    // Unless the sequence is progressive, the macroblock rows are rounded to an even number so
    // that both fields hold whole macroblocks. Height 720 gives 45 rows when progressive, but 2 *
    // (751 / 32) = 46 rows, or 736 lines, otherwise.
    z.mbPerColumn = s.sequence.coding.progressiveSequence == 1
                        ? (s.sequence.height + 15) / 16
                        : 2 * ((s.sequence.height + 31) / 32);
    z.codedWidth = 16 * z.mbPerRow;
    z.codedHeight = 16 * z.mbPerColumn;
    z.chromaWidth = z.codedWidth / 2;
    z.chromaHeight = z.codedHeight / 2;
    ok = ok && AllocPictureStorage();
    InitSearchTable();
    // The roles moved between the stores during an earlier stream. From this start the first
    // anchor is written to stores 2 and 3, because SetUpAnchor reuses the anchor B pair.
    s.anchorASource = &s.stores[0];
    s.anchorAReconstruction = &s.stores[1];
    s.anchorBSource = &s.stores[2];
    s.anchorBReconstruction = &s.stores[3];
    s.bSource = &s.stores[4];
    s.bReconstruction = &s.stores[5];
    s.prediction = &s.stores[6];
    if (ME_SEARCH_RANGE > 7) {
        s.maxima = MotionVectorMaxima{};
    }
    // 7.
    if (!ok) {
        ReleasePictureStorage();
        return false;
    }
    // 8. Coarse ranges: a quarter of the range, and three quarters of that.
    if (ME_SEARCH_RANGE > 7) {
        const int32_t coarse = ME_SEARCH_RANGE / 4;
        Note("AllocCoarseSearch(" + std::to_string(coarse) + "," + std::to_string(coarse * 3 / 4) +
             ")");
        const bool refused = s.log != nullptr && s.log->failCoarseSearch;
        if (refused || !AllocCoarseSearch(coarse, coarse * 3 / 4)) {
            ReleasePictureStorage();
            return false;
        }
        s.coarseSearchAllocated = true;
    }
    // 9.
    Note("InitSequence(bits=" + std::to_string(static_cast<int64_t>(s.writer->BitCount())) + ")");
    s.rate.InitSequence();
    VbvGuard::Sequence guarded;
    guarded.bitRate = s.sequence.bitRate;
    guarded.frameRate = s.sequence.coding.frameRate;
    guarded.vbvBufferSize = s.sequence.coding.vbvBufferSize;
    guarded.vbvDelayWritten = s.sequence.coding.vbvDelayAllOnes == 0;
    guarded.multiplexDelay = s.multiplexDelay;
    s.guard.InitSequence(s.sequence.coding.constantBitRate != 0 ? guarded : VbvGuard::Sequence{});
    // 10.
    if (!Room(16)) {
        ReleasePictureStorage();
        return false;
    }
    AlignToByte();
    // BeginGop writes no sequence headers for the first GOP, so this position stays recorded as
    // the start of picture 0's headers.
    RecordHeaderStart();
    Note("PutSequenceHeaders");
    if (!PutSequenceHeaders()) {
        ReleasePictureStorage();
        return false;
    }
    // 11.
    s.codingIndex = 0;
    s.streaming = true;
    return true;
}

bool VideoEncoder::BeginGop(int32_t gopStart) {
    VideoState& s = *state_;
    s.picture.type = PICTURE_I;
    s.picture.fcode[0][0] = s.picture.fcode[0][1] = 15;
    s.picture.fcode[1][0] = s.picture.fcode[1][1] = 15;
    const bool first = s.codingIndex == 0;
    const int32_t length =
        std::min(first ? s.gopLength - 2 : s.gopLength, s.sequence.frameLimit - gopStart);
    const int32_t np = (first ? (length + 4) / 3 : (length + 2) / 3) - 1;
    const int32_t nb = length - np - 1;
    if (s.sequence.coding.constantBitRate != 0) {
        Note("InitGop(" + std::to_string(np) + "," + std::to_string(nb) + ")");
        s.rate.InitGop(np, nb);
    }
    s.gopStart = gopStart;
    if (!first) {
        // The sequence headers are repeated before every GOP but the first.
        if (!Room(16)) {
            return false;
        }
        AlignToByte();
        RecordHeaderStart();
        Note("PutSequenceHeaders");
        if (!PutSequenceHeaders()) {
            return false;
        }
    }
    // The first GOP is closed since nothing comes before it. A later one starts in display order
    // with B pictures that predict from the previous GOP's last anchor, hence open.
    Note("PutGopHeader(" + std::to_string(gopStart) + (first ? ",closed)" : ",open)"));
    return PutGopHeader(gopStart, first);
}

bool VideoEncoder::SetUpAnchor(int32_t displayIndex, bool forceP) {
    VideoState& s = *state_;
    const int32_t n = s.codingIndex;
    const int32_t gopLength = s.gopLength > 0 ? s.gopLength : 1;
    const int32_t g = std::max(0, gopLength * ((n + 2) / gopLength) - 2);
    // The anchor B stores take the new anchor; the previous one becomes anchor B.
    s.currentSource = s.anchorBSource;
    s.currentReconstruction = s.anchorBReconstruction;
    // The order matters: the old anchor B pair has just been taken as the current one, and anchor
    // A must move to B before it is replaced. Only pointers change places, so no samples are
    // copied.
    s.anchorBSource = s.anchorASource;
    s.anchorBReconstruction = s.anchorAReconstruction;
    s.anchorASource = s.currentSource;
    s.anchorAReconstruction = s.currentReconstruction;
    s.picture.displayIndex = displayIndex;
    // forceP comes from Finish, whose leftover pictures stay P even where a new GOP would be due.
    if (!forceP && g == n) {
        if (!BeginGop(g)) {
            return false;
        }
    } else {
        const SearchTableEntry& t = s.searchTable[0];
        s.picture.type = PICTURE_P;
        s.picture.fcode[0][0] = t.forwardFcodeH;
        s.picture.fcode[0][1] = t.forwardFcodeV;
        s.picture.fcode[1][0] = s.picture.fcode[1][1] = 15;
        s.picture.searchRange[0][0] = t.forwardRangeH;
        s.picture.searchRange[0][1] = t.forwardRangeV;
    }
    return true;
}

bool VideoEncoder::NextPictureInCodingOrder() {
    VideoState& s = *state_;
    const int32_t n = s.codingIndex;
    // By coding index, 0 is displayed as 0, then 1 as 3, 2 as 1, 3 as 2 and 4 as 6. After the
    // first picture, anchors are the indexes with (n - 1) % 3 == 0, and the two that follow are B
    // pictures.
    if (n > 0 && (n - 1) % 3 != 0) {
        const SearchTableEntry& t = s.searchTable[(n - 2) % 3 + 1];
        s.picture.type = PICTURE_B;
        s.picture.displayIndex = n - 1;
        s.currentSource = s.bSource;
        s.currentReconstruction = s.bReconstruction;
        s.picture.fcode[0][0] = t.forwardFcodeH;
        s.picture.fcode[0][1] = t.forwardFcodeV;
        s.picture.fcode[1][0] = t.backwardFcodeH;
        s.picture.fcode[1][1] = t.backwardFcodeV;
        s.picture.searchRange[0][0] = t.forwardRangeH;
        s.picture.searchRange[0][1] = t.forwardRangeV;
        s.picture.searchRange[1][0] = t.backwardRangeH;
        s.picture.searchRange[1][1] = t.backwardRangeV;
    } else {
        // The anchor overtakes its two B pictures, hence n + 2; the limit keeps the last anchor
        // from pointing past the final picture.
        const int32_t display = std::min(n == 0 ? 0 : n + 2, s.sequence.frameLimit - 1);
        if (!SetUpAnchor(display, false)) {
            return false;
        }
    }
    s.picture.flags = s.typeFlags[s.picture.type];
    s.picture.temporalReference = s.picture.displayIndex - s.gopStart;
    return true;
}

bool VideoEncoder::CodePicture(FrameStore& source, FrameStore& reconstruction, int32_t& codedSize) {
    VideoState& s = *state_;
    s.picture.pictureStructure = 3;
    s.picture.topFieldFirst = 0;
    s.picture.repeatFirstField = 0;
    const size_t recordBytes = sizeof(MacroblockRecord) * static_cast<size_t>(s.recordCount);
    std::memset(static_cast<void*>(s.records), 0, recordBytes);
    const bool intra = s.picture.type == PICTURE_I;
    Note(std::string(intra ? "CodeIntraPicture(" : "kernCodePicture(") +
         std::to_string(s.picture.type) + "," + std::to_string(s.picture.displayIndex) + ")");
    if (s.log != nullptr && s.log->failPictureAt == s.codingIndex) {
        return false;
    }
    // The coder replaces the f_codes from the vectors it finds; the note keeps the set-up's.
    int32_t setUpFcodes[4];
    std::memcpy(setUpFcodes, &s.picture.fcode[0][0], sizeof setUpFcodes);
    const bool ok = intra ? CodeIntraPicture(source, reconstruction, codedSize)
                          : kernCodePicture(*this, source, reconstruction, codedSize);
    std::memset(static_cast<void*>(s.records), 0, recordBytes);
    if (ok && s.log != nullptr) {
        const PictureValues& p = s.picture;
        CodedPictureNote note;
        note.codingIndex = s.codingIndex;
        note.type = p.type;
        note.displayIndex = p.displayIndex;
        note.temporalReference = p.temporalReference;
        std::memcpy(note.fcode, setUpFcodes, sizeof setUpFcodes);
        note.sourceStore = StoreIndex(s, &source);
        note.reconstructionStore = StoreIndex(s, &reconstruction);
        // After SetUpAnchor's exchange the older reference is anchor B, the forward one for P and
        // B pictures alike; anchor A is the later anchor that B pictures use backward.
        if (!intra) {
            note.forwardStore = StoreIndex(s, s.anchorBReconstruction);
        }
        if (p.type == PICTURE_B) {
            note.backwardStore = StoreIndex(s, s.anchorAReconstruction);
        }
        note.sourceFirstSample = source.y[0];
        s.log->pictures.push_back(note);
    }
    return ok;
}

// The current picture is set up: fetch it, code it, announce it.
bool VideoEncoder::CodeAndAnnounce() {
    VideoState& s = *state_;
    s.queue.Get(*s.currentSource, s.picture.displayIndex);
    const int32_t h = s.sequence.height;
    FillRowsBelow(s.currentSource->y, s.sizes.codedWidth, h, s.sizes.codedHeight);
    FillRowsBelow(s.currentSource->u, s.sizes.chromaWidth, h / 2, s.sizes.chromaHeight);
    FillRowsBelow(s.currentSource->v, s.sizes.chromaWidth, h / 2, s.sizes.chromaHeight);

    int32_t codedSize = 0;
    if (!CodePicture(*s.currentSource, *s.currentReconstruction, codedSize)) {
        StopStream();
        return false;
    }
    MuxVideoUnit unit;
    unit.length = static_cast<uint32_t>(codedSize);
    unit.pictureType = s.picture.type;
    if (s.beforeAnnounce) {
        s.beforeAnnounce();
    }
    if (s.mux == nullptr ||
        !s.mux->UnitTimes(s.codingIndex, s.picture.displayIndex, s.sequence.coding.frameRate,
                          kUnusedPictureDuration, 1.5 * kUnusedPictureDuration, unit)) {
        StopStream();
        return false;
    }
    s.announcedBytes += codedSize;
    s.headerStartSet = false;
    ++s.codingIndex;
    return true;
}

bool VideoEncoder::EncodeFrame() {
    if (state_ == nullptr || !state_->streaming) {
        return false;
    }
    if (!NextPictureInCodingOrder()) {
        StopStream();
        return false;
    }
    return CodeAndAnnounce();
}

bool VideoEncoder::PushFrame(const VideoFrameDesc& frame, int32_t number) {
    if (state_ == nullptr || !state_->streaming) {
        return false;
    }
    return state_->queue.Put(frame, number);
}

// The return value says whether the frame was queued, running whether the encoder goes on. Picture
// 0 is coded at once, 1 and 2 wait, and when 3 arrives the three calls code 3, 1 and 2. While a
// frame waits, running is left untouched.
bool VideoEncoder::TakeFrame(const VideoFrameDesc& frame, bool& running, int32_t pictureNumber) {
    if (!PushFrame(frame, pictureNumber)) {
        return false;
    }
    if (pictureNumber == 0) {
        running = EncodeFrame();
        return true;
    }
    if (pictureNumber % 3 != 0) {
        return true; // waits for the anchor after it
    }
    for (int i = 0; i < 3; ++i) {
        running = EncodeFrame();
        if (!running) {
            break;
        }
    }
    return true;
}

void VideoEncoder::Finish() {
    if (state_ == nullptr || !state_->streaming) {
        return;
    }
    VideoState& s = *state_;
    // The pictures still waiting follow the last anchor in display order; each is coded
    // as a P picture from the one before it, within the current GOP.
    const int32_t waiting = s.queue.Count();
    for (int32_t i = 0; i < waiting; ++i) {
        // By now no B picture is outstanding, so codingIndex is also the next display index. With
        // pictures 0 to 4, the first four are already coded and picture 4 follows at index 4.
        if (!SetUpAnchor(s.codingIndex, true)) {
            StopStream();
            return;
        }
        s.picture.flags = s.typeFlags[PICTURE_P];
        s.picture.temporalReference = s.picture.displayIndex - s.gopStart;
        if (!CodeAndAnnounce()) {
            return;
        }
    }
    if (PutSequenceEnd()) {
        s.ended = true;
        // The padding and the end code belong to no picture. Their bytes are added to the last
        // announced unit, so the announced total equals the stream's length.
        const int64_t trailing = BytePosition() - s.announcedBytes;
        if (trailing > 0 && s.announcedBytes > 0 && s.mux != nullptr) {
            s.mux->ExtendLastVideoUnit(static_cast<uint32_t>(trailing));
        }
    }
    StopStream();
}

int32_t VideoEncoder::ReadCodedBytes(uint8_t* dst, int32_t count) {
    VideoState& s = *state_;
    if (s.writer == nullptr) {
        return 0;
    }
    return s.ended ? s.writer->ReadBytesToEnd(dst, count) : s.writer->ReadBytes(dst, count);
}

void VideoEncoder::FreeWriter() {
    // The writer was made with pointers into cursor, so it goes before the cursor is reset.
    state_->writer.reset();
    state_->cursor = PrimBitCursor{};
}

} // namespace tarvik

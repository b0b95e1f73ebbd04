// The boundary between the movie reader plug-in and its host: the records that cross it, their
// constants and the host's side of the contract. Shared by the plug-in and every host; it
// needs nothing but the C++ standard library.
//
// Host contract:
// - Bind the plug-in's only export, ReaderGetOpTable, and have it fill a ReaderOpTable before
//   calling any operation. Every record starts with its own size in bytes, which the plug-in
//   checks; a record of another size is refused with READER_E_FAIL and left untouched.
// - Every operation answers READER_S_OK or READER_E_FAIL and nothing else; a failure has no
//   text. The plug-in reads only the fields marked "read" and writes only those marked
//   "written"; every other byte stays as the host left it. The host owns every record and
//   buffer it passes; the plug-in keeps no pointer to them beyond the call.
// - ReaderOpen gives a handle that the plug-in owns until ReaderClose. Make one call at a time
//   per handle, never call ReaderClose while another call on that handle runs, and close every
//   handle before unloading the plug-in. Different handles may be used from different threads.
// - ReaderQuery needs no handle and may be called before any ReaderOpen.
// - The first audio read of a handle decides its audio mode for the rest of its life: asking
//   for READER_BYTES_PER_SECOND frames, or for as many frames as one movie time unit lasts
//   (44100 / time scale, rounded down), makes the handle silent (every read delivers 0
//   frames); any other count starts the sound export at the whole second of its first frame.
//   Audio is read in order only: a read that does not start where the previous one ended
//   delivers 0 frames. An audio read blocks until its frames are exported or the movie ends.
//
// Records are little-endian and packed; fields that hold addresses are 8 bytes wide. The
// plug-in reaches the fields by their offsets below, never through the structs' layout, so
// the structs only document and pin it.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int32_t READER_S_OK = 0;
inline constexpr int32_t READER_E_FAIL = static_cast<int32_t>(0x80004005u);

// Stream kinds of ReaderGetInfo and ReaderRead.
inline constexpr uint32_t READER_STREAM_VIDEO = 1;
inline constexpr uint32_t READER_STREAM_AUDIO = 2;

// The capabilities ReaderQuery reports.
inline constexpr uint32_t READER_CAPABILITIES = 3;

// The sound the plug-in delivers: 44100 Hz, 16-bit little-endian stereo, left first.
inline constexpr uint32_t READER_AUDIO_RATE = 44100;
inline constexpr uint32_t READER_AUDIO_CHANNELS = 2;
inline constexpr uint32_t READER_AUDIO_BITS = 16;
inline constexpr uint32_t READER_AUDIO_FRAME_BYTES = 4;
inline constexpr uint32_t READER_BYTES_PER_SECOND = READER_AUDIO_RATE * READER_AUDIO_FRAME_BYTES;

// What the first audio read of a handle decided.
enum ReaderAudioMode : int32_t {
    READER_AUDIO_UNDECIDED = 0,
    READER_AUDIO_SILENT = 1,
    READER_AUDIO_EXPORT = 2,
};

using ReaderResult = int32_t;

// Opens the movie at path (zero-terminated, absolute or relative to the current folder) and
// sets *out to its handle. READER_E_FAIL, *out untouched and nothing left behind when out is
// null, the movie toolbox cannot be started, or the file is not a movie with a positive time
// scale.
using ReaderOpenFn = ReaderResult(const char* path, void** out);
// Closes a handle: waits for its sound export to stop. READER_E_FAIL for a null handle.
using ReaderCloseFn = ReaderResult(void* handle);
// Writes READER_CAPABILITIES into caps. READER_E_FAIL for flag 0, a null caps or a wrong size.
using ReaderQueryFn = ReaderResult(uint32_t flag, void* caps);
// Describes one stream in a ReaderStreamInfo. READER_E_FAIL for a null handle or record, a kind
// other than 1 or 2, or a wrong size.
using ReaderGetInfoFn = ReaderResult(void* handle, uint32_t kind, void* info);
// Reads a picture (kind 1, ReaderVideoRead) or sound (kind 2, ReaderAudioRead). READER_E_FAIL
// for a null handle or record, a kind whose record has another size, or a null destination
// when there is something to write. A read that delivers no sound still succeeds.
using ReaderReadFn = ReaderResult(void* handle, uint32_t kind, void* record);
// The plug-in's export: fills a ReaderOpTable. READER_E_FAIL, nothing written, for a null
// table or a wrong size.
using ReaderGetOpTableFn = ReaderResult(void* table);

inline constexpr char READER_GET_OP_TABLE_SYMBOL[] = "ReaderGetOpTable";

// Filled by ReaderGetOpTable. size: read; the five addresses: written.
struct __attribute__((packed)) ReaderOpTable {
    uint32_t size;
    ReaderOpenFn* open;
    ReaderCloseFn* close;
    ReaderQueryFn* query;
    ReaderGetInfoFn* getInfo;
    ReaderReadFn* read;
};

// For ReaderQuery. size: read; capabilities: written.
struct __attribute__((packed)) ReaderCaps {
    uint32_t size;
    uint32_t capabilities;
};

// For ReaderGetInfo. size: read; everything else written.
//   video: length = movie duration in time units, rate = time scale, scale 1,
//          word0 = width, word1 = height, word2 = 24 bits per pixel
//   audio: length = frames at 44100 Hz, rate 44100, scale 1,
//          word0 = 2 channels, word1 = 16 bits per sample, word2 = 4 bytes per frame
struct __attribute__((packed)) ReaderStreamInfo {
    uint32_t size;
    uint32_t length;
    uint32_t zero; // always written 0
    uint32_t rate;
    uint32_t scale;
    uint32_t word0;
    uint32_t word1;
    uint32_t word2;
};

// For ReaderRead kind 1. size, time, destination, step: read; reserved: neither.
// The picture lands as height rows of width * 3 bytes B, G, R, row y at destination + y * step
// (a negative step with the destination at the last row gives a bottom-up picture).
struct __attribute__((packed)) ReaderVideoRead {
    uint32_t size;
    int32_t time; // movie time units
    uint32_t reserved;
    void* destination;
    int32_t step; // bytes from one destination row to the next
};

// For ReaderRead kind 2. size, firstFrame, framesWanted, destination: read; framesDelivered:
// written; reserved fields: neither. Frames are 4 bytes at 44100 Hz.
struct __attribute__((packed)) ReaderAudioRead {
    uint32_t size;
    uint32_t firstFrame;
    uint32_t reserved0;
    uint32_t framesWanted;
    uint32_t framesDelivered;
    uint32_t reserved1;
    void* destination;
};

// The plug-in's self-description: three words and two zero-terminated texts of 256 bytes.
struct __attribute__((packed)) ReaderDescriptor {
    uint32_t size;
    uint32_t words[3];
    char name[256];
    char filter[256];
};

static_assert(sizeof(void*) == 8, "address fields are 8 bytes wide");

static_assert(sizeof(ReaderOpTable) == 44);
static_assert(offsetof(ReaderOpTable, size) == 0);
static_assert(offsetof(ReaderOpTable, open) == 4);
static_assert(offsetof(ReaderOpTable, close) == 12);
static_assert(offsetof(ReaderOpTable, query) == 20);
static_assert(offsetof(ReaderOpTable, getInfo) == 28);
static_assert(offsetof(ReaderOpTable, read) == 36);

static_assert(sizeof(ReaderCaps) == 8);
static_assert(offsetof(ReaderCaps, size) == 0);
static_assert(offsetof(ReaderCaps, capabilities) == 4);

static_assert(sizeof(ReaderStreamInfo) == 32);
static_assert(offsetof(ReaderStreamInfo, size) == 0);
static_assert(offsetof(ReaderStreamInfo, length) == 4);
static_assert(offsetof(ReaderStreamInfo, zero) == 8);
static_assert(offsetof(ReaderStreamInfo, rate) == 12);
static_assert(offsetof(ReaderStreamInfo, scale) == 16);
static_assert(offsetof(ReaderStreamInfo, word0) == 20);
static_assert(offsetof(ReaderStreamInfo, word1) == 24);
static_assert(offsetof(ReaderStreamInfo, word2) == 28);

static_assert(sizeof(ReaderVideoRead) == 24);
static_assert(offsetof(ReaderVideoRead, size) == 0);
static_assert(offsetof(ReaderVideoRead, time) == 4);
static_assert(offsetof(ReaderVideoRead, reserved) == 8);
static_assert(offsetof(ReaderVideoRead, destination) == 12);
static_assert(offsetof(ReaderVideoRead, step) == 20);

static_assert(sizeof(ReaderAudioRead) == 32);
static_assert(offsetof(ReaderAudioRead, size) == 0);
static_assert(offsetof(ReaderAudioRead, firstFrame) == 4);
static_assert(offsetof(ReaderAudioRead, reserved0) == 8);
static_assert(offsetof(ReaderAudioRead, framesWanted) == 12);
static_assert(offsetof(ReaderAudioRead, framesDelivered) == 16);
static_assert(offsetof(ReaderAudioRead, reserved1) == 20);
static_assert(offsetof(ReaderAudioRead, destination) == 24);

static_assert(sizeof(ReaderDescriptor) == 528);
static_assert(offsetof(ReaderDescriptor, size) == 0);
static_assert(offsetof(ReaderDescriptor, words) == 4);
static_assert(offsetof(ReaderDescriptor, name) == 16);
static_assert(offsetof(ReaderDescriptor, filter) == 272);

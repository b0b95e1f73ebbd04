// The movie toolbox's binary interface: the types its calls take, the selectors its entries
// answer, one alias per call signature, and the import descriptor of its file calls.
//
// The toolbox is a shared library (libmovietoolbox.so) loaded at run time. Its three entries
// take a selector and answer the address of the call it names, or null for a selector they
// do not serve; a caller casts the address to the alias of that selector.
#pragma once

#include <cstdint>

extern "C" {

using OSErr = int16_t;
using QDErr = int16_t;
using ComponentResult = int32_t;
using OSType = uint32_t;
using Boolean = uint8_t;
using TimeValue = int32_t;
using TimeScale = int32_t;
using Fixed = int32_t; // 16.16
using Ptr = char*;
using SRefCon = intptr_t;

struct Rect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

// A file specification: the path as a length-prefixed text (at most 255 bytes).
struct FSSpec {
    int16_t vRefNum;
    int32_t parID;
    unsigned char name[256];
};

// Opaque objects of the toolbox.
struct MovieRecord;
using Movie = MovieRecord*;
struct GWorldRecord;
using GWorldPtr = GWorldRecord*;
using CGrafPtr = GWorldPtr;
struct GDeviceRecord;
using GDHandle = GDeviceRecord*;
struct ColorTableRecord;
using CTabHandle = ColorTableRecord*;
struct ComponentRecord;
using ComponentInstance = ComponentRecord*;
struct TrackRecord;
using Track = TrackRecord*;
struct AtomContainerRecord;
using QTAtomContainer = AtomContainerRecord*;
using QTAtom = int32_t;
using QTAtomType = OSType;
using QTAtomID = int32_t;
using GWorldFlags = uint32_t;

// The pixel map of an offscreen: rows of rowBytes bytes from baseAddr, top row first.
struct PixMap {
    Ptr baseAddr;
    int32_t rowBytes;
    Rect bounds;
    int16_t pixelSize;
};
using PixMapHandle = PixMap*;

// A relocatable block: *h is its data, GetHandleSize(h) its size in bytes.
using Handle = char**;

// A sound format as a sound resource describes it (28 bytes where addresses have 4 bytes; the
// buffer address is 8 bytes wide here).
struct __attribute__((packed)) SoundComponentData {
    int32_t flags;
    OSType format; // 'twos': signed big-endian; 'raw ': 8-bit offset binary
    int16_t numChannels;
    int16_t sampleSize;  // bits
    uint32_t sampleRate; // unsigned 16.16
    int32_t sampleCount;
    uint8_t* buffer; // the first sample, inside the resource
    int32_t reserved;
};

// Progress of a long operation: message (open, update, close), operation, percent done as
// 16.16 fixed point (0x10000 = all) and the caller's reference. A non-zero answer cancels.
using MovieProgressProc = OSErr(Movie movie, int16_t message, int16_t operation, Fixed percentDone,
                                SRefCon refCon);
using MovieProgressUPP = MovieProgressProc*;

} // extern "C"

// Four-character codes as big-endian 32-bit values.
constexpr OSType fourCC(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

// Result codes the toolbox answers.
constexpr OSErr noErr = 0;
constexpr OSErr ioErr = -36;
constexpr OSErr fnfErr = -43;
constexpr OSErr paramErr = -50;
constexpr OSErr memFullErr = -108;
constexpr OSErr userCanceledErr = -128;
constexpr OSErr invalidMovie = -2010;
constexpr OSErr noMovieFound = -2048;
constexpr OSErr kToolboxEntryMissingErr = -2092; // the module lacks an entry or a call
constexpr OSErr kToolboxNotLoadedErr = -2093;    // no module could be loaded
constexpr OSErr soundSupportNotAvailableErr = -2208;
constexpr ComponentResult badComponentInstance = int32_t(0x80008001u);
constexpr ComponentResult badComponentSelector = int32_t(0x80008002u);

// Progress messages.
constexpr int16_t movieProgressOpen = 0;
constexpr int16_t movieProgressUpdatePercent = 1;
constexpr int16_t movieProgressClose = 2;
constexpr int16_t progressOpExportMovie = 8;

// The container's root as a parent atom.
constexpr QTAtom kParentAtomIsContainer = 0;

// What GetMovieNextInterestingTime looks for: the next media sample; a sample that starts
// exactly at the time given also counts.
constexpr int16_t nextTimeMediaSample = 1 << 0;
constexpr int16_t nextTimeEdgeOK = 1 << 14;
constexpr Fixed fixed1 = 0x10000;

// Selectors of the dispatcher ("theQuickTimeDispatcher").
enum : uint32_t {
    kSelInitializeQTML = 0x1D0008,
    kSelTerminateQTML = 0x1D0009,
    kSelEnterMovies = 0x20001,
    kSelExitMovies = 0x20002,
    kSelFSMakeFSSpec = 0xF00E2,
    kSelOpenMovieFile = 0x20192,
    kSelNewMovieFromFile = 0x200F0,
    kSelCloseMovieFile = 0x200D5,
    kSelGetMovieBox = 0x200F9,
    kSelGetMovieTimeScale = 0x20029,
    kSelGetMovieDuration = 0x2002B,
    kSelSetMovieActive = 0x20009,
    kSelNewGWorld = 0x1C0001,
    kSelGetGWorldPixMap = 0x1C0018,
    kSelLockPixels = 0x1C0002,
    kSelGetGWorldDevice = 0x1C0013,
    kSelSetMovieGWorld = 0x20016,
    kSelSetMovieTimeValue = 0x2003D,
    kSelMoviesTask = 0x20005,
    kSelGetPixBaseAddr = 0x1C0010,
    kSelOpenDefaultComponent = 0x10021,
    kSelCloseComponent = 0x10008,
    kSelQTNewAtomContainer = 0x2020C,
    kSelQTDisposeAtomContainer = 0x2020D,
    kSelQTFindChildByIndex = 0x20210,
    kSelQTSetAtomData = 0x20211,
    kSelQTLockContainer = 0x20215,
    kSelQTGetAtomDataPtr = 0x20216,
    kSelQTUnlockContainer = 0x20217,
    kSelQTInsertChild = 0x20218,
    kSelDisposeGWorld = 0x1C0005,
    kSelDisposeMovie = 0x20023,
    kSelGetMovieNextInterestingTime = 0x2000E,
    kSelPutMovieIntoTypedHandle = 0x201CD,
    kSelNewHandle = 0x40001,
    kSelDisposeHandle = 0x40002,
    kSelGetHandleSize = 0x40003,
    kSelParseSndHeader = 0x50001,
};

// Selectors of the export calls ("_CallComponent", "_CallComponentFunctionWithStorage").
enum : uint32_t {
    kSelMovieExportToHandle = 0x80,
    kSelMovieExportToFile = 0x81,
    kSelMovieExportSetProgressProc = 0x84,
    kSelMovieExportDoUserDialog = 0x86,
    kSelMovieExportValidate = 0x8B,
    kSelMovieExportGetSettingsAsAtomContainer = 0x8C,
    kSelMovieExportSetSettingsFromAtomContainer = 0x8D,
};

// One alias per call signature.
using InitializeQTMLFn = OSErr(int32_t flags);
using TerminateQTMLFn = void();
using EnterMoviesFn = OSErr();
using ExitMoviesFn = void();
using FSMakeFSSpecFn = OSErr(int16_t vRefNum, int32_t dirID, const unsigned char* fileName,
                             FSSpec* spec);
using OpenMovieFileFn = OSErr(const FSSpec* spec, int16_t* resRefNum, int8_t permission);
using NewMovieFromFileFn = OSErr(Movie* movie, int16_t resRefNum, int16_t* resId,
                                 unsigned char* resName, int16_t flags, Boolean* changed);
using CloseMovieFileFn = OSErr(int16_t resRefNum);
using GetMovieBoxFn = void(Movie movie, Rect* box);
using GetMovieTimeScaleFn = TimeScale(Movie movie);
using GetMovieDurationFn = TimeValue(Movie movie);
using SetMovieActiveFn = void(Movie movie, Boolean active);
using NewGWorldFn = QDErr(GWorldPtr* world, int16_t depth, const Rect* bounds, CTabHandle cTable,
                          GDHandle device, GWorldFlags flags);
using GetGWorldPixMapFn = PixMapHandle(GWorldPtr world);
using LockPixelsFn = Boolean(PixMapHandle pixMap);
using GetGWorldDeviceFn = GDHandle(GWorldPtr world);
using SetMovieGWorldFn = void(Movie movie, CGrafPtr port, GDHandle device);
using SetMovieTimeValueFn = void(Movie movie, TimeValue time);
using MoviesTaskFn = void(Movie movie, int32_t maxMilliSecToUse);
using GetPixBaseAddrFn = Ptr(PixMapHandle pixMap);
using OpenDefaultComponentFn = ComponentInstance(OSType type, OSType subType);
using CloseComponentFn = OSErr(ComponentInstance instance);
using QTNewAtomContainerFn = OSErr(QTAtomContainer* container);
using QTDisposeAtomContainerFn = OSErr(QTAtomContainer container);
using QTFindChildByIndexFn = QTAtom(QTAtomContainer container, QTAtom parent, QTAtomType type,
                                    int16_t index, QTAtomID* id);
using QTSetAtomDataFn = OSErr(QTAtomContainer container, QTAtom atom, int32_t size,
                              const void* data);
using QTLockContainerFn = OSErr(QTAtomContainer container);
using QTGetAtomDataPtrFn = OSErr(QTAtomContainer container, QTAtom atom, int32_t* size, Ptr* data);
using QTUnlockContainerFn = OSErr(QTAtomContainer container);
using QTInsertChildFn = OSErr(QTAtomContainer container, QTAtom parent, QTAtomType type,
                              QTAtomID id, int16_t index, int32_t size, const void* data,
                              QTAtom* newAtom);
using DisposeGWorldFn = void(GWorldPtr world);
using DisposeMovieFn = void(Movie movie);
// The time of the next sample of the given media types (0 types: every kind) after time, or at
// it with nextTimeEdgeOK, searching forward for a positive rate and backward for a negative
// one; *interestingTime -1 when there is none. The toolbox knows the samples of video media.
using GetMovieNextInterestingTimeFn = void(Movie movie, int16_t interestingTimeFlags,
                                           int16_t numMediaTypes, const OSType* whichMediaTypes,
                                           TimeValue time, Fixed rate, TimeValue* interestingTime,
                                           TimeValue* interestingDuration);
// [start, start + duration) of the movie as handleType into publicMovie. The toolbox makes
// 'snd ': a sound resource of the movie's sound in its own rate and channels (at most two),
// 16-bit; soundSupportNotAvailableErr without sound.
using PutMovieIntoTypedHandleFn = OSErr(Movie movie, Track targetTrack, OSType handleType,
                                        Handle publicMovie, TimeValue start, TimeValue duration,
                                        int32_t flags, ComponentInstance userComp);
using NewHandleFn = Handle(int32_t size);
using DisposeHandleFn = void(Handle h);
// 0 for null or a block the toolbox did not make.
using GetHandleSizeFn = int32_t(Handle h);
// The format of a sound resource, the count of its sample frames and the offset of its first
// sample from the start of the block.
using ParseSndHeaderFn = OSErr(Handle sndHandle, SoundComponentData* sndInfo, uint32_t* numFrames,
                               uint32_t* dataOffset);
// The export into a block instead of a file: the block holds what the file would.
using MovieExportToHandleFn = ComponentResult(ComponentInstance exporter, Handle dataH, Movie movie,
                                              Track onlyThisTrack, TimeValue start,
                                              TimeValue duration);
using MovieExportToFileFn = ComponentResult(ComponentInstance exporter, const FSSpec* spec,
                                            Movie movie, Track onlyThisTrack, TimeValue start,
                                            TimeValue duration);
using MovieExportSetProgressProcFn = ComponentResult(ComponentInstance exporter,
                                                     MovieProgressUPP proc, SRefCon refCon);
// Without a display the settings stand as they are and nothing is cancelled; an interval that
// is not within the movie gets paramErr.
using MovieExportDoUserDialogFn = ComponentResult(ComponentInstance exporter, Movie movie,
                                                  Track onlyThisTrack, TimeValue start,
                                                  TimeValue duration, Boolean* canceled);
using MovieExportValidateFn = ComponentResult(ComponentInstance exporter, Movie movie,
                                              Track onlyThisTrack, Boolean* valid);
using MovieExportGetSettingsAsAtomContainerFn = ComponentResult(ComponentInstance exporter,
                                                                QTAtomContainer* settings);
using MovieExportSetSettingsFromAtomContainerFn = ComponentResult(ComponentInstance exporter,
                                                                  QTAtomContainer settings);

// The three entries, bound by name with dlsym.
using ToolboxEntryFn = void*(uint32_t selector);
inline constexpr const char kDispatcherEntry[] = "theQuickTimeDispatcher";
inline constexpr const char kCallComponentEntry[] = "_CallComponent";
inline constexpr const char kCallComponentWithStorageEntry[] = "_CallComponentFunctionWithStorage";

// The import descriptor of the toolbox's file calls, exported as kImportDescriptorSymbol.
// Every file call of the toolbox goes through a slot of the address table, loaded with
// acquire ordering at each call, so that a patcher may swap a slot (under mprotect, with a
// release store) while the toolbox runs. The address table sits alone on one page, which is
// read-only once filled; names[i] names slot i; both lists end with a null entry.
constexpr uint32_t kImportDescriptorMagic = 0x504D4951; // "QIMP" little-endian
constexpr int kImportSlotCount = 6;
enum ImportSlot : int {
    kImportCreateFileA = 0,
    kImportWriteFile = 1,
    kImportReadFile = 2,
    kImportSetFilePointer = 3,
    kImportSetEndOfFile = 4,
    kImportCloseHandle = 5,
};
struct ToolboxImportDescriptor {
    uint32_t magic;
    uint32_t size;            // sizeof(ToolboxImportDescriptor)
    const char* dllName;      // "KERNEL32.DLL"
    const char* const* names; // kImportSlotCount names, then null
    void** addressTable;      // kImportSlotCount slots, then null
};
inline constexpr const char kImportDescriptorSymbol[] = "movieToolboxImports";

// Test seams of the toolbox, exported by these names.
// Calls made through each selector since load or the last reset.
using ToolboxCallCountFn = uint64_t(uint32_t selector);
using ToolboxResetCallCountsFn = void();
inline constexpr const char kCallCountSymbol[] = "movieToolboxCallCount";
inline constexpr const char kResetCallCountsSymbol[] = "movieToolboxResetCallCounts";

// The synthetic backend's sound: sample of source frame f in channel c (0 left, 1 right).
// A hash, so that a shifted, swapped or repeated frame shows.
constexpr int16_t syntheticSample(uint32_t frame, int channel) {
    uint32_t x = frame * 2654435761u + uint32_t(channel) * 0x9E3779B9u;
    x ^= x >> 15;
    return int16_t(uint16_t(x >> 8));
}

// The synthetic backend's picture: pixel (x, y) of video frame n, as R, G, B.
struct SyntheticRgb {
    uint8_t r, g, b;
};
constexpr SyntheticRgb syntheticPixel(uint32_t n, int x, int y) {
    return {uint8_t(n), uint8_t(x * 3 + n), uint8_t(y * 5)};
}

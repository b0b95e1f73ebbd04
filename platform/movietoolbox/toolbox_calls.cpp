// The toolbox's calls: movie files and movies, offscreens, atom containers and the WAVE
// exporter component; and the three entries that answer a call's address by selector.
#include "platform/movietoolbox/toolbox_internal.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

// The objects behind the remaining opaque handles.
struct AtomContainerRecord {
    // Atoms name each other by their index in the container's vector, and none is ever removed, so
    // a QTAtom stays good for the container's whole life.
    struct Atom {
        QTAtomType type = 0;
        QTAtomID id = 0;
        std::vector<char> data;
        std::vector<QTAtom> children;
    };
    // Atom 0 is the container's root.
    std::vector<Atom> atoms = std::vector<Atom>(1);
    // Locks not yet undone; unlockContainer refuses to go below zero.
    int locks = 0;

    // Accepts the root too, so calls that need a real atom must rule out kParentAtomIsContainer
    // themselves.
    bool valid(QTAtom a) const { return a >= 0 && size_t(a) < atoms.size(); }
};

// A block the toolbox made: a Handle points at data, its first member.
struct HandleBlock {
    // Must stay the first member: newHandle gives out its address as the Handle, and blockOf casts
    // that address back to the block.
    char* data = nullptr;
    // Owns the storage; replace it through fill so that data follows.
    std::vector<char> bytes;
};

// State of one open exporter: setSettings changes the format and setProgressProc the callback, and
// both export calls read them when they start.
struct ComponentRecord {
    platform::mtb::WaveFormat format;
    MovieProgressUPP progress = nullptr;
    SRefCon refCon = 0;
};

namespace platform::mtb {
namespace {

// Must be no shorter than the descriptor's first line (24 characters), or no descriptor would be
// recognised.
constexpr size_t kHeadBytes = 64;
// A synthetic descriptor is a few lines; anything longer is not one.
constexpr int64_t kMaxDescriptorBytes = 64 * 1024;
// Sound compression types the exporter takes as uncompressed PCM.
constexpr std::array<OSType, 5> kPcmTypes = {fourCC("NONE"), fourCC("raw "), fourCC("twos"),
                                             fourCC("sowt"), fourCC("lpcm")};

// Guards callCounts, which both selector tables share; a selector used in both would be counted as
// one.
std::mutex callCountMutex;
std::map<uint32_t, uint64_t> callCounts;

// The path stays beside the handle because openFfmpegMovie takes both.
struct OpenFileRecord {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::string path;
};
// Guards openFiles and nextFileRef.
std::mutex filesMutex;
std::map<int16_t, OpenFileRecord> openFiles;
int16_t nextFileRef = 1;

// Guards liveHandles, the blocks made by newHandle and not yet disposed of.
std::mutex handlesMutex;
std::set<const HandleBlock*> liveHandles;

// The block behind h, or null for null or a block the toolbox did not make.
HandleBlock* blockOf(Handle h) {
    // The cast alone reads nothing; the block is used only after its address is found among the
    // live ones, so a foreign pointer is never followed.
    auto* b = reinterpret_cast<HandleBlock*>(h);
    std::lock_guard lock(handlesMutex);
    return b && liveHandles.count(b) ? b : nullptr;
}

// Moving new bytes in replaces the storage, so data is pointed at it again. The Handle itself
// stays the same, but an address read earlier from *h is stale after this.
void fill(HandleBlock& b, std::vector<char>&& bytes) {
    b.bytes = std::move(bytes);
    b.data = b.bytes.data();
}

// The name is a length byte followed by that many characters, without a final zero: 3 'a' '.' 'b'
// gives "a.b". It is the whole path; vRefNum and parID play no part.
std::string specPath(const FSSpec* spec) {
    return std::string(reinterpret_cast<const char*>(spec->name + 1), spec->name[0]);
}

// The whole file when it is a synthetic descriptor, else empty.
std::string syntheticText(HANDLE file) {
    char head[kHeadBytes] = {};
    const int64_t size = fileSeek(file, 0, FILE_END);
    // An empty file cannot be a descriptor, and the upper limit keeps a real movie from being read
    // into memory whole.
    if (size <= 0 || size > kMaxDescriptorBytes)
        return {};
    // A file shorter than the head is read only to its own length: 40 bytes for a 40-byte
    // descriptor.
    const auto headBytes = DWORD(std::min<int64_t>(size, kHeadBytes));
    if (!fileReadAt(file, 0, head, headBytes) ||
        !isSyntheticDescriptor(std::string(head, headBytes)))
        return {};
    std::string text(size_t(size), '\0');
    if (!fileReadAt(file, 0, text.data(), DWORD(size)))
        return {};
    return text;
}

// A null movie answers noErr, so callers check their arguments first and ask for a scripted
// failure afterwards.
OSErr failureOf(Movie m, uint32_t selector) {
    return m && m->source ? m->source->failureOf(selector) : noErr;
}

// Each byte passes through uint8_t because char may be signed: 0xAC would otherwise spread its
// sign bit over the bytes above it.
int32_t be32(const char* p) {
    return int32_t((uint32_t(uint8_t(p[0])) << 24) | (uint32_t(uint8_t(p[1])) << 16) |
                   (uint32_t(uint8_t(p[2])) << 8) | uint8_t(p[3]));
}
void putBe32(char* p, uint32_t v) {
    p[0] = char(v >> 24);
    p[1] = char(v >> 16);
    p[2] = char(v >> 8);
    p[3] = char(v);
}
// Gives 0 to 65535, never a negative number: bytes 00 10 give 16.
int be16(const char* p) {
    return (uint8_t(p[0]) << 8) | uint8_t(p[1]);
}

// ---- calls ----

InitializeQTMLFn initializeQTML;
OSErr initializeQTML(int32_t) {
    av_log_set_level(AV_LOG_ERROR); // the host's log is no place for demuxer chatter
    return noErr;
}

// Each call is declared through its function type before it is defined. A definition whose
// signature drifts from that type then fails to compile, here or in the selector table, instead of
// being called with the wrong arguments.
TerminateQTMLFn terminateQTML;
// Start and stop calls hold no state: movies, files and handles left open stay usable after this.
void terminateQTML() {}

EnterMoviesFn enterMovies;
OSErr enterMovies() {
    return noErr;
}

ExitMoviesFn exitMovies;
void exitMovies() {}

FSMakeFSSpecFn makeFSSpec;
OSErr makeFSSpec(int16_t vRefNum, int32_t dirID, const unsigned char* fileName, FSSpec* spec) {
    if (!fileName || !spec)
        return paramErr;
    spec->vRefNum = vRefNum;
    spec->parID = dirID;
    // Copies the length byte and the characters it counts.
    std::memcpy(spec->name, fileName, size_t(fileName[0]) + 1);
    // Like the system's call: the file record is made also for a file yet to be created.
    const HANDLE h =
        fileCreate(specPath(spec), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    // Every failed open is answered as fnfErr, whatever its cause. The spec is already filled by
    // then, so an export can use it as its target.
    if (h == INVALID_HANDLE_VALUE)
        return fnfErr;
    fileClose(h);
    return noErr;
}

OpenMovieFileFn openMovieFile;
OSErr openMovieFile(const FSSpec* spec, int16_t* resRefNum, int8_t) {
    if (!spec || !resRefNum)
        return paramErr;
    OpenFileRecord rec;
    rec.path = specPath(spec);
    rec.handle = fileCreate(rec.path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (rec.handle == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND
                   ? fnfErr
                   : ioErr;
    // A scripted failure is answered before a reference number is given out, so only the handle
    // needs closing. A descriptor that does not parse gives no failure here; newMovieFromFile
    // reports it as noMovieFound.
    if (const std::string text = syntheticText(rec.handle); !text.empty()) {
        if (const OSErr e = syntheticFailureOf(text, kSelOpenMovieFile)) {
            fileClose(rec.handle);
            return e;
        }
    }
    std::lock_guard lock(filesMutex);
    // Skips numbers still in use and keeps them positive: after 32767 the increment wraps to a
    // negative value, which restarts the search at 1.
    while (openFiles.count(nextFileRef) || nextFileRef <= 0)
        nextFileRef = int16_t(nextFileRef <= 0 ? 1 : nextFileRef + 1);
    *resRefNum = nextFileRef++;
    // From here the table owns the handle, until closeMovieFile takes it out.
    openFiles[*resRefNum] = rec;
    return noErr;
}

NewMovieFromFileFn newMovieFromFile;
OSErr newMovieFromFile(Movie* movie, int16_t resRefNum, int16_t*, unsigned char*, int16_t,
                       Boolean*) {
    if (!movie)
        return paramErr;
    *movie = nullptr;
    // The record is copied under the lock and used after it, so a slow open does not hold up other
    // file calls.
    OpenFileRecord rec;
    {
        std::lock_guard lock(filesMutex);
        auto it = openFiles.find(resRefNum);
        if (it == openFiles.end())
            return paramErr;
        rec = it->second;
    }
    OSErr err = noErr;
    std::unique_ptr<MovieSource> source;
    // The descriptor is read from the file again, since openMovieFile keeps only path and handle.
    if (const std::string text = syntheticText(rec.handle); !text.empty()) {
        if (const OSErr e = syntheticFailureOf(text, kSelNewMovieFromFile))
            return e;
        source = openSyntheticMovie(text, &err);
    } else {
        source = openFfmpegMovie(rec.path, rec.handle, &err);
    }
    if (!source)
        return err;
    // Made only once a source exists, so an error leaves *movie null and nothing to free. The
    // caller ends it with disposeMovie.
    auto* m = new MovieRecord;
    m->source = std::move(source);
    *movie = m;
    return noErr;
}

CloseMovieFileFn closeMovieFile;
// The entry goes before the file is closed, so the number is free again even when the close
// answers ioErr.
OSErr closeMovieFile(int16_t resRefNum) {
    HANDLE h;
    {
        std::lock_guard lock(filesMutex);
        auto it = openFiles.find(resRefNum);
        if (it == openFiles.end())
            return paramErr;
        h = it->second.handle;
        openFiles.erase(it);
    }
    return fileClose(h) ? noErr : ioErr;
}

GetMovieBoxFn getMovieBox;
// Rect runs top, left, bottom, right, so height comes before width: a 64 by 48 movie gives 0, 0,
// 48, 64. Without a movie the box is empty.
void getMovieBox(Movie m, Rect* box) {
    if (!box)
        return;
    *box = Rect{0, 0, 0, 0};
    if (m && m->source)
        *box = Rect{0, 0, int16_t(m->source->height), int16_t(m->source->width)};
}

GetMovieTimeScaleFn getMovieTimeScale;
// 0 does not prove a missing movie, as a descriptor may set a scale of 0.
TimeScale getMovieTimeScale(Movie m) {
    return m && m->source ? m->source->timeScale : 0;
}

GetMovieDurationFn getMovieDuration;
TimeValue getMovieDuration(Movie m) {
    return m && m->source ? m->source->duration : 0;
}

SetMovieActiveFn setMovieActive;
// Only noted on the movie; moviesTask draws without looking at it.
void setMovieActive(Movie m, Boolean active) {
    if (m)
        m->active = active != 0;
}

NewGWorldFn newGWorld;
// Only 32-bit worlds with a positive width and height are made; depth, colour table and device
// cannot ask for another layout.
QDErr newGWorld(GWorldPtr* world, int16_t depth, const Rect* bounds, CTabHandle, GDHandle,
                GWorldFlags) {
    if (!world || !bounds)
        return paramErr;
    *world = nullptr;
    // Worked out in int, as the difference of two 16-bit edges can reach 65535.
    const int w = bounds->right - bounds->left;
    const int h = bounds->bottom - bounds->top;
    if (depth != 32 || w <= 0 || h <= 0)
        return paramErr;
    auto* g = new GWorldRecord;
    g->pixels.assign(size_t(w) * size_t(h) * 4, 0);
    // Points into pixels, so that vector must not be resized while the world lives.
    g->pixMap.baseAddr = reinterpret_cast<Ptr>(g->pixels.data());
    // Rows follow each other without padding. SyntheticMovie::draw steps by w * 4 as well, so the
    // two must change together.
    g->pixMap.rowBytes = w * 4;
    g->pixMap.bounds = *bounds;
    g->pixMap.pixelSize = 32;
    *world = g;
    return noErr;
}

GetGWorldPixMapFn getGWorldPixMap;
// The result points into the world and ends with disposeGWorld.
PixMapHandle getGWorldPixMap(GWorldPtr g) {
    return g ? &g->pixMap : nullptr;
}

LockPixelsFn lockPixels;
// The pixels never move, so there is nothing to hold down; the answer only tells whether there is
// a pixel map.
Boolean lockPixels(PixMapHandle pm) {
    return pm != nullptr;
}

// One device serves every world. Callers get its address but do not own it.
GDeviceRecord theDevice;
GetGWorldDeviceFn getGWorldDevice;
GDHandle getGWorldDevice(GWorldPtr g) {
    return g ? &theDevice : nullptr;
}

SetMovieGWorldFn setMovieGWorld;
// The movie only refers to the world. Give it another one, or null, before disposeGWorld if
// moviesTask may still run.
void setMovieGWorld(Movie m, CGrafPtr port, GDHandle) {
    if (m)
        m->world = port;
}

SetMovieTimeValueFn setMovieTimeValue;
void setMovieTimeValue(Movie m, TimeValue t) {
    // The end itself is allowed, and a synthetic movie shows its last frame there: with duration
    // 600 and frame 24, time 600 draws frame 599 / 24 = 24. The inner max keeps the upper bound
    // from falling below 0, which std::clamp does not permit.
    if (m && m->source)
        m->time = std::clamp<TimeValue>(t, 0, std::max<TimeValue>(m->source->duration, 0));
}

MoviesTaskFn moviesTask;
// Draws the picture at the movie's current time and does not advance it. So the order is
// setMovieGWorld, setMovieTimeValue, moviesTask, then reading the pixels through getPixBaseAddr.
void moviesTask(Movie m, int32_t) {
    if (!m || !m->source || !m->world)
        return;
    GWorldRecord& g = *m->world;
    // The size comes from the world, not from the movie's box, so that the drawing fills exactly
    // the buffer allocated for it.
    const int w = g.pixMap.bounds.right - g.pixMap.bounds.left;
    const int h = g.pixMap.bounds.bottom - g.pixMap.bounds.top;
    m->source->draw(m->time, g.pixels.data(), w, h);
}

GetPixBaseAddrFn getPixBaseAddr;
Ptr getPixBaseAddr(PixMapHandle pm) {
    return pm ? pm->baseAddr : nullptr;
}

OpenDefaultComponentFn openDefaultComponent;
// The WAVE exporter is the one component there is; other types answer null. Each call makes its
// own record, so settings are not shared between instances.
ComponentInstance openDefaultComponent(OSType type, OSType subType) {
    if (type != fourCC("spit") || subType != fourCC("WAVE"))
        return nullptr;
    return new ComponentRecord;
}

CloseComponentFn closeComponent;
OSErr closeComponent(ComponentInstance c) {
    // The code is cut to 16 bits here because this call answers OSErr; the export calls return it
    // whole.
    if (!c)
        return OSErr(badComponentInstance);
    delete c;
    return noErr;
}

QTNewAtomContainerFn newAtomContainer;
OSErr newAtomContainer(QTAtomContainer* c) {
    if (!c)
        return paramErr;
    *c = new AtomContainerRecord;
    return noErr;
}

QTDisposeAtomContainerFn disposeAtomContainer;
// Frees all atoms with their data, so pointers from getAtomDataPtr end here.
OSErr disposeAtomContainer(QTAtomContainer c) {
    if (!c)
        return paramErr;
    delete c;
    return noErr;
}

QTFindChildByIndexFn findChildByIndex;
// index counts from 1 among children of the given type only: with children A, B, A, type A and
// index 2 find the third. 0 means not found, which is unambiguous because atom 0 is the root and
// never a child. id is written only on success.
QTAtom findChildByIndex(QTAtomContainer c, QTAtom parent, QTAtomType type, int16_t index,
                        QTAtomID* id) {
    if (!c || !c->valid(parent) || index < 1)
        return 0;
    int seen = 0;
    for (QTAtom child : c->atoms[size_t(parent)].children) {
        if (c->atoms[size_t(child)].type == type && ++seen == index) {
            if (id)
                *id = c->atoms[size_t(child)].id;
            return child;
        }
    }
    return 0;
}

QTSetAtomDataFn setAtomData;
OSErr setAtomData(QTAtomContainer c, QTAtom atom, int32_t size, const void* data) {
    // The root carries no data. A null pointer is accepted only with size 0, which empties the
    // atom.
    if (!c || !c->valid(atom) || atom == kParentAtomIsContainer || size < 0 || (size > 0 && !data))
        return paramErr;
    auto& d = c->atoms[size_t(atom)].data;
    d.assign(static_cast<const char*>(data), static_cast<const char*>(data) + size);
    return noErr;
}

QTLockContainerFn lockContainer;
// Atom data does not move on its own, so a lock is only counted.
OSErr lockContainer(QTAtomContainer c) {
    if (!c)
        return paramErr;
    ++c->locks;
    return noErr;
}

QTGetAtomDataPtrFn getAtomDataPtr;
// The pointer holds until setAtomData changes this atom or the container is disposed of. Inserting
// other atoms may move the Atom records but not their bytes. An empty atom gives size 0 and
// possibly a null pointer.
OSErr getAtomDataPtr(QTAtomContainer c, QTAtom atom, int32_t* size, Ptr* data) {
    if (!c || !c->valid(atom) || atom == kParentAtomIsContainer)
        return paramErr;
    auto& d = c->atoms[size_t(atom)].data;
    if (size)
        *size = int32_t(d.size());
    if (data)
        *data = d.data();
    return noErr;
}

QTUnlockContainerFn unlockContainer;
OSErr unlockContainer(QTAtomContainer c) {
    if (!c || c->locks == 0)
        return paramErr;
    --c->locks;
    return noErr;
}

QTInsertChildFn insertChild;
// The new atom is appended to the flat list and then linked into the parent's child order, so
// existing atom numbers do not change. Ids are stored as given, duplicates included.
OSErr insertChild(QTAtomContainer c, QTAtom parent, QTAtomType type, QTAtomID id, int16_t index,
                  int32_t size, const void* data, QTAtom* newAtom) {
    if (!c || !c->valid(parent) || index < 0 || size < 0 || (size > 0 && !data))
        return paramErr;
    AtomContainerRecord::Atom a;
    a.type = type;
    a.id = id;
    if (size > 0)
        a.data.assign(static_cast<const char*>(data), static_cast<const char*>(data) + size);
    const auto atom = QTAtom(c->atoms.size());
    c->atoms.push_back(std::move(a));
    // Taken only after push_back, which may move the atoms and would leave an earlier reference
    // dangling.
    auto& children = c->atoms[size_t(parent)].children;
    // index counts among the parent's children of the same type, from 1; 0 = after them all.
    auto pos = children.end();
    // With children A, B, A, inserting type A at index 2 goes just before the second A. An index
    // past the last one of that type falls back to the end.
    if (index > 0) {
        int seen = 0;
        for (auto it = children.begin(); it != children.end(); ++it)
            if (c->atoms[size_t(*it)].type == type && ++seen == index) {
                pos = it;
                break;
            }
    }
    children.insert(pos, atom);
    if (newAtom)
        *newAtom = atom;
    return noErr;
}

DisposeGWorldFn disposeGWorld;
// Does not tell a movie that still draws into this world.
void disposeGWorld(GWorldPtr g) {
    delete g;
}

DisposeMovieFn disposeMovie;
void disposeMovie(Movie m) {
    delete m;
}

GetMovieNextInterestingTimeFn nextInterestingTime;
void nextInterestingTime(Movie m, int16_t flags, int16_t numMediaTypes, const OSType* types,
                         TimeValue time, Fixed rate, TimeValue* interestingTime,
                         TimeValue* interestingDuration) {
    // Every kind of media, or video among those asked for: the samples known are video ones.
    bool video = numMediaTypes == 0;
    // A positive count with a null list names no type, so nothing is searched.
    for (int i = 0; types && i < numMediaTypes; ++i)
        video = video || types[i] == fourCC("vide");
    TimeValue start = -1, length = 0;
    // The branch is entered only when the search ran and found nothing; if an earlier condition
    // fails, start is still -1. Only the sign of rate matters. With 24-unit frames and duration
    // 600, time 30 gives 48 going forward and 24 going backward.
    if (m && m->source && (flags & nextTimeMediaSample) && video && rate != 0 &&
        !m->source->videoSample(time, rate > 0, (flags & nextTimeEdgeOK) != 0, &start, &length))
        start = -1;
    if (interestingTime)
        *interestingTime = start;
    if (interestingDuration)
        *interestingDuration = start < 0 ? 0 : length;
}

PutMovieIntoTypedHandleFn putMovieIntoTypedHandle;
OSErr putMovieIntoTypedHandle(Movie m, Track, OSType type, Handle h, TimeValue start,
                              TimeValue duration, int32_t, ComponentInstance) {
    HandleBlock* b = blockOf(h);
    if (!m || !m->source || !b || type != fourCC("snd "))
        return paramErr;
    if (const OSErr e = failureOf(m, kSelPutMovieIntoTypedHandle))
        return e;
    // Built apart from the block, so on an error the handle keeps its old bytes.
    std::vector<char> resource;
    if (const OSErr e = soundResourceOf(*m->source, start, duration, &resource))
        return e;
    fill(*b, std::move(resource));
    return noErr;
}

NewHandleFn newHandle;
// The bytes start as zeros. Size 0 still gives a real handle, though *h may then be null.
Handle newHandle(int32_t size) {
    if (size < 0)
        return nullptr;
    auto* b = new HandleBlock;
    fill(*b, std::vector<char>(size_t(size), 0));
    std::lock_guard lock(handlesMutex);
    liveHandles.insert(b);
    return &b->data;
}

DisposeHandleFn disposeHandle;
void disposeHandle(Handle h) {
    auto* b = reinterpret_cast<HandleBlock*>(h);
    {
        std::lock_guard lock(handlesMutex);
        // Looking up and removing happen in one step under the lock, so of two threads disposing
        // of the same handle only one goes on to delete. Null and unknown handles are ignored.
        if (!b || !liveHandles.erase(b))
            return;
    }
    delete b;
}

GetHandleSizeFn getHandleSize;
// 0 stands both for an empty block and for a handle that is not live.
int32_t getHandleSize(Handle h) {
    const HandleBlock* b = blockOf(h);
    return b ? int32_t(b->bytes.size()) : 0;
}

ParseSndHeaderFn parseSndHeader;
OSErr parseSndHeader(Handle h, SoundComponentData* info, uint32_t* numFrames,
                     uint32_t* dataOffset) {
    const HandleBlock* b = blockOf(h);
    if (!b || !info)
        return paramErr;
    return parseSoundResource(b->bytes, info, numFrames, dataOffset);
}

// ---- export calls ----

MovieExportToFileFn exportToFile;
// Checks run in a fixed order: component, arguments, scripted failure, then the export. A scripted
// failure therefore leaves the target file untouched.
ComponentResult exportToFile(ComponentInstance c, const FSSpec* spec, Movie m, Track,
                             TimeValue start, TimeValue duration) {
    if (!c)
        return badComponentInstance;
    if (!spec || !m || !m->source)
        return paramErr;
    if (const OSErr e = failureOf(m, kSelMovieExportToFile))
        return e;
    return exportWave(m, *m->source, specPath(spec), start, duration, c->format, c->progress,
                      c->refCon);
}

MovieExportToHandleFn exportToHandle;
ComponentResult exportToHandle(ComponentInstance c, Handle h, Movie m, Track, TimeValue start,
                               TimeValue duration) {
    if (!c)
        return badComponentInstance;
    HandleBlock* b = blockOf(h);
    if (!b || !m || !m->source)
        return paramErr;
    if (const OSErr e = failureOf(m, kSelMovieExportToHandle))
        return e;
    // The export fills this buffer first; the handle is changed only on success and otherwise
    // keeps its earlier contents.
    std::vector<char> bytes;
    const ComponentResult r = exportWaveToMemory(m, *m->source, &bytes, start, duration, c->format,
                                                 c->progress, c->refCon);
    if (r == noErr)
        fill(*b, std::move(bytes));
    return r;
}

MovieExportSetProgressProcFn setProgressProc;
// Takes effect with the next export, which reads both values from the record.
ComponentResult setProgressProc(ComponentInstance c, MovieProgressUPP proc, SRefCon refCon) {
    if (!c)
        return badComponentInstance;
    c->progress = proc;
    c->refCon = refCon;
    return noErr;
}

MovieExportDoUserDialogFn doUserDialog;
ComponentResult doUserDialog(ComponentInstance c, Movie m, Track, TimeValue start,
                             TimeValue duration, Boolean* canceled) {
    if (!c)
        return badComponentInstance;
    // The sum is taken in 64 bits, as two large 32-bit times could overflow. A range ending
    // exactly at the duration is accepted.
    if (!m || !m->source || start < 0 || duration < 0 ||
        int64_t(start) + duration > int64_t(m->source->duration))
        return paramErr;
    if (const OSErr e = failureOf(m, kSelMovieExportDoUserDialog))
        return e;
    // No dialog without a display: the settings stand as they are.
    if (canceled)
        *canceled = 0;
    return noErr;
}

MovieExportValidateFn exportValidate;
// A movie without sound or with a time scale of 0 is no error: the call answers noErr and sets
// *valid to 0.
ComponentResult exportValidate(ComponentInstance c, Movie m, Track, Boolean* valid) {
    if (!c)
        return badComponentInstance;
    if (!m || !m->source || !valid)
        return paramErr;
    if (const OSErr e = failureOf(m, kSelMovieExportValidate))
        return e;
    *valid = m->source->soundRate > 0 && m->source->timeScale > 0;
    return noErr;
}

MovieExportGetSettingsAsAtomContainerFn getSettings;
// Builds the same tree setSettings reads, 'soun' with its values below it, so the result can be
// handed back unchanged. The caller owns the container.
ComponentResult getSettings(ComponentInstance c, QTAtomContainer* out) {
    if (!c)
        return badComponentInstance;
    if (!out)
        return paramErr;
    QTAtomContainer s = nullptr;
    newAtomContainer(&s);
    QTAtom sound = 0;
    insertChild(s, kParentAtomIsContainer, fourCC("soun"), 1, 0, 0, nullptr, &sound);
    // One buffer serves all values, since insertChild copies the bytes.
    char v[4];
    putBe32(v, fourCC("NONE"));
    insertChild(s, sound, fourCC("ssct"), 1, 0, 4, v, nullptr);
    // Rate and channels follow the source until set, so they are absent until then.
    if (c->format.rate > 0) {
        // The rate is 16.16 fixed point: 44100 becomes 0xAC440000.
        putBe32(v, uint32_t(c->format.rate) << 16);
        insertChild(s, sound, fourCC("ssrt"), 1, 0, 4, v, nullptr);
    }
    // Bits and channels are two-byte big-endian numbers. The high byte must be cleared here, as it
    // still holds part of the value written before; it then stays 0 for the channels.
    v[0] = 0;
    v[1] = char(c->format.bits);
    insertChild(s, sound, fourCC("sssz"), 1, 0, 2, v, nullptr);
    if (c->format.channels > 0) {
        v[1] = char(c->format.channels);
        insertChild(s, sound, fourCC("sscc"), 1, 0, 2, v, nullptr);
    }
    *out = s;
    return noErr;
}

MovieExportSetSettingsFromAtomContainerFn setSettings;
ComponentResult setSettings(ComponentInstance c, QTAtomContainer s) {
    if (!c)
        return badComponentInstance;
    if (!s)
        return paramErr;
    // Only the sound atoms under 'soun' count; every value is checked before any is taken.
    const QTAtom sound = findChildByIndex(s, kParentAtomIsContainer, fourCC("soun"), 1, nullptr);
    // Without a sound atom the settings stay as they are, and that counts as success.
    if (!sound)
        return noErr;
    // Changes are gathered in this copy, so a bad value further down leaves the component's format
    // whole.
    WaveFormat f = c->format;
    // An atom of the wrong size is treated like a missing one: null comes back and the current
    // value stays. The array reference keeps the literal's length, which a plain pointer would
    // lose before fourCC sees it.
    auto child = [&](const char(&type)[5], size_t size) -> const char* {
        const QTAtom a = findChildByIndex(s, sound, fourCC(type), 1, nullptr);
        if (!a)
            return nullptr;
        const auto& d = s->atoms[size_t(a)].data;
        return d.size() == size ? d.data() : nullptr;
    };
    if (const char* p = child("ssct", 4)) {
        // The type is only checked, not stored, since each accepted one means PCM.
        if (std::find(kPcmTypes.begin(), kPcmTypes.end(), OSType(be32(p))) == kPcmTypes.end())
            return paramErr;
    }
    if (const char* p = child("ssrt", 4)) {
        // Keeps the whole part and drops the fraction: 0xAC440000 gives 44100. The shift is done
        // unsigned because be32 returns this value as a negative number.
        const int rate = int(uint32_t(be32(p)) >> 16);
        if (rate <= 0)
            return paramErr;
        f.rate = rate;
    }
    if (const char* p = child("sssz", 2)) {
        const int bits = be16(p);
        if (bits != 8 && bits != 16)
            return paramErr;
        f.bits = bits;
    }
    if (const char* p = child("sscc", 2)) {
        const int channels = be16(p);
        if (channels != 1 && channels != 2)
            return paramErr;
        f.channels = channels;
    }
    c->format = f;
    return noErr;
}

// ---- selector tables ----

template <uint32_t Sel, auto F> struct Counted;
// Takes the function's type apart to build a wrapper with the same signature, so a caller can use
// its address as if it were the call itself.
template <uint32_t Sel, class R, class... A, R (*F)(A...)> struct Counted<Sel, F> {
    static R call(A... a) {
        // Counted before the call runs, so failing calls count too. Calls made inside this code,
        // such as insertChild from getSettings, go past the wrapper and are not counted.
        countCall(Sel);
        return F(a...);
    }
};

// The address has lost its type; whoever looks it up must cast it back to the signature that
// belongs to the selector.
struct Entry {
    uint32_t selector;
    void* call;
};

// The selector is given once and serves both lookup and counting, so the two cannot differ.
template <uint32_t Sel, auto F> constexpr Entry entry() {
    return {Sel, reinterpret_cast<void*>(&Counted<Sel, F>::call)};
}

// A call can be reached by selector only if it is listed here or in exportCalls.
const Entry dispatcherCalls[] = {
    entry<kSelInitializeQTML, initializeQTML>(),
    entry<kSelTerminateQTML, terminateQTML>(),
    entry<kSelEnterMovies, enterMovies>(),
    entry<kSelExitMovies, exitMovies>(),
    entry<kSelFSMakeFSSpec, makeFSSpec>(),
    entry<kSelOpenMovieFile, openMovieFile>(),
    entry<kSelNewMovieFromFile, newMovieFromFile>(),
    entry<kSelCloseMovieFile, closeMovieFile>(),
    entry<kSelGetMovieBox, getMovieBox>(),
    entry<kSelGetMovieTimeScale, getMovieTimeScale>(),
    entry<kSelGetMovieDuration, getMovieDuration>(),
    entry<kSelSetMovieActive, setMovieActive>(),
    entry<kSelNewGWorld, newGWorld>(),
    entry<kSelGetGWorldPixMap, getGWorldPixMap>(),
    entry<kSelLockPixels, lockPixels>(),
    entry<kSelGetGWorldDevice, getGWorldDevice>(),
    entry<kSelSetMovieGWorld, setMovieGWorld>(),
    entry<kSelSetMovieTimeValue, setMovieTimeValue>(),
    entry<kSelMoviesTask, moviesTask>(),
    entry<kSelGetPixBaseAddr, getPixBaseAddr>(),
    entry<kSelOpenDefaultComponent, openDefaultComponent>(),
    entry<kSelCloseComponent, closeComponent>(),
    entry<kSelQTNewAtomContainer, newAtomContainer>(),
    entry<kSelQTDisposeAtomContainer, disposeAtomContainer>(),
    entry<kSelQTFindChildByIndex, findChildByIndex>(),
    entry<kSelQTSetAtomData, setAtomData>(),
    entry<kSelQTLockContainer, lockContainer>(),
    entry<kSelQTGetAtomDataPtr, getAtomDataPtr>(),
    entry<kSelQTUnlockContainer, unlockContainer>(),
    entry<kSelQTInsertChild, insertChild>(),
    entry<kSelDisposeGWorld, disposeGWorld>(),
    entry<kSelDisposeMovie, disposeMovie>(),
    entry<kSelGetMovieNextInterestingTime, nextInterestingTime>(),
    entry<kSelPutMovieIntoTypedHandle, putMovieIntoTypedHandle>(),
    entry<kSelNewHandle, newHandle>(),
    entry<kSelDisposeHandle, disposeHandle>(),
    entry<kSelGetHandleSize, getHandleSize>(),
    entry<kSelParseSndHeader, parseSndHeader>(),
};

// Answers both component entries at the end of the file; the dispatcher does not search it.
const Entry exportCalls[] = {
    entry<kSelMovieExportToHandle, exportToHandle>(),
    entry<kSelMovieExportToFile, exportToFile>(),
    entry<kSelMovieExportSetProgressProc, setProgressProc>(),
    entry<kSelMovieExportDoUserDialog, doUserDialog>(),
    entry<kSelMovieExportValidate, exportValidate>(),
    entry<kSelMovieExportGetSettingsAsAtomContainer, getSettings>(),
    entry<kSelMovieExportSetSettingsFromAtomContainer, setSettings>(),
};

// A linear search in which the first match wins. An unknown selector gives null, and looking up
// does not count as a call.
template <size_t N> void* lookup(const Entry (&table)[N], uint32_t selector) {
    for (const Entry& e : table)
        if (e.selector == selector)
            return e.call;
    return nullptr;
}

} // namespace

// starts must be in ascending order; end closes the last sample. With starts 0, 24, 48, end 60 and
// t 24, forward gives 24 with edgeOK and otherwise 48 with length 12; backward gives 24 or 0. When
// nothing is found, start and length are not written.
bool sampleIn(const std::vector<TimeValue>& starts, TimeValue end, TimeValue t, bool forward,
              bool edgeOK, TimeValue* start, TimeValue* length) {
    size_t i;
    if (forward) {
        // lower_bound finds the first start at or after t, upper_bound the first one strictly
        // after it.
        const auto it = edgeOK ? std::lower_bound(starts.begin(), starts.end(), t)
                               : std::upper_bound(starts.begin(), starts.end(), t);
        if (it == starts.end())
            return false;
        i = size_t(it - starts.begin());
    } else {
        // The bounds swap roles: each finds the first start that is too late, and the sample
        // wanted is the one before it. If that is already the first element, or the list is empty,
        // there is none.
        const auto it = edgeOK ? std::upper_bound(starts.begin(), starts.end(), t)
                               : std::lower_bound(starts.begin(), starts.end(), t);
        if (it == starts.begin())
            return false;
        i = size_t(it - starts.begin()) - 1;
    }
    *start = starts[i];
    *length = std::max<TimeValue>(0, (i + 1 < starts.size() ? starts[i + 1] : end) - starts[i]);
    return true;
}

void countCall(uint32_t selector) {
    std::lock_guard lock(callCountMutex);
    ++callCounts[selector];
}

} // namespace platform::mtb

// C linkage and default visibility keep these names plain and findable from outside, even in a
// build that hides its other symbols.
#define TOOLBOX_EXPORT extern "C" __attribute__((visibility("default")))

// Only answers the address; the caller makes the call itself. Unknown selectors, and those found
// only in exportCalls, give null.
TOOLBOX_EXPORT void* theQuickTimeDispatcher(uint32_t selector) {
    return platform::mtb::lookup(platform::mtb::dispatcherCalls, selector);
}

#ifndef MOVIETOOLBOX_WITHOUT_CALL_COMPONENT
// The export calls, by their component selector.
TOOLBOX_EXPORT void* callComponentEntry(uint32_t selector) __asm__("_CallComponent");
// The symbol name comes from the label on the declaration above, as the compiler does not accept
// such a label on a definition.
TOOLBOX_EXPORT void* callComponentEntry(uint32_t selector) {
    return platform::mtb::lookup(platform::mtb::exportCalls, selector);
}
#endif

TOOLBOX_EXPORT void*
callComponentWithStorageEntry(uint32_t selector) __asm__("_CallComponentFunctionWithStorage");
// Searches the same table under a second symbol name, and stays available when
// MOVIETOOLBOX_WITHOUT_CALL_COMPONENT leaves the other entry out.
TOOLBOX_EXPORT void* callComponentWithStorageEntry(uint32_t selector) {
    return platform::mtb::lookup(platform::mtb::exportCalls, selector);
}

TOOLBOX_EXPORT uint64_t movieToolboxCallCount(uint32_t selector) {
    std::lock_guard lock(platform::mtb::callCountMutex);
    // Uses find rather than [], so asking about a selector never called answers 0 without adding
    // it to the map.
    auto it = platform::mtb::callCounts.find(selector);
    return it == platform::mtb::callCounts.end() ? 0 : it->second;
}

// Clears the counts of both tables at once.
TOOLBOX_EXPORT void movieToolboxResetCallCounts() {
    std::lock_guard lock(platform::mtb::callCountMutex);
    platform::mtb::callCounts.clear();
}

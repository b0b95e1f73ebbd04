// Loads the movie toolbox on the first InitializeQTML, binds every call by selector, and
// unloads it at the last TerminateQTML.
#include "platform/movietoolbox/glue/qt_glue.h"

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <string>

namespace platform {
namespace {

// Picks which of the module's two resolving entry points is asked for a call's address. The
// MovieExport calls use Component and the rest use Dispatcher.
enum class From { Dispatcher, Component };

// One pointer per toolbox call that this glue exposes. Once the table is published no field is
// null, because bindAll fails on the first selector that does not resolve, so forwarders call
// through a field without testing it. A new call needs a field here, a line in bindAll and a
// forwarder below; a field left out of bindAll would stay null and crash when called.
struct Calls {
    InitializeQTMLFn* initializeQTML;
    TerminateQTMLFn* terminateQTML;
    EnterMoviesFn* enterMovies;
    ExitMoviesFn* exitMovies;
    FSMakeFSSpecFn* makeFSSpec;
    OpenMovieFileFn* openMovieFile;
    NewMovieFromFileFn* newMovieFromFile;
    CloseMovieFileFn* closeMovieFile;
    GetMovieBoxFn* getMovieBox;
    GetMovieTimeScaleFn* getMovieTimeScale;
    GetMovieDurationFn* getMovieDuration;
    SetMovieActiveFn* setMovieActive;
    NewGWorldFn* newGWorld;
    GetGWorldPixMapFn* getGWorldPixMap;
    LockPixelsFn* lockPixels;
    GetGWorldDeviceFn* getGWorldDevice;
    SetMovieGWorldFn* setMovieGWorld;
    SetMovieTimeValueFn* setMovieTimeValue;
    MoviesTaskFn* moviesTask;
    GetPixBaseAddrFn* getPixBaseAddr;
    OpenDefaultComponentFn* openDefaultComponent;
    CloseComponentFn* closeComponent;
    QTNewAtomContainerFn* newAtomContainer;
    QTDisposeAtomContainerFn* disposeAtomContainer;
    QTFindChildByIndexFn* findChildByIndex;
    QTSetAtomDataFn* setAtomData;
    QTLockContainerFn* lockContainer;
    QTGetAtomDataPtrFn* getAtomDataPtr;
    QTUnlockContainerFn* unlockContainer;
    QTInsertChildFn* insertChild;
    DisposeGWorldFn* disposeGWorld;
    DisposeMovieFn* disposeMovie;
    GetMovieNextInterestingTimeFn* nextInterestingTime;
    PutMovieIntoTypedHandleFn* putMovieIntoTypedHandle;
    NewHandleFn* newHandle;
    DisposeHandleFn* disposeHandle;
    GetHandleSizeFn* getHandleSize;
    ParseSndHeaderFn* parseSndHeader;
    MovieExportToHandleFn* exportToHandle;
    MovieExportToFileFn* exportToFile;
    MovieExportSetProgressProcFn* setProgressProc;
    MovieExportDoUserDialogFn* doUserDialog;
    MovieExportValidateFn* exportValidate;
    MovieExportGetSettingsAsAtomContainerFn* getSettings;
    MovieExportSetSettingsFromAtomContainerFn* setSettings;
};

std::mutex initTermMutex; // guards everything below but `active`
// Successful InitializeQTML calls not yet matched by TerminateQTML. Whenever the mutex is free, a
// count above zero means the module is open and the table is published.
int initCount = 0;
// Holds one dlopen reference, which unload gives back.
void* module = nullptr;
// Static storage, so the address published through `active` stays valid. The contents are written
// only while `active` is null.
Calls calls{};
// Published after every call is bound, withdrawn before the module goes.
std::atomic<const Calls*> active{nullptr};

// The acquire load pairs with the release store in InitializeQTML: a thread that sees the pointer
// also sees the filled table. Null means the toolbox is not loaded, and this check takes no lock.
const Calls* bound() {
    return active.load(std::memory_order_acquire);
}

// Builds the toolbox path in the directory of the binary that contains this code, found by asking
// dladdr about this function's own address. From "/opt/app/libglue.so" the last slash is at index
// 8, so the first 9 characters, "/opt/app/", are kept and the toolbox file name is appended. If
// dladdr fails or the path has no slash, the bare file name is returned and the lookup is left to
// dlopen.
std::string besideThisModule() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&besideThisModule), &info) || !info.dli_fname)
        return kToolboxFileName;
    std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(kToolboxFileName)
                                      : path.substr(0, slash + 1) + kToolboxFileName;
}

// Tries three sources in order: a copy already in the process, the path in the environment
// variable, then the directory of this module. Each one yields a handle that counts as a reference
// of its own, so unload can call dlclose without knowing which was used.
void* loadModule() {
    // RTLD_NOLOAD loads nothing; it succeeds only if the library is already resident, so a copy
    // the host has opened wins over the environment variable.
    if (void* m = dlopen(kToolboxFileName, RTLD_NOW | RTLD_NOLOAD))
        return m;
    // An empty variable counts as unset. A non-empty one is final: if that path fails to open,
    // null is returned and the neighbouring directory is not tried.
    if (const char* env = std::getenv(kToolboxPathVariable); env && *env)
        return dlopen(env, RTLD_NOW | RTLD_LOCAL);
    return dlopen(besideThisModule().c_str(), RTLD_NOW | RTLD_LOCAL);
}

// Asks the chosen entry point for the selector's address and stores it in the field, null
// included. The cast takes its type from the field, so the compiler cannot notice a selector
// paired with the wrong field; the pairs in bindAll have to be right by hand.
template <class Fn>
bool bind(Fn*& call, ToolboxEntryFn* dispatcher, ToolboxEntryFn* component, From from,
          uint32_t selector) {
    call = reinterpret_cast<Fn*>((from == From::Dispatcher ? dispatcher : component)(selector));
    return call != nullptr;
}

// Fills the shared table, so the caller must hold initTermMutex. The && chain stops at the first
// selector that resolves to null and leaves later fields unset; InitializeQTML then discards the
// partial table through unload. Both entry points have the same type, so swapping d and c would
// compile and ask the wrong one.
bool bindAll(ToolboxEntryFn* d, ToolboxEntryFn* c) {
    constexpr From D = From::Dispatcher;
    constexpr From C = From::Component;
    Calls& k = calls;
    return bind(k.initializeQTML, d, c, D, kSelInitializeQTML) &&
           bind(k.terminateQTML, d, c, D, kSelTerminateQTML) &&
           bind(k.enterMovies, d, c, D, kSelEnterMovies) &&
           bind(k.exitMovies, d, c, D, kSelExitMovies) &&
           bind(k.makeFSSpec, d, c, D, kSelFSMakeFSSpec) &&
           bind(k.openMovieFile, d, c, D, kSelOpenMovieFile) &&
           bind(k.newMovieFromFile, d, c, D, kSelNewMovieFromFile) &&
           bind(k.closeMovieFile, d, c, D, kSelCloseMovieFile) &&
           bind(k.getMovieBox, d, c, D, kSelGetMovieBox) &&
           bind(k.getMovieTimeScale, d, c, D, kSelGetMovieTimeScale) &&
           bind(k.getMovieDuration, d, c, D, kSelGetMovieDuration) &&
           bind(k.setMovieActive, d, c, D, kSelSetMovieActive) &&
           bind(k.newGWorld, d, c, D, kSelNewGWorld) &&
           bind(k.getGWorldPixMap, d, c, D, kSelGetGWorldPixMap) &&
           bind(k.lockPixels, d, c, D, kSelLockPixels) &&
           bind(k.getGWorldDevice, d, c, D, kSelGetGWorldDevice) &&
           bind(k.setMovieGWorld, d, c, D, kSelSetMovieGWorld) &&
           bind(k.setMovieTimeValue, d, c, D, kSelSetMovieTimeValue) &&
           bind(k.moviesTask, d, c, D, kSelMoviesTask) &&
           bind(k.getPixBaseAddr, d, c, D, kSelGetPixBaseAddr) &&
           bind(k.openDefaultComponent, d, c, D, kSelOpenDefaultComponent) &&
           bind(k.closeComponent, d, c, D, kSelCloseComponent) &&
           bind(k.newAtomContainer, d, c, D, kSelQTNewAtomContainer) &&
           bind(k.disposeAtomContainer, d, c, D, kSelQTDisposeAtomContainer) &&
           bind(k.findChildByIndex, d, c, D, kSelQTFindChildByIndex) &&
           bind(k.setAtomData, d, c, D, kSelQTSetAtomData) &&
           bind(k.lockContainer, d, c, D, kSelQTLockContainer) &&
           bind(k.getAtomDataPtr, d, c, D, kSelQTGetAtomDataPtr) &&
           bind(k.unlockContainer, d, c, D, kSelQTUnlockContainer) &&
           bind(k.insertChild, d, c, D, kSelQTInsertChild) &&
           bind(k.disposeGWorld, d, c, D, kSelDisposeGWorld) &&
           bind(k.disposeMovie, d, c, D, kSelDisposeMovie) &&
           bind(k.nextInterestingTime, d, c, D, kSelGetMovieNextInterestingTime) &&
           bind(k.putMovieIntoTypedHandle, d, c, D, kSelPutMovieIntoTypedHandle) &&
           bind(k.newHandle, d, c, D, kSelNewHandle) &&
           bind(k.disposeHandle, d, c, D, kSelDisposeHandle) &&
           bind(k.getHandleSize, d, c, D, kSelGetHandleSize) &&
           bind(k.parseSndHeader, d, c, D, kSelParseSndHeader) &&
           bind(k.exportToHandle, d, c, C, kSelMovieExportToHandle) &&
           bind(k.exportToFile, d, c, C, kSelMovieExportToFile) &&
           bind(k.setProgressProc, d, c, C, kSelMovieExportSetProgressProc) &&
           bind(k.doUserDialog, d, c, C, kSelMovieExportDoUserDialog) &&
           bind(k.exportValidate, d, c, C, kSelMovieExportValidate) &&
           bind(k.getSettings, d, c, C, kSelMovieExportGetSettingsAsAtomContainer) &&
           bind(k.setSettings, d, c, C, kSelMovieExportSetSettingsFromAtomContainer);
}

// Shared by the last TerminateQTML and by the failure paths of InitializeQTML, where `active` is
// still null and the first store changes nothing. The caller holds initTermMutex and `module` must
// be open.
void unload() {
    // Comes first so that new forwarder calls get their fallback before the table is cleared and
    // the code behind it is closed.
    active.store(nullptr, std::memory_order_release);
    calls = Calls{};
    // Drops only this glue's reference; the library stays mapped if something else in the process
    // still holds it.
    dlclose(module);
    module = nullptr;
}

} // namespace
} // namespace platform

using platform::bound;

// Only the call that takes the count from 0 to 1 loads and binds. Every failure leaves the count
// at 0 with nothing loaded, so a failed call needs no TerminateQTML and a later call may try
// again.
OSErr InitializeQTML(int32_t flags) {
    using namespace platform;
    std::lock_guard lock(initTermMutex);
    // Nested calls only add to the count. Their flags are ignored, since the toolbox was already
    // initialized with those of the first call.
    if (initCount > 0) {
        ++initCount;
        return noErr;
    }
    module = loadModule();
    if (!module)
        return kToolboxNotLoadedErr;
    auto* dispatcher = reinterpret_cast<ToolboxEntryFn*>(dlsym(module, kDispatcherEntry));
    auto* component = reinterpret_cast<ToolboxEntryFn*>(dlsym(module, kCallComponentEntry));
    // Required to be present but not used for binding: a module that lacks this entry is rejected
    // even if every selector would resolve.
    auto* withStorage =
        reinterpret_cast<ToolboxEntryFn*>(dlsym(module, kCallComponentWithStorageEntry));
    if (!dispatcher || !component || !withStorage || !bindAll(dispatcher, component)) {
        unload();
        return kToolboxEntryMissingErr;
    }
    // Called through the table directly because `active` is not yet set, so the forwarders keep
    // answering their fallbacks until the toolbox has accepted initialization. On an error the
    // toolbox's own code goes back to the caller and terminateQTML is not called.
    if (const OSErr err = calls.initializeQTML(flags)) {
        unload();
        return err;
    }
    active.store(&calls, std::memory_order_release);
    initCount = 1;
    return noErr;
}

// Only the call that balances the first InitializeQTML shuts the toolbox down.
void TerminateQTML() {
    using namespace platform;
    std::lock_guard lock(initTermMutex);
    // At zero the && order skips the decrement, so a surplus call is ignored and the count cannot
    // go negative. A count of 2 drops to 1 and returns; a count of 1 drops to 0 and goes on to
    // shut down.
    if (initCount == 0 || --initCount > 0)
        return;
    // Has to precede unload, which clears this pointer and closes the module it points into.
    calls.terminateQTML();
    unload();
}

// Forwards to the bound call, or answers `fallback` while the toolbox is not loaded.
#define FORWARD(member, fallback, ...)                                                             \
    if (const auto* c = bound())                                                                   \
        return c->member(__VA_ARGS__);                                                             \
    return fallback

OSErr EnterMovies() {
    FORWARD(enterMovies, kToolboxNotLoadedErr);
}
void ExitMovies() {
    // `void()` is an expression of type void, which lets the macro's `return fallback` compile in
    // a function that returns nothing.
    FORWARD(exitMovies, void());
}
OSErr FSMakeFSSpec(int16_t vRefNum, int32_t dirID, const unsigned char* fileName, FSSpec* spec) {
    FORWARD(makeFSSpec, kToolboxNotLoadedErr, vRefNum, dirID, fileName, spec);
}
OSErr OpenMovieFile(const FSSpec* spec, int16_t* resRefNum, int8_t permission) {
    FORWARD(openMovieFile, kToolboxNotLoadedErr, spec, resRefNum, permission);
}
// When the toolbox is not loaded, only the error is returned and `movie`, `resId` and `changed`
// are left as they were. The same holds for the out parameters of the other forwarders that use
// FORWARD, so check the result before reading them.
OSErr NewMovieFromFile(Movie* movie, int16_t resRefNum, int16_t* resId, unsigned char* resName,
                       int16_t flags, Boolean* changed) {
    FORWARD(newMovieFromFile, kToolboxNotLoadedErr, movie, resRefNum, resId, resName, flags,
            changed);
}
OSErr CloseMovieFile(int16_t resRefNum) {
    FORWARD(closeMovieFile, kToolboxNotLoadedErr, resRefNum);
}
void GetMovieBox(Movie movie, Rect* box) {
    FORWARD(getMovieBox, void(), movie, box);
}
// The fallback is 0, so check for it before dividing a time by the scale.
TimeScale GetMovieTimeScale(Movie movie) {
    FORWARD(getMovieTimeScale, 0, movie);
}
TimeValue GetMovieDuration(Movie movie) {
    FORWARD(getMovieDuration, 0, movie);
}
// The `active` parameter is the caller's flag and has nothing to do with the table pointer of the
// same name; the macro reaches that one through bound().
void SetMovieActive(Movie movie, Boolean active) {
    FORWARD(setMovieActive, void(), movie, active);
}
QDErr NewGWorld(GWorldPtr* world, int16_t depth, const Rect* bounds, CTabHandle cTable,
                GDHandle device, GWorldFlags flags) {
    FORWARD(newGWorld, kToolboxNotLoadedErr, world, depth, bounds, cTable, device, flags);
}
PixMapHandle GetGWorldPixMap(GWorldPtr world) {
    FORWARD(getGWorldPixMap, nullptr, world);
}
// The fallback 0 reads as false, so an unloaded toolbox looks the same as a failed lock.
Boolean LockPixels(PixMapHandle pixMap) {
    FORWARD(lockPixels, 0, pixMap);
}
GDHandle GetGWorldDevice(GWorldPtr world) {
    FORWARD(getGWorldDevice, nullptr, world);
}
void SetMovieGWorld(Movie movie, CGrafPtr port, GDHandle device) {
    FORWARD(setMovieGWorld, void(), movie, port, device);
}
void SetMovieTimeValue(Movie movie, TimeValue time) {
    FORWARD(setMovieTimeValue, void(), movie, time);
}
void MoviesTask(Movie movie, int32_t maxMilliSecToUse) {
    FORWARD(moviesTask, void(), movie, maxMilliSecToUse);
}
Ptr GetPixBaseAddr(PixMapHandle pixMap) {
    FORWARD(getPixBaseAddr, nullptr, pixMap);
}
ComponentInstance OpenDefaultComponent(OSType type, OSType subType) {
    FORWARD(openDefaultComponent, nullptr, type, subType);
}
OSErr CloseComponent(ComponentInstance instance) {
    FORWARD(closeComponent, kToolboxNotLoadedErr, instance);
}
OSErr QTNewAtomContainer(QTAtomContainer* container) {
    FORWARD(newAtomContainer, kToolboxNotLoadedErr, container);
}
OSErr QTDisposeAtomContainer(QTAtomContainer container) {
    FORWARD(disposeAtomContainer, kToolboxNotLoadedErr, container);
}
// The fallback atom is 0 and `id` is not written.
QTAtom QTFindChildByIndex(QTAtomContainer container, QTAtom parent, QTAtomType type, int16_t index,
                          QTAtomID* id) {
    FORWARD(findChildByIndex, 0, container, parent, type, index, id);
}
OSErr QTSetAtomData(QTAtomContainer container, QTAtom atom, int32_t size, const void* data) {
    FORWARD(setAtomData, kToolboxNotLoadedErr, container, atom, size, data);
}
OSErr QTLockContainer(QTAtomContainer container) {
    FORWARD(lockContainer, kToolboxNotLoadedErr, container);
}
OSErr QTGetAtomDataPtr(QTAtomContainer container, QTAtom atom, int32_t* size, Ptr* data) {
    FORWARD(getAtomDataPtr, kToolboxNotLoadedErr, container, atom, size, data);
}
OSErr QTUnlockContainer(QTAtomContainer container) {
    FORWARD(unlockContainer, kToolboxNotLoadedErr, container);
}
OSErr QTInsertChild(QTAtomContainer container, QTAtom parent, QTAtomType type, QTAtomID id,
                    int16_t index, int32_t size, const void* data, QTAtom* newAtom) {
    FORWARD(insertChild, kToolboxNotLoadedErr, container, parent, type, id, index, size, data,
            newAtom);
}
void DisposeGWorld(GWorldPtr world) {
    FORWARD(disposeGWorld, void(), world);
}
// Does nothing once the toolbox is unloaded, so movies have to be disposed of before the last
// TerminateQTML. The same goes for the other dispose and close calls.
void DisposeMovie(Movie movie) {
    FORWARD(disposeMovie, void(), movie);
}
// Written out instead of using FORWARD because the fallback has to store a value, not just return
// one.
void GetMovieNextInterestingTime(Movie movie, int16_t interestingTimeFlags, int16_t numMediaTypes,
                                 const OSType* whichMediaTypes, TimeValue time, Fixed rate,
                                 TimeValue* interestingTime, TimeValue* interestingDuration) {
    if (const auto* c = bound())
        return c->nextInterestingTime(movie, interestingTimeFlags, numMediaTypes, whichMediaTypes,
                                      time, rate, interestingTime, interestingDuration);
    // Sets -1 so that the caller does not read a stale time as a result. A null pointer is
    // accepted here, and `interestingDuration` is left untouched.
    if (interestingTime)
        *interestingTime = -1;
}
OSErr PutMovieIntoTypedHandle(Movie movie, Track targetTrack, OSType handleType, Handle publicMovie,
                              TimeValue start, TimeValue duration, int32_t flags,
                              ComponentInstance userComp) {
    FORWARD(putMovieIntoTypedHandle, kToolboxNotLoadedErr, movie, targetTrack, handleType,
            publicMovie, start, duration, flags, userComp);
}
Handle NewHandle(int32_t size) {
    FORWARD(newHandle, nullptr, size);
}
void DisposeHandle(Handle h) {
    FORWARD(disposeHandle, void(), h);
}
// The fallback 0 cannot be told apart from the size of an empty handle.
int32_t GetHandleSize(Handle h) {
    FORWARD(getHandleSize, 0, h);
}
OSErr ParseSndHeader(Handle sndHandle, SoundComponentData* sndInfo, uint32_t* numFrames,
                     uint32_t* dataOffset) {
    FORWARD(parseSndHeader, kToolboxNotLoadedErr, sndHandle, sndInfo, numFrames, dataOffset);
}
// The first of the calls bound through the component entry point. Forwarding works as for the
// others, with the exporter instance as the first argument.
ComponentResult MovieExportToHandle(ComponentInstance exporter, Handle dataH, Movie movie,
                                    Track onlyThisTrack, TimeValue start, TimeValue duration) {
    FORWARD(exportToHandle, kToolboxNotLoadedErr, exporter, dataH, movie, onlyThisTrack, start,
            duration);
}
ComponentResult MovieExportToFile(ComponentInstance exporter, const FSSpec* spec, Movie movie,
                                  Track onlyThisTrack, TimeValue start, TimeValue duration) {
    FORWARD(exportToFile, kToolboxNotLoadedErr, exporter, spec, movie, onlyThisTrack, start,
            duration);
}
ComponentResult MovieExportSetProgressProc(ComponentInstance exporter, MovieProgressUPP proc,
                                           SRefCon refCon) {
    FORWARD(setProgressProc, kToolboxNotLoadedErr, exporter, proc, refCon);
}
// `canceled` is set by the toolbox alone, so it means nothing when kToolboxNotLoadedErr comes
// back.
ComponentResult MovieExportDoUserDialog(ComponentInstance exporter, Movie movie,
                                        Track onlyThisTrack, TimeValue start, TimeValue duration,
                                        Boolean* canceled) {
    FORWARD(doUserDialog, kToolboxNotLoadedErr, exporter, movie, onlyThisTrack, start, duration,
            canceled);
}
ComponentResult MovieExportValidate(ComponentInstance exporter, Movie movie, Track onlyThisTrack,
                                    Boolean* valid) {
    FORWARD(exportValidate, kToolboxNotLoadedErr, exporter, movie, onlyThisTrack, valid);
}
ComponentResult MovieExportGetSettingsAsAtomContainer(ComponentInstance exporter,
                                                      QTAtomContainer* settings) {
    FORWARD(getSettings, kToolboxNotLoadedErr, exporter, settings);
}
ComponentResult MovieExportSetSettingsFromAtomContainer(ComponentInstance exporter,
                                                        QTAtomContainer settings) {
    FORWARD(setSettings, kToolboxNotLoadedErr, exporter, settings);
}

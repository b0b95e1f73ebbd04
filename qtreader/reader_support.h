// Small pieces the plug-in shares: a mutex and an event, the owner of an atom container with
// typed access to its atoms, the exporter settings record, the capture of toolbox results,
// the exporter's progress procedure and the debug message box.
#pragma once

#include "platform/movietoolbox/glue/qt_glue.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// The last toolbox result passed to qtCheck (16-bit results sign-extended). Process-wide;
// the last store wins.
extern std::atomic<int32_t> qtLastError;

// Stores result in qtLastError; true for noErr.
bool qtCheck(int32_t result);

// A lock that is never taken twice by one thread.
class ReaderMutex {
  public:
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }

  private:
    std::mutex mutex_;
};

class ReaderMutexLock {
  public:
    explicit ReaderMutexLock(ReaderMutex& m) : m_(m) { m_.lock(); }
    ~ReaderMutexLock() { m_.unlock(); }
    ReaderMutexLock(const ReaderMutexLock&) = delete;
    ReaderMutexLock& operator=(const ReaderMutexLock&) = delete;

  private:
    ReaderMutex& m_;
};

// A manual-reset event, not signalled at construction: once set, every wait returns until it
// is reset.
class ReaderEvent {
  public:
    void wait();
    void set();
    void reset();

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

// Owns one atom container and disposes it when it goes.
class QtAtomContainer {
  public:
    // An empty container of its own (none when the toolbox cannot make one).
    QtAtomContainer();
    // Takes ownership of a container a toolbox call handed out.
    explicit QtAtomContainer(QTAtomContainer adopted) : container_(adopted) {}
    ~QtAtomContainer();
    QtAtomContainer(const QtAtomContainer&) = delete;
    QtAtomContainer& operator=(const QtAtomContainer&) = delete;

    QTAtomContainer get() const { return container_; }

    // The data of the first `type` child of the first top-level `parentType` atom, copied to
    // dest only when its size is exactly size; dest is zero-filled first. True when the atom
    // exists and its data could be read.
    bool GetData(OSType parentType, OSType type, int32_t size, void* dest);
    // Sets that atom's data, inserting the atom (and its parent when missing) otherwise. True
    // when the toolbox reports success.
    bool SetData(OSType parentType, OSType type, int32_t size, const void* data);

  private:
    QTAtom find(OSType parentType, OSType type) const;
    QTAtomContainer container_ = nullptr;
};

// Settings for a movie exporter. Fields marked big-endian hold the bytes exactly as they go
// into an atom; 0 in a field from codecType to channels leaves the exporter's own setting.
struct __attribute__((packed)) ExportSettings {
    uint8_t askUser = 0;           // non-zero: show the exporter's dialog first
    int32_t start = 0;             // seconds
    int32_t length = 0;            // seconds; 0 = to the end, -1 = one time unit
    uint32_t codecType = 0;        // big-endian
    uint32_t codec = 0;            // big-endian
    uint16_t depth = 0;            // big-endian
    uint32_t spatialQuality = 0;   // big-endian
    uint32_t temporalQuality = 0;  // big-endian
    uint32_t frameRate = 0;        // big-endian 16.16
    uint32_t soundCompression = 0; // big-endian
    uint32_t sampleRate = 0;       // big-endian unsigned 16.16
    uint16_t sampleSize = 0;       // big-endian
    uint16_t channels = 0;         // big-endian
    int32_t timeScale = 1;         // the movie's, for converting seconds
    int32_t duration = 0;          // the movie's, in its units

    void SetAskUser(uint8_t ask) { askUser = ask; }
    void SetStart(int32_t seconds) { start = seconds; }
    void SetLength(int32_t seconds) { length = seconds; }
    void SetCodecType(OSType type);    // also clears the codec
    void SetQuality(uint32_t quality); // spatial and temporal alike
    void SetDepth(int16_t depth, int8_t grey);
    void SetFrameRate(float rate);
    void SetSoundCompression(OSType type);
    void SetSampleRate(float rate);
    void SetSampleSize(uint16_t bits);
    void SetChannels(uint16_t count);
    void SetTimeScale(int32_t scale) { timeScale = scale; }
    void SetDuration(int32_t units) { duration = units; }

    int32_t ExportStart() const;
    int32_t ExportDuration() const;

    // Writes the non-zero fields into the exporter's settings atoms.
    void ApplyTo(QtAtomContainer& settings) const;
};
static_assert(sizeof(ExportSettings) == 51);

// Receives the percentage of a running export.
using ReaderProgressFn = void(int32_t percent);
void ReaderSetProgressCallback(ReaderProgressFn* callback);

// The exporter's progress procedure: hands percentDone / 655 (0 to 100) to the callback when
// one is set; always answers 0.
MovieProgressProc ReaderExportProgress;

void ReaderSetMessages(uint8_t on);
// A message box with an information icon, only while messages are on.
void ReaderMessageBox(const char* caption, const char* text);

// A movie's sound as 44100 Hz 16-bit stereo PCM: the toolbox's WAVE exporter writes the
// sound of the movie into a fake file served by a SoundExportThread, which keeps the PCM in a
// growing buffer that the host's audio reads take from.
#pragma once

#include "platform/movietoolbox/glue/qt_glue.h"
#include "qtreader/fake_file_hooks.h"
#include "qtreader/reader_support.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <pthread.h>
#include <vector>

class ReaderMovie;

inline constexpr uint32_t kSoundRate = 44100;
inline constexpr uint32_t kSoundFrameBytes = 4; // two 16-bit samples
inline constexpr uint32_t kSoundBytesPerSecond = kSoundRate * kSoundFrameBytes;
// What the WAVE exporter writes before the PCM.
inline constexpr uint32_t kWaveHeaderBytes = 44;
inline constexpr size_t kSoundBufferStep = 1024; // growth granularity and first capacity
// How far the export runs ahead of the reads: it waits while this much sound is buffered, so
// a long movie never sits in memory whole.
inline constexpr uint32_t kSoundAheadSeconds = 4;
inline constexpr size_t kSoundAheadBytes = size_t(kSoundAheadSeconds) * kSoundBytesPerSecond;

// Test seams: how the sound buffer grows (std::realloc) and how the export thread starts
// (pthread_create).
using SoundReallocFn = void*(void* block, size_t bytes);
using SoundThreadCreateFn = int(pthread_t* thread, const pthread_attr_t* attr,
                                void* (*start)(void*), void* arg);
extern SoundReallocFn* soundBufferRealloc;
extern SoundThreadCreateFn* soundThreadCreate;

// The PCM of one export, kept by logical byte position in the WAVE file of the whole movie
// (frame f at f * 4 + 44). Writes arrive at positions of a file that starts at a whole second;
// what lies before the first frame wanted (the header), rewrites of bytes already received and
// writes that would leave a gap are dropped. Reads take from the front, only in order, and
// never move what stays buffered: the bytes live in a ring that grows only by what a write
// needs, rounded up to 1 KiB.
// Not locked: its owner guards it.
class SoundBuffer {
  public:
    // Empty, expecting firstFrame next. Failed() when the first block cannot be allocated.
    explicit SoundBuffer(uint32_t firstFrame);
    ~SoundBuffer();
    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    bool Failed() const { return data_ == nullptr; }
    uint32_t StartSecond() const { return startSecond_; }
    uint64_t ReadPosition() const { return readPos_; }
    uint64_t WritePosition() const { return writePos_; }
    size_t Capacity() const { return capacity_; }
    size_t Buffered() const { return size_t(writePos_ - readPos_); }

    // count bytes at file position. True when kept or dropped by the rules above; false when
    // the buffer cannot grow to hold them (nothing of this write is kept then).
    bool Write(uint32_t position, const void* data, uint32_t count);
    // The same, keeping no more than limit bytes buffered: *done tells how many of the count
    // bytes, from the front, were kept or dropped; the rest has to come again once reads have
    // made room. False, with *done 0, when the buffer cannot grow.
    bool WriteWithin(size_t limit, uint32_t position, const void* data, uint32_t count,
                     uint32_t* done);

    // Up to bytes bytes from logical position pos into dest, in *taken. False, with nothing
    // taken, when pos is not the read position.
    bool Take(uint64_t pos, void* dest, uint64_t bytes, uint64_t* taken);

    void Finish() { finished_ = true; }
    bool Finished() const { return finished_; }

  private:
    bool Grow(size_t capacity);

    uint32_t startSecond_;
    uint64_t readPos_;
    uint64_t writePos_;
    size_t capacity_ = 0;
    size_t head_ = 0; // offset of the read position in the ring data_
    uint8_t* data_ = nullptr;
    bool finished_ = false;
};

// A movie exporter component; copies share it and the last one closes it.
class MovieExporter {
  public:
    MovieExporter() = default;
    // Opens the default exporter of subtype, configures it from settings and validates it
    // for movie (asking the user only when settings say so).
    MovieExporter(Movie movie, OSType subtype, const ExportSettings& settings);

    bool IsValid() const { return valid_; }
    // True when the export can go ahead; with askUser, also when the user confirms it.
    bool Validate(bool askUser);
    // The same, the user's dialog being told the export's duration (movie units).
    bool Validate(bool askUser, TimeValue duration);
    // Exports [start, start + duration) in movie units to path. True on success.
    bool ExportToFile(const char* path, TimeValue start, TimeValue duration);
    // Exports [start, start + duration) into a new empty block instead of a file, and copies
    // what the block then holds (the bytes of the file) to *bytes when bytes is given. True on
    // success; the toolbox's result stays in qtLastError.
    bool ExportToHandle(TimeValue start, TimeValue duration, std::vector<uint8_t>* bytes = nullptr);

  private:
    Movie movie_ = nullptr;
    std::shared_ptr<ComponentRecord> instance_;
    bool valid_ = false;
};

// The settings of the WAVE export: 44100 Hz, 16 bits, 2 channels.
ExportSettings WaveExportSettings();

// Exports a movie's sound from a whole second to its end on a thread of its own at idle
// priority, into a buffer that Read takes from. The export keeps at most kSoundAheadBytes
// buffered and waits for reads to make room. The object's address names its fake file.
class SoundExportThread : public SoundExportSink {
  public:
    // Starts the export at second firstFrame / 44100 as the last step. When the buffer or
    // the thread cannot be made, the export counts as finished at once.
    SoundExportThread(const ReaderMovie& movie, uint32_t firstFrame);
    // Stops the export at its next write and waits for the thread.
    ~SoundExportThread() override;

    // Up to frames frames from firstFrame into dest; blocks until they are buffered or the
    // export has ended. 0 at once when firstFrame is not where the previous read ended.
    uint32_t Read(uint32_t firstFrame, void* dest, uint32_t frames);

    // The exporter's bytes at a position of the fake file; waits while the buffer is full.
    // False once stopping, or when the buffer cannot grow (which ends the export).
    bool Write(uint32_t position, const void* data, uint32_t count) override;

    // Whether the export has ended or waits for room, and so allocates nothing more until
    // a read (for tests and diagnostics).
    bool Resting();

  private:
    static void* ThreadMain(void* self);
    void Run();
    void MarkFinished();

    Movie movie_;
    TimeValue duration_;
    TimeScale timeScale_;
    std::atomic<bool> stop_{false};
    pthread_t thread_{};
    bool started_ = false;
    ReaderMutex mutex_;
    ReaderEvent event_;           // set by the writer after each write and at the end
    ReaderEvent room_;            // set by the reader after each take, and when stopping
    bool waitingForRoom_ = false; // guarded by mutex_
    SoundBuffer buffer_;          // guarded by mutex_
};

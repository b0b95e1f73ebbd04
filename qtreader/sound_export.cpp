// The sound export: the buffer rules, the exporter component and the export thread.
#include "qtreader/sound_export.h"

#include "platform/win/win_files.h"
#include "qtreader/reader_movie.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

// A replacement must return memory that std::free accepts, because the buffer's destructor
// releases it that way.
SoundReallocFn* soundBufferRealloc = &std::realloc;
SoundThreadCreateFn* soundThreadCreate = &pthread_create;

namespace {

constexpr char kMessageCaption[] = "QuickTime Movie Reader";
constexpr int kIdleNice = 19; // where SCHED_IDLE is refused

uint64_t logicalOfFrame(uint32_t frame) {
    // Widened before multiplying, since frame * 4 leaves 32 bits from frame 2^30 on. Frame 44100
    // lies at 176444.
    return uint64_t(frame) * kSoundFrameBytes + kWaveHeaderBytes;
}

size_t roundUpToStep(size_t n) {
    // 1 and 1024 both give 1024, 1025 gives 2048, and 0 stays 0.
    return (n + kSoundBufferStep - 1) / kSoundBufferStep * kSoundBufferStep;
}

// The export runs only when nothing else wants the processor.
void lowerToIdlePriority() {
    sched_param param{};
    if (sched_setscheduler(0, SCHED_IDLE, &param) != 0)
        setpriority(PRIO_PROCESS, id_t(gettid()), kIdleNice);
}

} // namespace

// ---- SoundBuffer ----

SoundBuffer::SoundBuffer(uint32_t firstFrame)
    : startSecond_(firstFrame / kSoundRate), readPos_(logicalOfFrame(firstFrame)),
      writePos_(readPos_) {
    // The export can only start at a whole second, so the positions begin at the wanted frame and
    // the sound before it is dropped. For firstFrame 50000 the start second is 1 and both
    // positions are 200044, while the exported PCM begins at 176444.
    data_ = static_cast<uint8_t*>(soundBufferRealloc(nullptr, kSoundBufferStep));
    if (data_)
        capacity_ = kSoundBufferStep;
}

SoundBuffer::~SoundBuffer() {
    std::free(data_);
}

bool SoundBuffer::Write(uint32_t position, const void* data, uint32_t count) {
    uint32_t done = 0;
    return WriteWithin(SIZE_MAX, position, data, count, &done);
}

bool SoundBuffer::WriteWithin(size_t limit, uint32_t position, const void* data, uint32_t count,
                              uint32_t* done) {
    *done = 0;
    if (!data_)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The exporter counts from the start of its own file, which begins at startSecond_. With start
    // second 1, file position 44 becomes 176444, the place of frame 44100.
    uint64_t logical = uint64_t(position) + uint64_t(startSecond_) * kSoundBytesPerSecond;
    uint64_t n = count;
    uint64_t skip = 0;
    if (logical != writePos_ && n > 0) {
        // Ahead (a gap) or wholly behind (header, rewrite): not ours to keep.
        if (logical > writePos_ || logical + n <= writePos_) {
            *done = count;
            return true;
        }
        // With writePos_ at 200044, a write of 100 bytes at 200000 skips 44 bytes and keeps at
        // most 56.
        skip = writePos_ - logical; // straddles the write position
        bytes += skip;
        n -= skip;
        logical = writePos_;
    }
    const size_t buffered = Buffered();
    // The comparison keeps the unsigned subtraction from wrapping when the buffer already holds
    // limit bytes or more; n is then 0 and the caller has to come back.
    n = std::min<uint64_t>(n, buffered < limit ? limit - buffered : 0);
    // Grows by the shortfall only: with 1000 of 1024 bytes used, a write of 100 lacks 76 and the
    // capacity becomes 2048. On failure neither writePos_ nor *done has moved.
    if (n > capacity_ - buffered &&
        !Grow(capacity_ + roundUpToStep(size_t(n - (capacity_ - buffered)))))
        return false;
    // The ring's free part starts where the buffered bytes end and may wrap.
    const size_t tail = (head_ + buffered) % capacity_;
    // In a ring of 2048 with tail at 2000, 100 bytes are stored as 48 at the end and 52 at offset
    // 0.
    const size_t first = std::min(size_t(n), capacity_ - tail);
    std::memcpy(data_ + tail, bytes, first);
    std::memcpy(data_, bytes + first, size_t(n) - first);
    writePos_ += n;
    *done = uint32_t(skip + n);
    return true;
}

bool SoundBuffer::Grow(size_t capacity) {
    // The result goes to a separate pointer because a failed realloc leaves the old block valid
    // and still owned by data_. capacity must be larger than the present one.
    auto* bigger = static_cast<uint8_t*>(soundBufferRealloc(data_, capacity));
    if (!bigger)
        return false;
    const size_t old = capacity_;
    const size_t buffered = Buffered();
    data_ = bigger;
    capacity_ = capacity;
    if (head_ + buffered > old) {
        // The buffered bytes wrapped in the old ring: move the smaller of the two parts so
        // that they run on in the new one.
        const size_t wrapped = head_ + buffered - old;
        const size_t added = capacity - old;
        // Growing from 4096 to 5120 with head_ 3000 and 2000 bytes buffered, the 904 wrapped bytes
        // fit in the new space and are copied to offset 4096.
        if (wrapped <= added) {
            std::memcpy(data_ + old, data_, wrapped);
        } else {
            const size_t front = old - head_;
            // With 3000 bytes buffered in that same ring, 1904 have wrapped and do not fit in the
            // added 1024. The 1096 front bytes move to offset 4024 instead, which overlaps their
            // old place, hence memmove.
            std::memmove(data_ + capacity - front, data_ + head_, front);
            head_ = capacity - front;
        }
    }
    return true;
}

bool SoundBuffer::Take(uint64_t pos, void* dest, uint64_t bytes, uint64_t* taken) {
    *taken = 0;
    if (pos != readPos_)
        return false;
    // An empty buffer is not a failure: the answer is true with *taken 0, and Read then decides
    // whether to wait.
    const auto m = size_t(std::min<uint64_t>(Buffered(), bytes));
    if (m > 0) {
        auto* out = static_cast<uint8_t*>(dest);
        const size_t first = std::min(m, capacity_ - head_);
        std::memcpy(out, data_ + head_, first);
        std::memcpy(out + first, data_, m - first);
        head_ = (head_ + m) % capacity_;
        readPos_ += m;
        *taken = m;
    }
    return true;
}

// ---- MovieExporter ----

MovieExporter::MovieExporter(Movie movie, OSType subtype, const ExportSettings& settings)
    : movie_(movie) {
    ComponentInstance instance = OpenDefaultComponent(fourCC("spit"), subtype);
    if (!instance) {
        qtCheck(-3005); // no exporter of that kind
        return;
    }
    // Ownership is taken right after opening, so the component is closed however the exporter goes
    // away.
    instance_ =
        std::shared_ptr<ComponentRecord>(instance, [](ComponentInstance c) { CloseComponent(c); });
    MovieExportSetProgressProc(instance, &ReaderExportProgress, 0);
    QTAtomContainer current = nullptr;
    MovieExportGetSettingsAsAtomContainer(instance, &current);
    {
        QtAtomContainer container(current);
        settings.ApplyTo(container);
        MovieExportSetSettingsFromAtomContainer(instance, container.get());
        // Validation follows the settings, so it judges the export as it is configured.
        valid_ = Validate(settings.askUser != 0);
    }
}

bool MovieExporter::Validate(bool askUser) {
    return Validate(askUser, 0);
}

bool MovieExporter::Validate(bool askUser, TimeValue duration) {
    Boolean exportable = 0;
    // The call can succeed and still report that the movie is not exportable, so both answers are
    // tested.
    if (MovieExportValidate(instance_.get(), movie_, nullptr, &exportable) != noErr || !exportable)
        return false;
    if (!askUser)
        return true;
    Boolean cancelled = 0;
    return MovieExportDoUserDialog(instance_.get(), movie_, nullptr, 0, duration, &cancelled) ==
               noErr &&
           !cancelled;
}

bool MovieExporter::ExportToHandle(TimeValue start, TimeValue duration,
                                   std::vector<uint8_t>* bytes) {
    Handle block = NewHandle(0);
    if (!block)
        return qtCheck(memFullErr);
    const bool done =
        qtCheck(MovieExportToHandle(instance_.get(), block, movie_, nullptr, start, duration));
    if (done && bytes) {
        // The block is dereferenced only after the export, because growing it may have moved its
        // data. On failure *bytes is left untouched.
        const auto* data = reinterpret_cast<const uint8_t*>(*block);
        bytes->assign(data, data + GetHandleSize(block));
    }
    DisposeHandle(block);
    return done;
}

bool MovieExporter::ExportToFile(const char* path, TimeValue start, TimeValue duration) {
    const MovieFileSpec spec(path);
    if (!spec.Valid())
        return false;
    spec.CreateEmpty();
    return qtCheck(
        MovieExportToFile(instance_.get(), &spec.Spec(), movie_, nullptr, start, duration));
}

ExportSettings WaveExportSettings() {
    ExportSettings s;
    // The other fields keep their defaults, so no dialog is shown; Run passes the time range
    // itself.
    s.SetSampleRate(float(kSoundRate));
    s.SetSampleSize(16);
    s.SetChannels(2);
    return s;
}

// ---- SoundExportThread ----

SoundExportThread::SoundExportThread(const ReaderMovie& movie, uint32_t firstFrame)
    : movie_(movie.Handle()), duration_(movie.Duration()), timeScale_(movie.TimeScaleOf()),
      buffer_(firstFrame) {
    // Without a buffer no thread is started, and marking the end makes Read return 0 instead of
    // waiting.
    if (buffer_.Failed()) {
        buffer_.Finish();
        return;
    }
    // The new thread may call Write before this constructor returns, so every member it uses has
    // to be initialised by now. started_ is not among them.
    started_ = soundThreadCreate(&thread_, nullptr, &ThreadMain, this) == 0;
    if (!started_)
        buffer_.Finish(); // no writer will come: reads must not wait
}

SoundExportThread::~SoundExportThread() {
    {
        // Under the lock, so that a writer about to wait for room sees the stop or the room.
        ReaderMutexLock lock(mutex_);
        stop_.store(true, std::memory_order_relaxed);
        room_.set();
    }
    // The thread uses the members until it ends, so it is joined before they are destroyed. After
    // that the capacity can be read without the lock, and as the buffer never shrinks it is also
    // the maximum.
    if (started_)
        pthread_join(thread_, nullptr);
    char text[96];
    std::snprintf(text, sizeof text, "Sound export maximum\nbuffer size: %d KB",
                  int(std::min<size_t>((buffer_.Capacity() + 1023) / 1024, INT32_MAX)));
    ReaderMessageBox(kMessageCaption, text);
}

void* SoundExportThread::ThreadMain(void* self) {
    lowerToIdlePriority();
    static_cast<SoundExportThread*>(self)->Run();
    return nullptr;
}

void SoundExportThread::Run() {
    const std::string name = FakeFileName(*this);
    // The product is taken in 64 bits; second 2 at time scale 600 is 1200. The test against
    // duration_ below also ensures that start fits a TimeValue.
    const int64_t start = int64_t(buffer_.StartSecond()) * timeScale_;
    // No private folder means no fake file: the export would land in a real one.
    if (!name.empty() && start < duration_) {
        MovieExporter exporter(movie_, fourCC("WAVE"), WaveExportSettings());
        exporter.ExportToFile(name.c_str(), TimeValue(start), TimeValue(duration_ - start));
        DeleteFileA(name.c_str()); // the empty real file made before the export
    }
    // Reached on every path, also when nothing was exported, since a waiting Read relies on it to
    // return.
    MarkFinished();
}

void SoundExportThread::MarkFinished() {
    // Read tests Finished and resets event_ under this same lock, so it cannot wipe out this last
    // signal.
    ReaderMutexLock lock(mutex_);
    buffer_.Finish();
    event_.set();
}

bool SoundExportThread::Write(uint32_t position, const void* data, uint32_t count) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t done = 0;
    for (;;) {
        {
            ReaderMutexLock lock(mutex_);
            waitingForRoom_ = false;
            if (stop_.load(std::memory_order_relaxed))
                return false;
            uint32_t took = 0;
            // A write may be taken in parts: of 800000 bytes in sequence into an empty buffer,
            // 705600 are kept and the remaining 94400 are offered again from position + done.
            if (!buffer_.WriteWithin(kSoundAheadBytes, position + done, bytes + done, count - done,
                                     &took))
                return false;
            done += took;
            event_.set();
            if (done == count)
                return true;
            // Full: reset under the lock, so that a take after the unlock sets it again.
            room_.reset();
            waitingForRoom_ = true;
        }
        // Waits without the lock, because Read needs it to make room. The next pass checks stop_
        // again, as the destructor also sets room_.
        room_.wait();
    }
}

bool SoundExportThread::Resting() {
    ReaderMutexLock lock(mutex_);
    return waitingForRoom_ || buffer_.Finished();
}

uint32_t SoundExportThread::Read(uint32_t firstFrame, void* dest, uint32_t frames) {
    uint64_t pos = logicalOfFrame(firstFrame);
    uint64_t bytes = uint64_t(frames) * kSoundFrameBytes;
    uint64_t total = 0;
    auto* out = static_cast<uint8_t*>(dest);
    // A request larger than the buffer limit is served in turns: each pass takes what is there and
    // sets room_, which lets the writer continue.
    while (bytes > 0) {
        {
            ReaderMutexLock lock(mutex_);
            uint64_t taken = 0;
            if (!buffer_.Take(pos, out, bytes, &taken))
                return 0;
            if (taken > 0)
                room_.set();
            total += taken;
            pos += taken;
            out += taken;
            bytes -= taken;
            // The end is tested after the take and under the same lock, so sound buffered before
            // the export ended is still delivered.
            if (bytes == 0 || buffer_.Finished())
                break;
            // Reset under the lock: a write after the unlock sets it again, so no wake-up
            // is lost.
            event_.reset();
        }
        event_.wait();
    }
    // Only whole frames count: 10 bytes taken at the end of the export are reported as 2 frames.
    return uint32_t(total / kSoundFrameBytes);
}

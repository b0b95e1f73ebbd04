// The WAVE movie exporter: a 44-byte header, the PCM with progress, then the header again
// with the final sizes, into a file through the import slots or into memory.
#include "platform/movietoolbox/toolbox_internal.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace platform::mtb {
namespace {

constexpr uint32_t kHeaderBytes = 44;
// A WAVE file's sizes are 32-bit: the RIFF size (file size - 8) must fit.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - (kHeaderBytes - 8);
constexpr uint32_t kDefaultChunkBytes = 64 * 1024;

void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

void makeHeader(uint8_t* h, const WaveFormat& f, uint32_t dataBytes) {
    const uint32_t align = uint32_t(f.channels * f.bits / 8);
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1); // PCM
    put16(h + 22, uint32_t(f.channels));
    put32(h + 24, uint32_t(f.rate));
    put32(h + 28, uint32_t(f.rate) * align);
    put16(h + 32, align);
    put16(h + 34, uint32_t(f.bits));
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataBytes);
}

// Where an export writes.
class WaveOutput {
  public:
    virtual ~WaveOutput() = default;
    virtual bool create() = 0;
    // noErr, or why the bytes could not be written.
    virtual OSErr write(const void* data, uint32_t count) = 0;
    // Closes and opens again at the end, as an exporter that hands its file between stages does.
    virtual bool reopen() = 0;
    // Writes the header again at the start, ends the output where it stands and closes it.
    virtual bool finish(const uint8_t* header, uint32_t count) = 0;
};

// A file, through the import slots.
class OutputFile : public WaveOutput {
  public:
    explicit OutputFile(std::string path) : path_(std::move(path)) {}
    ~OutputFile() override {
        if (h_ != INVALID_HANDLE_VALUE)
            fileClose(h_);
    }
    bool create() override {
        h_ = fileCreate(path_, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
        return h_ != INVALID_HANDLE_VALUE;
    }
    OSErr write(const void* data, uint32_t count) override {
        return fileWrite(h_, data, count) ? noErr : ioErr;
    }
    bool reopen() override {
        fileClose(h_);
        h_ = fileCreate(path_, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
        return h_ != INVALID_HANDLE_VALUE && fileSeek(h_, 0, FILE_END) >= 0;
    }
    bool finish(const uint8_t* header, uint32_t count) override {
        if (fileSeek(h_, 0, FILE_BEGIN) != 0 || !fileWrite(h_, header, count) ||
            fileSeek(h_, 0, FILE_END) < 0 || !fileSetEnd(h_))
            return false;
        const bool ok = fileClose(h_);
        h_ = INVALID_HANDLE_VALUE;
        return ok;
    }

  private:
    std::string path_;
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

// A block in memory, which grows no larger than a block's size can say.
class OutputMemory : public WaveOutput {
  public:
    OutputMemory(std::vector<char>* bytes, int64_t maxBytes) : bytes_(bytes), maxBytes_(maxBytes) {}
    bool create() override {
        bytes_->clear();
        return true;
    }
    OSErr write(const void* data, uint32_t count) override {
        if (int64_t(bytes_->size()) + count > maxBytes_)
            return memFullErr;
        const auto* p = static_cast<const char*>(data);
        bytes_->insert(bytes_->end(), p, p + count);
        return noErr;
    }
    bool reopen() override { return true; }
    bool finish(const uint8_t* header, uint32_t count) override {
        if (bytes_->size() < count)
            return false;
        std::memcpy(bytes_->data(), header, count);
        return true;
    }

  private:
    std::vector<char>* bytes_;
    int64_t maxBytes_;
};

ComponentResult exportInto(WaveOutput& out, Movie movie, MovieSource& source, TimeValue start,
                           TimeValue duration, const WaveFormat& requested,
                           MovieProgressUPP progress, SRefCon refCon) {
    if (source.timeScale <= 0 || start < 0 || duration < 0)
        return paramErr;
    if (source.soundRate <= 0)
        return soundSupportNotAvailableErr;
    WaveFormat f = requested;
    if (f.rate <= 0)
        f.rate = source.soundRate;
    if (f.channels <= 0)
        f.channels = std::min(source.soundChannels, 2);
    const uint32_t align = uint32_t(f.channels * f.bits / 8);

    const int64_t first = mulDivRound(start, f.rate, source.timeScale);
    const int64_t end = mulDivFloor(int64_t(start) + duration, f.rate, source.timeScale);
    int64_t frames = std::clamp<int64_t>(end - first, 0, int64_t(kMaxDataBytes / align));
    // Silence after the sound's end reaches the end of the real media at most, and the end of
    // the export: a damaged file's media may seem to run on far past what 64 bits count.
    const int64_t exportEnd = first + frames;
    const double mediaEnd = std::ceil(source.mediaSeconds * f.rate);
    const int64_t padEnd =
        source.mediaSeconds > 0 && mediaEnd < double(exportEnd) ? int64_t(mediaEnd) : exportEnd;

    OSErr err = noErr;
    auto sound = source.openSound(f.rate, f.channels, first, &err);
    if (!sound)
        return err;

    const ExportKnobs knobs = source.exportKnobs();
    const uint32_t chunkBytes =
        std::max(align, (knobs.chunkBytes ? knobs.chunkBytes : kDefaultChunkBytes) / align * align);
    const uint32_t chunkFrames = chunkBytes / align;
    const int64_t chunks = (frames + chunkFrames - 1) / chunkFrames;

    if (!out.create())
        return fnfErr;
    uint8_t header[kHeaderBytes];
    makeHeader(header, f, 0);
    if (const OSErr e = out.write(header, kHeaderBytes))
        return e;

    auto report = [&](int16_t message, int64_t done) {
        if (!progress)
            return true;
        const auto percent = Fixed(frames > 0 ? done * 0x10000 / frames : 0x10000);
        return progress(movie, message, progressOpExportMovie, percent, refCon) == noErr;
    };
    if (!report(movieProgressOpen, 0))
        return userCanceledErr;

    std::vector<int16_t> pcm(size_t(chunkFrames) * f.channels);
    std::vector<uint8_t> bytes(chunkBytes);
    int64_t done = 0;
    uint32_t reopened = 0;
    for (int64_t chunk = 0; done < frames; ++chunk) {
        auto n = uint32_t(std::min<int64_t>(chunkFrames, frames - done));
        const uint32_t got = sound->read(pcm.data(), n);
        if (got < n) {
            // The sound has ended: the movie's length is made up with silence, as far as
            // there is media.
            frames = std::min(frames, std::max(first + done + got, padEnd) - first);
            n = uint32_t(std::min<int64_t>(n, frames - done));
            if (n == 0)
                break;
        }
        std::fill(pcm.begin() + ptrdiff_t(size_t(got) * f.channels),
                  pcm.begin() + ptrdiff_t(size_t(n) * f.channels), int16_t(0));
        const size_t values = size_t(n) * f.channels;
        if (f.bits == 8) {
            for (size_t i = 0; i < values; ++i)
                bytes[i] = uint8_t((pcm[i] >> 8) + 128);
        } else {
            for (size_t i = 0; i < values; ++i)
                put16(&bytes[2 * i], uint16_t(pcm[i]));
        }
        if (const OSErr e = out.write(bytes.data(), n * align))
            return e;
        done += n;
        if (knobs.delayMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(knobs.delayMs));
        if (!report(movieProgressUpdatePercent, done))
            return userCanceledErr;
        // Reopens spread evenly over the chunks, none after the last.
        while (reopened < knobs.reopens &&
               (chunk + 1) * int64_t(knobs.reopens + 1) >= int64_t(reopened + 1) * chunks &&
               chunk + 1 < chunks) {
            if (!out.reopen())
                return ioErr;
            ++reopened;
        }
    }
    if (!report(movieProgressClose, frames))
        return userCanceledErr;

    makeHeader(header, f, uint32_t(done * align));
    return out.finish(header, kHeaderBytes) ? noErr : ioErr;
}

} // namespace

int64_t mulDivFloor(int64_t a, int64_t b, int64_t c) {
    return int64_t((__int128(a) * b) / c);
}
int64_t mulDivRound(int64_t a, int64_t b, int64_t c) {
    return int64_t((__int128(a) * b * 2 + c) / (2 * __int128(c)));
}

ComponentResult exportWave(Movie movie, MovieSource& source, const std::string& path,
                           TimeValue start, TimeValue duration, const WaveFormat& format,
                           MovieProgressUPP progress, SRefCon refCon) {
    OutputFile out(path);
    return exportInto(out, movie, source, start, duration, format, progress, refCon);
}

ComponentResult exportWaveToMemory(Movie movie, MovieSource& source, std::vector<char>* bytes,
                                   TimeValue start, TimeValue duration, const WaveFormat& format,
                                   MovieProgressUPP progress, SRefCon refCon) {
    const uint32_t limit = source.exportKnobs().blockBytes;
    OutputMemory out(bytes, limit ? std::min<int64_t>(limit, kMaxBlockBytes) : kMaxBlockBytes);
    return exportInto(out, movie, source, start, duration, format, progress, refCon);
}

} // namespace platform::mtb

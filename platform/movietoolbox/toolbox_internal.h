// Internals of the movie toolbox shared by its backends, its export and its entries.
#pragma once

#include "platform/movietoolbox/movie_toolbox.h"
#include "platform/win/win_files.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::mtb {

// The import address table (alone on a read-only page once filled).
void** importAddressTable();

// The current occupant of an import slot, loaded with acquire ordering at every call so a
// swap made by a patcher is seen by the next call.
template <class Fn> Fn* importSlot(ImportSlot slot) {
    return reinterpret_cast<Fn*>(
        std::atomic_ref<void*>(importAddressTable()[slot]).load(std::memory_order_acquire));
}

// Thin wrappers over the slots; every file access of the toolbox goes through these.
HANDLE fileCreate(const std::string& path, DWORD access, DWORD share, DWORD disposition);
bool fileWrite(HANDLE file, const void* data, DWORD count);
bool fileRead(HANDLE file, void* data, DWORD count, DWORD* got);
// 64-bit move; -1 on failure.
int64_t fileSeek(HANDLE file, int64_t distance, DWORD method);
bool fileSetEnd(HANDLE file);
bool fileClose(HANDLE file);
// Reads exactly count bytes at offset; false on a short read or an error.
bool fileReadAt(HANDLE file, int64_t offset, void* data, DWORD count);

// The movie header ('moov'/'mvhd') of an ISO base media or QuickTime file: time scale and
// duration (saturated to 32 bits), and whether the movie continues in fragments ('moov' holds
// an 'mvex'), whose length the header does not count. False when the file has none.
bool readMovieHeader(HANDLE file, int32_t* timeScale, int32_t* duration, bool* fragmented);

// Sound of a movie converted to the export format, from a start frame (at the output rate)
// onward: interleaved signed 16-bit frames of the requested channel count.
class PcmSource {
  public:
    virtual ~PcmSource() = default;
    // Up to frames frames; fewer only at the end of the sound, 0 after it.
    virtual uint32_t read(int16_t* out, uint32_t frames) = 0;
};

// The largest block the toolbox fills: GetHandleSize answers 32 bits.
constexpr int64_t kMaxBlockBytes = 0x7FFFFFFF;

// How the synthetic backend shapes an export (the FFmpeg backend leaves them at 0).
struct ExportKnobs {
    uint32_t chunkBytes = 0; // bytes per PCM write; 0 = the exporter's default
    uint32_t reopens = 0;    // times the exporter closes and reopens its file mid-way
    uint32_t delayMs = 0;    // pause after each PCM write
    uint32_t blockBytes = 0; // largest block an export into memory fills; 0 = kMaxBlockBytes
};

// One opened movie. Drawing and export each own their demuxer and decoder, so an export on
// one thread and drawing on another never share decoding state.
class MovieSource {
  public:
    virtual ~MovieSource() = default;
    TimeScale timeScale = 0;
    TimeValue duration = 0;
    int width = 0; // 0 without video
    int height = 0;
    int soundRate = 0; // 0 without sound
    int soundChannels = 0;
    // Where the movie's real media ends, in seconds: an export pads silence after the sound's
    // end up to here at most, whatever the duration says. 0 = not known: up to the duration.
    double mediaSeconds = 0;

    // Draws the picture at time t (already within [0, duration]) as A, R, G, B rows of
    // exactly w * 4 bytes.
    virtual void draw(TimeValue t, uint8_t* argb, int w, int h) = 0;
    // A sound reader of its own; null with *err set when it cannot be opened.
    virtual std::unique_ptr<PcmSource> openSound(int rate, int channels, int64_t startFrame,
                                                 OSErr* err) = 0;
    // The video sample at or after time t (at or before it when !forward), strictly after (or
    // before) it unless edgeOK: its start in movie units and how long it lasts. False when
    // there is none, and always without video.
    virtual bool videoSample(TimeValue t, bool forward, bool edgeOK, TimeValue* start,
                             TimeValue* length) const = 0;
    virtual ExportKnobs exportKnobs() const { return {}; }
    // The result a call is made to fail with (synthetic descriptors), or noErr.
    virtual OSErr failureOf(uint32_t /*selector*/) const { return noErr; }
};

// Whether the first bytes of a file mark a synthetic movie descriptor.
bool isSyntheticDescriptor(const std::string& head);
// The result a synthetic descriptor asks a selector to fail with, or noErr.
OSErr syntheticFailureOf(const std::string& text, uint32_t selector);
std::unique_ptr<MovieSource> openSyntheticMovie(const std::string& text, OSErr* err);
std::unique_ptr<MovieSource> openFfmpegMovie(const std::string& path, HANDLE file, OSErr* err);

// The WAVE exporter's format; 0 = as the source.
struct WaveFormat {
    int rate = 0;
    int channels = 0;
    int bits = 16;
};

// Writes the sound of [start, start + duration) as a WAVE file through the import slots.
ComponentResult exportWave(Movie movie, MovieSource& source, const std::string& path,
                           TimeValue start, TimeValue duration, const WaveFormat& format,
                           MovieProgressUPP progress, SRefCon refCon);
// The same WAVE file into memory.
ComponentResult exportWaveToMemory(Movie movie, MovieSource& source, std::vector<char>* bytes,
                                   TimeValue start, TimeValue duration, const WaveFormat& format,
                                   MovieProgressUPP progress, SRefCon refCon);

// The sound resource of [start, start + duration) of the movie's sound in its own rate and
// channels (at most two), 16-bit, up to the sound's end.
OSErr soundResourceOf(MovieSource& source, TimeValue start, TimeValue duration,
                      std::vector<char>* resource);
// The format of a sound resource, its frame count and the offset of its first sample.
OSErr parseSoundResource(const std::vector<char>& resource, SoundComponentData* info,
                         uint32_t* frames, uint32_t* dataOffset);

// The sample at or after (before) t in sorted start times, as MovieSource::videoSample; a
// sample lasts until the next one starts, the last until end.
bool sampleIn(const std::vector<TimeValue>& starts, TimeValue end, TimeValue t, bool forward,
              bool edgeOK, TimeValue* start, TimeValue* length);

// floor(a * b / c) and round(a * b / c) for non-negative a and positive b, c.
int64_t mulDivFloor(int64_t a, int64_t b, int64_t c);
int64_t mulDivRound(int64_t a, int64_t b, int64_t c);

void countCall(uint32_t selector);

} // namespace platform::mtb

// The toolbox objects behind the opaque handles.
struct MovieRecord {
    std::unique_ptr<platform::mtb::MovieSource> source;
    TimeValue time = 0;
    GWorldPtr world = nullptr;
    bool active = false;
};

struct GWorldRecord {
    std::vector<uint8_t> pixels;
    PixMap pixMap{};
    bool locked = false;
};

struct GDeviceRecord {};

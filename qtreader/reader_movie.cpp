// Opening movies by path, their shared body, and drawing and copying their pictures.
#include "qtreader/reader_movie.h"

#include "platform/win/win_paths.h"
#include "qtreader/sound_export.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

// Opens a movie file through the toolbox and keeps it in a reference-counted body that copies of a
// ReaderMovie share. A path becomes an FSSpec, OpenFile turns that into a movie and stores its
// size, time scale and duration, and ReaderFrame and ReadSound later add the offscreen and the
// sound export to the same body the first time they are needed. The toolbox must be running from
// OpenFile until the last reference is gone, because disposal calls it too. Drawing moves the
// shared movie's time, so one body serves one picture at a time.
NewGWorldFn* readerNewGWorld = &NewGWorld;

namespace {

constexpr int8_t kReadPermission = 1;
constexpr int16_t kOffscreenDepth = 32;
constexpr char kDevicePrefix[] = "//./";

// The first call asks for the size including the terminating zero, the second returns the length
// without it. A result of needed or more means the folder grew between the two calls, and counts
// as a failure.
std::string currentFolder(bool* ok) {
    const DWORD needed = GetCurrentDirectoryA(0, nullptr);
    std::string folder(needed, '\0');
    const DWORD n = needed ? GetCurrentDirectoryA(needed, folder.data()) : 0;
    *ok = n > 0 && n < needed;
    folder.resize(*ok ? n : 0);
    return folder;
}

} // namespace

// ---- MovieFileSpec ----

std::string NormaliseMoviePath(const std::string& currentFolder, const std::string& path) {
    // With folder "/a" and path "./b/././c" the joined text is "/a/./b/././c". The loop shortens
    // it to "/a/b/././c", then "/a/b/./c", then "/a/b/c". Starting at index 2 for a "//" text
    // leaves a leading "//./" whole, which CreateEmpty relies on to recognise a device path.
    std::string text = currentFolder;
    if (text.empty() || text.back() != '/')
        text += '/';
    if (path.size() >= 2 && path[0] == '/')
        text = path;
    else
        text += path;
    // Drop the "./" of every "/./", keeping its slash, and look again at the same place so
    // that "/././" collapses too. A "//share" start is not part of the search.
    size_t from = text.rfind("//", 0) == 0 ? 2 : 0;
    while ((from = text.find("/./", from)) != std::string::npos)
        text.erase(from + 1, 2);
    return text;
}

MovieFileSpec::MovieFileSpec(const char* path) {
    if (!path)
        return;
    bool ok = false;
    const std::string folder = currentFolder(&ok);
    if (!ok)
        return;
    path_ = NormaliseMoviePath(folder, path);
    // The length must fit the one-byte prefix written below. path_ keeps the long text, but valid_
    // stays false.
    if (path_.size() > kMaxPath)
        return;
    unsigned char name[kMaxPath + 1];
    // The toolbox takes a Pascal string: a length byte, then the characters without a terminating
    // zero.
    name[0] = uint8_t(path_.size());
    std::memcpy(name + 1, path_.data(), path_.size());
    FSMakeFSSpec(0, 0, name, &spec_); // fills the file record from the text; nothing to check
    valid_ = true;
}

bool MovieFileSpec::CreateEmpty() const {
    if (!valid_ || path_.rfind(kDevicePrefix, 0) == 0)
        return false;
    FILE* f = std::fopen(path_.c_str(), "wb");
    if (!f)
        return false;
    return std::fclose(f) == 0;
}

// ---- ReaderMovie ----

ReaderMovie::ReaderMovie() {
    // A new body counts 0, and Acquire raises it to 1. OpenFile relies on this body being there
    // even when the movie does not open.
    Acquire(new Body);
}

ReaderMovie::ReaderMovie(const ReaderMovie& other) {
    // The copy takes a single reference, however many the other one holds.
    Acquire(other.body_);
}

ReaderMovie& ReaderMovie::operator=(const ReaderMovie& other) {
    if (this != &other) {
        Body* keep = other.body_;
        // Take the new reference first, so that assigning a copy of the same body never
        // drops the body's last reference on the way.
        if (keep)
            keep->count.fetch_add(1, std::memory_order_relaxed);
        // References gained through AddRef are given back as well, so after an assignment this
        // copy holds one reference, or none if the source was empty.
        while (held_ > 0)
            Release();
        body_ = keep;
        held_ = keep ? 1 : 0;
    }
    return *this;
}

ReaderMovie::~ReaderMovie() {
    while (held_ > 0)
        Release();
}

void ReaderMovie::Acquire(Body* body) {
    body_ = body;
    held_ = 0;
    if (body_)
        AddRef();
}

void ReaderMovie::AddRef() {
    if (!body_)
        return;
    body_->count.fetch_add(1, std::memory_order_relaxed);
    ++held_;
}

void ReaderMovie::Release() {
    if (!body_ || held_ == 0)
        return;
    // The pointer is saved because body_ is cleared with this copy's last reference, while the
    // shared count may still need the body disposed. The acquire-release decrement makes what
    // other threads did before dropping their references visible to the thread that disposes.
    Body* body = body_;
    if (--held_ == 0)
        body_ = nullptr;
    if (body->count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        Dispose(body);
}

void ReaderMovie::Dispose(Body* body) {
    // The export uses the movie: it goes first, and its destructor waits for its thread.
    delete body->soundThread;
    // Both pointers are tested because a movie that failed to open, or was never drawn, has a body
    // without them.
    if (body->offscreen)
        DisposeGWorld(body->offscreen);
    if (body->movie)
        DisposeMovie(body->movie);
    delete body;
}

ReaderMovie ReaderMovie::OpenFile(const char* path) {
    // Each early return hands back this movie with its empty body, so Handle() is null and the
    // sizes and times are 0.
    ReaderMovie m;
    const MovieFileSpec spec(path);
    if (!spec.Valid())
        return m;
    int16_t file = 0;
    if (!qtCheck(OpenMovieFile(&spec.Spec(), &file, kReadPermission)))
        return m;
    Movie movie = nullptr;
    if (NewMovieFromFile(&movie, file, nullptr, nullptr, 0, nullptr) != noErr)
        movie = nullptr;
    // The file is closed whether or not a movie came out of it; the movie stays usable without
    // this file reference.
    CloseMovieFile(file);
    if (!movie)
        return m;
    Body& b = *m.body_;
    b.movie = movie;
    Rect box{};
    GetMovieBox(movie, &box);
    // The size is stored once here, and CopyBgr and SaveBmp work from the stored values rather
    // than asking for the box again.
    const MovieFrameSize size = FrameSizeOfBox(box);
    b.width = size.width;
    b.height = size.height;
    b.stride = size.stride;
    b.timeScale = GetMovieTimeScale(movie);
    b.duration = GetMovieDuration(movie);
    SetMovieActive(movie, 1);
    return m;
}

uint32_t ReaderMovie::ReadSound(uint32_t firstFrame, void* dest, uint32_t frames) {
    if (!body_ || !body_->movie)
        return 0;
    // The export is created by the first read and shared by all copies of the movie. If memory
    // runs out soundThread stays null, so the next read tries again with its own first frame.
    if (!body_->soundThread) {
        try {
            body_->soundThread = new SoundExportThread(*this, firstFrame);
        } catch (const std::bad_alloc&) {
            return 0;
        }
    }
    return body_->soundThread->Read(firstFrame, dest, frames);
}

bool ReaderMovie::Export(const char* path, OSType subtype, ExportSettings settings) {
    if (!body_ || !body_->movie)
        return false;
    MovieExporter exporter(body_->movie, subtype, settings);
    if (!exporter.IsValid())
        return false;
    // The time scale and duration have to be in the settings before ExportStart and ExportDuration
    // are asked for. The settings came by value, so the caller's own stay unchanged.
    settings.SetTimeScale(body_->timeScale);
    settings.SetDuration(body_->duration);
    return exporter.ExportToFile(path, settings.ExportStart(), settings.ExportDuration());
}

bool ReaderMovie::ExportVideoToFile(const char* path, ExportSettings settings) {
    return Export(path, fourCC("VfW "), settings);
}

bool ReaderMovie::ExportWaveToFile(const char* path, ExportSettings settings) {
    return Export(path, fourCC("WAVE"), settings);
}

// ---- MovieInfo ----

namespace {

// The span of movie time whose sound describes the movie's sound format.
constexpr TimeValue kSoundProbeUnits = 600;

// round(a * b / c) for non-negative a, b and positive c, half away from zero as MulDiv rounds,
// saturated at 2^31 - 1.
int32_t mulDivRounded(int64_t a, int64_t b, int64_t c) {
    // Adding half the divisor, with both sides doubled to stay in integers, does the rounding. 300
    // samples at time scale 600 over 6006 units give (300 * 60000 * 2 + 6006) / 12012 = 2997, or
    // 29.97 frames per second. The 128-bit product keeps the multiplication from overflowing
    // before the result is capped.
    const __int128 q = (__int128(a) * b * 2 + c) / (2 * __int128(c));
    return q > INT32_MAX ? INT32_MAX : int32_t(q);
}

} // namespace

MovieInfo::MovieInfo(const ReaderMovie& movie) : movie_(movie) {}

int32_t MovieInfo::Seconds() const {
    // Uses the duration and scale stored by OpenFile: 1500 units at scale 600 give 2 seconds.
    const TimeScale scale = movie_.TimeScaleOf();
    return scale != 0 ? movie_.Duration() / scale : 0;
}

int32_t MovieInfo::Width() const {
    Rect box{};
    GetMovieBox(movie_.Handle(), &box);
    return FrameSizeOfBox(box).width;
}

int32_t MovieInfo::Height() const {
    Rect box{};
    GetMovieBox(movie_.Handle(), &box);
    return FrameSizeOfBox(box).height;
}

int32_t MovieInfo::FramesPerSecondX100() const {
    const Movie movie = movie_.Handle();
    const TimeValue duration = movie_.Duration();
    const TimeScale scale = movie_.TimeScaleOf();
    if (!movie || duration <= 0 || scale <= 0)
        return 0;
    const OSType video = fourCC("vide");
    // The first step takes a sample that starts at time 0; each later one the next sample
    // after the one found. A time that does not move on ends the count too.
    int16_t flags = nextTimeMediaSample | nextTimeEdgeOK;
    int64_t samples = 0;
    for (TimeValue t = 0;;) {
        // The toolbox reports -1 when there is no further sample; starting from -1 also ends the
        // loop if the call leaves next unwritten.
        TimeValue next = -1;
        GetMovieNextInterestingTime(movie, flags, 1, &video, t, fixed1, &next, nullptr);
        if (next < 0 || (samples > 0 && next <= t))
            break;
        ++samples;
        t = next;
        flags = nextTimeMediaSample;
    }
    return mulDivRounded(samples, int64_t(scale) * 100, duration);
}

MovieInfo::SoundFormat MovieInfo::Sound() const {
    SoundFormat format;
    // The toolbox grows this empty handle to hold the sound resource. From here on each path must
    // reach DisposeHandle; if either call fails, the format stays all 0.
    Handle resource = NewHandle(0);
    if (!resource)
        return format;
    SoundComponentData description{};
    if (qtCheck(PutMovieIntoTypedHandle(movie_.Handle(), nullptr, fourCC("snd "), resource, 0,
                                        kSoundProbeUnits, 0, nullptr)) &&
        qtCheck(ParseSndHeader(resource, &description, nullptr, nullptr))) {
        // The rate is 16.16 fixed point, so 0x56220000 becomes 22050.
        format.rate = int32_t(description.sampleRate >> 16);
        format.channels = description.numChannels;
        format.bits = description.sampleSize;
    }
    DisposeHandle(resource);
    return format;
}

// ---- ReaderFrame ----

MovieFrameSize FrameSizeOfBox(const Rect& box) {
    const int32_t width = int32_t(box.right) - int32_t(box.left);
    const int32_t height = int32_t(box.bottom) - int32_t(box.top);
    // Rounds the row up to a multiple of 4 bytes: width 5 needs 15 bytes and gets 16, width 4
    // needs 12 and stays at 12.
    return {width, height, (width * 3 + 3) & ~3};
}

ReaderFrame::ReaderFrame(const ReaderMovie& movie, TimeValue time) : movie_(movie) {
    ReaderMovie::Body* b = movie_.body_;
    if (!b || !b->movie)
        return;
    if (!b->offscreen) {
        Rect box{};
        GetMovieBox(b->movie, &box);
        GWorldPtr world = nullptr;
        if (readerNewGWorld(&world, kOffscreenDepth, &box, nullptr, nullptr, 0) == noErr && world) {
            PixMapHandle pixMap = GetGWorldPixMap(world);
            // The pixels must stay locked while the offscreen lives, since CopyBgr reads them
            // through their base address. The body takes the offscreen only once the lock holds;
            // otherwise it is disposed and the next frame tries again.
            if (pixMap && LockPixels(pixMap)) {
                b->offscreen = world;
                b->pixMap = pixMap;
                SetMovieGWorld(b->movie, world, GetGWorldDevice(world));
            } else {
                DisposeGWorld(world);
            }
        }
    }
    if (!b->offscreen)
        return; // nothing to draw into: the picture reads as black
    // Setting the time only moves the movie; MoviesTask then does the drawing into the offscreen,
    // so the order matters.
    SetMovieTimeValue(b->movie, time);
    MoviesTask(b->movie, 0);
}

bool ReaderFrame::CopyBgr(uint8_t* dest, ptrdiff_t step, bool flip) const {
    const ReaderMovie::Body* b = movie_.body_;
    if (!b || !b->movie)
        return false;
    const int32_t w = b->width;
    const int32_t h = b->height;
    // An empty picture succeeds before dest is used, which is why readVideo may pass a null
    // destination for one.
    if (w <= 0 || h <= 0)
        return true;
    if (flip) {
        // Starts at the last row and walks backwards: with 3 rows and step 16, row 0 goes to dest
        // + 32 and row 2 to dest.
        dest += (h - 1) * step;
        step = -step;
    }
    const auto* src =
        b->pixMap ? reinterpret_cast<const uint8_t*>(GetPixBaseAddr(b->pixMap)) : nullptr;
    for (int32_t y = 0; y < h; ++y, dest += step) {
        if (!src) {
            std::memset(dest, 0, size_t(w) * 3);
            continue;
        }
        for (int32_t x = 0; x < w; ++x) {
            // A source pixel is 4 bytes with the first unused, then R, G, B. The bytes 00 10 20 30
            // are written as 30 20 10.
            dest[3 * x] = src[4 * x + 3];
            dest[3 * x + 1] = src[4 * x + 2];
            dest[3 * x + 2] = src[4 * x + 1];
        }
        src += size_t(w) * 4;
    }
    return true;
}

namespace {

void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

constexpr uint32_t kBmpFileHeader = 14;
constexpr uint32_t kBmpInfoHeader = 40;

} // namespace

bool ReaderFrame::SaveBmp(const char* path) const {
    const int32_t w = movie_.Width();
    const int32_t h = movie_.Height();
    const int32_t stride = movie_.Stride();
    if (!path || !movie_.Handle() || w < 0 || h < 0)
        return false;
    const size_t pixelBytes = size_t(stride) * size_t(h);
    // Zero-filling covers the header fields not set below and the padding at the end of each row,
    // which CopyBgr leaves alone. A 5 by 2 picture takes 54 + 16 * 2 = 86 bytes.
    std::vector<uint8_t> file(kBmpFileHeader + kBmpInfoHeader + pixelBytes, 0);
    uint8_t* p = file.data();
    p[0] = 'B';
    p[1] = 'M';
    put32(p + 2, uint32_t(file.size()));
    put32(p + 10, kBmpFileHeader + kBmpInfoHeader);
    uint8_t* info = p + kBmpFileHeader;
    put32(info, kBmpInfoHeader);
    put32(info + 4, uint32_t(w));
    // A positive height tells BMP readers that the bottom row comes first, which is why the copy
    // below is flipped.
    put32(info + 8, uint32_t(h));
    put16(info + 12, 1);  // planes
    put16(info + 14, 24); // bits per pixel
    CopyBgr(info + kBmpInfoHeader, stride, true);
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    // Closing comes first in the test so the file is closed even after a short write. Its result
    // counts because buffered bytes may reach the disk only then.
    return std::fclose(f) == 0 && written;
}

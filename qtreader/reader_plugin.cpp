// The plug-in's operations: record checks, the handle's life and the audio-mode rule.
#include "qtreader/reader_plugin.h"

#include "platform/win/win_process.h"
#include "qtreader/reader_support.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <string>

namespace {

// Fields are reached by offset with memcpy: the host's records need no alignment, and bytes
// outside the named fields are never touched.
uint32_t load32(const void* record, size_t offset) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof v);
    return v;
}

void store32(void* record, size_t offset, uint32_t v) {
    std::memcpy(static_cast<uint8_t*>(record) + offset, &v, sizeof v);
}

void* loadAddress(const void* record, size_t offset) {
    void* p;
    std::memcpy(&p, static_cast<const uint8_t*>(record) + offset, sizeof p);
    return p;
}

template <typename Fn> void storeAddress(void* record, size_t offset, Fn* fn) {
    std::memcpy(static_cast<uint8_t*>(record) + offset, &fn, sizeof fn);
}

// The null test comes first because load32 reads through the pointer. A record's size sits at
// offset 0, so this check works for all record types and must precede any other field access.
bool sized(const void* record, uint32_t size) {
    return record && load32(record, 0) == size;
}

constexpr uint32_t kVideoBitsPerPixel = 24;

constexpr char kReaderName[] = "QuickTime Movie Reader";
constexpr char kReaderFilter[] = "QuickTime Movie (*.mov)|*.mov";
constexpr uint32_t kDescriptorWords[3] = {1, 1, 3};

// Must be lower case, because ReaderDllMain lowers the command line before searching it.
constexpr char kDebugSwitch[] = "-debug";
constexpr const char* kBanner[] = {
    "Qelbrin: QuickTime movie reader plug-in\n",
    "Qelbrin: 24-bit B,G,R pictures, 44100 Hz 16-bit stereo sound\n",
    "Qelbrin: add -debug to the command line for the sound export report\n",
};

ReaderResult readVideo(ReaderHandle& h, const void* record) {
    const auto time = int32_t(load32(record, offsetof(ReaderVideoRead, time)));
    auto* dest = static_cast<uint8_t*>(loadAddress(record, offsetof(ReaderVideoRead, destination)));
    // The cast restores the sign of a bottom-up step: 0xFFFFFFF0 becomes -16.
    const auto step = int32_t(load32(record, offsetof(ReaderVideoRead, step)));
    if (!dest && h.movie.Width() > 0 && h.movie.Height() > 0)
        return READER_E_FAIL;
    // Building the frame moves the movie to the time and draws it, so the copy that follows reads
    // the new picture. The result of CopyBgr is not needed, as it is false only without a movie
    // and ReaderOpen hands out no such handle.
    const ReaderFrame frame(h.movie, time);
    frame.CopyBgr(dest, step, false);
    return READER_S_OK;
}

ReaderResult readAudio(ReaderHandle& h, void* record) {
    const uint32_t first = load32(record, offsetof(ReaderAudioRead, firstFrame));
    const uint32_t wanted = load32(record, offsetof(ReaderAudioRead, framesWanted));
    void* dest = loadAddress(record, offsetof(ReaderAudioRead, destination));
    // Before the mode rule, so a refused read decides nothing.
    if (!dest && wanted > 0)
        return READER_E_FAIL;
    // At time scale 600, a first read of 176400 or 73 frames makes the handle silent, while 4410
    // frames selects the export. Later reads skip this block, so their counts no longer matter.
    if (h.audioMode == READER_AUDIO_UNDECIDED) {
        // A host that asks for a second's worth of bytes, or for one time unit's frames, on
        // its first read is taken to want no sound.
        h.audioMode = wanted == h.bytesPerSecond || wanted == h.framesPerUnit ? READER_AUDIO_SILENT
                                                                              : READER_AUDIO_EXPORT;
    }
    uint32_t delivered = 0;
    if (h.audioMode == READER_AUDIO_EXPORT)
        delivered = h.movie.ReadSound(first, dest, wanted);
    // Written in both modes, so a host never sees a stale count after a successful read; a silent
    // handle reports 0 and its destination is untouched.
    store32(record, offsetof(ReaderAudioRead, framesDelivered), delivered);
    return READER_S_OK;
}

} // namespace

// The two steps are recorded separately. If EnterMovies fails, initialised is still 1, so the
// caller must run Stop to undo the first step.
bool QuickTimeState::Start() {
    if (qtCheck(InitializeQTML(0))) {
        initialised = 1;
        if (qtCheck(EnterMovies()))
            entered = 1;
    }
    return entered != 0;
}

void QuickTimeState::Stop() {
    list = nullptr;
    // Undoes the steps of Start in reverse order, and only those that succeeded. Clearing both
    // flags makes a second Stop harmless to the toolbox.
    if (entered)
        ExitMovies();
    if (initialised)
        TerminateQTML();
    entered = initialised = 0;
}

uint32_t ReaderAudioLength(uint32_t duration, uint32_t scale) {
    // A duration of 1500 at scale 600 is 2.5 seconds, or 110250 frames; one unit at that scale is
    // 73.5 frames and gives 73. The cap is applied before the conversion, because converting a
    // double too large for the integer type is undefined.
    const double frames = double(duration) / double(scale) * double(READER_AUDIO_RATE);
    constexpr double kMax = 2147483647.0;
    return frames >= kMax ? uint32_t(kMax) : uint32_t(frames);
}

extern "C" ReaderResult ReaderGetOpTable(void* table) {
    if (!sized(table, sizeof(ReaderOpTable)))
        return READER_E_FAIL;
    storeAddress(table, offsetof(ReaderOpTable, open), &ReaderOpen);
    storeAddress(table, offsetof(ReaderOpTable, close), &ReaderClose);
    storeAddress(table, offsetof(ReaderOpTable, query), &ReaderQuery);
    storeAddress(table, offsetof(ReaderOpTable, getInfo), &ReaderGetInfo);
    storeAddress(table, offsetof(ReaderOpTable, read), &ReaderRead);
    return READER_S_OK;
}

extern "C" ReaderResult ReaderOpen(const char* path, void** out) {
    if (!out)
        return READER_E_FAIL;
    auto* h = new (std::nothrow) ReaderHandle;
    if (!h)
        return READER_E_FAIL;
    // The toolbox must run before the movie is opened. A null path needs no test here: it makes an
    // invalid file specification, so OpenFile returns a movie with a null Handle() and the open
    // fails below.
    if (h->quickTime.Start()) {
        h->audioMode = READER_AUDIO_UNDECIDED;
        h->movie = ReaderMovie::OpenFile(path);
        // The frames per time unit divide by the time scale: a movie without a positive
        // one is refused.
        if (h->movie.Handle() && h->movie.TimeScaleOf() > 0) {
            h->bytesPerSecond = READER_BYTES_PER_SECOND;
            // Integer division drops the fraction: 44100 / 600 gives 73. A time scale above 44100
            // gives 0, and then a first read of 0 frames selects silence.
            h->framesPerUnit = READER_AUDIO_RATE / uint32_t(h->movie.TimeScaleOf());
            *out = h;
            return READER_S_OK;
        }
    }
    // Reached when either the toolbox or the movie failed. The movie goes before the toolbox
    // stops, since disposing it calls the toolbox, and the destructor run by delete then finds it
    // already empty.
    h->movie.Release();
    h->quickTime.Stop();
    delete h;
    return READER_E_FAIL;
}

extern "C" ReaderResult ReaderClose(void* handle) {
    if (!handle)
        return READER_E_FAIL;
    auto* h = static_cast<ReaderHandle*>(handle);
    // The last reference stops the sound export first: it uses the toolbox.
    h->movie.Release();
    // One Release is enough beforehand, because the assignment in ReaderOpen leaves the handle's
    // movie holding a single reference.
    h->quickTime.Stop();
    delete h;
    return READER_S_OK;
}

extern "C" ReaderResult ReaderQuery(uint32_t flag, void* caps) {
    // The flag is tested for 0 and nothing more; other values get the same answer.
    if (flag == 0 || !sized(caps, sizeof(ReaderCaps)))
        return READER_E_FAIL;
    store32(caps, offsetof(ReaderCaps, capabilities), READER_CAPABILITIES);
    return READER_S_OK;
}

extern "C" ReaderResult ReaderGetInfo(void* handle, uint32_t kind, void* info) {
    if (!handle || !info || (kind != READER_STREAM_VIDEO && kind != READER_STREAM_AUDIO) ||
        !sized(info, sizeof(ReaderStreamInfo)))
        return READER_E_FAIL;
    const ReaderMovie& m = static_cast<ReaderHandle*>(handle)->movie;
    // Holds the seven words after size in record order, so fields[i] goes to offset 4 + 4 * i;
    // fields[2], the rate, lands at 12.
    uint32_t fields[7];
    if (kind == READER_STREAM_VIDEO) {
        fields[0] = uint32_t(m.Duration());
        fields[2] = uint32_t(m.TimeScaleOf());
        fields[4] = uint32_t(m.Width());
        fields[5] = uint32_t(m.Height());
        fields[6] = kVideoBitsPerPixel;
    } else {
        // The sound length is worked out from the movie's duration, not from a sound track, so a
        // movie without sound reports a length too.
        fields[0] = ReaderAudioLength(uint32_t(m.Duration()), uint32_t(m.TimeScaleOf()));
        fields[2] = READER_AUDIO_RATE;
        fields[4] = READER_AUDIO_CHANNELS;
        fields[5] = READER_AUDIO_BITS;
        fields[6] = READER_AUDIO_FRAME_BYTES;
    }
    fields[1] = 0;
    fields[3] = 1;
    for (size_t i = 0; i < 7; ++i)
        store32(info, offsetof(ReaderStreamInfo, length) + 4 * i, fields[i]);
    return READER_S_OK;
}

extern "C" ReaderResult ReaderRead(void* handle, uint32_t kind, void* record) {
    if (!handle || !record)
        return READER_E_FAIL;
    auto& h = *static_cast<ReaderHandle*>(handle);
    // Kind and record size must agree. A video record passed with the audio kind falls through to
    // the failure at the end, before any of its other fields are read.
    if (kind == READER_STREAM_VIDEO && sized(record, sizeof(ReaderVideoRead)))
        return readVideo(h, record);
    if (kind == READER_STREAM_AUDIO && sized(record, sizeof(ReaderAudioRead)))
        return readAudio(h, record);
    return READER_E_FAIL;
}

extern "C" ReaderResult ReaderGetDescriptor(void* descriptor) {
    if (!sized(descriptor, sizeof(ReaderDescriptor)))
        return READER_E_FAIL;
    for (size_t i = 0; i < 3; ++i)
        store32(descriptor, offsetof(ReaderDescriptor, words) + 4 * i, kDescriptorWords[i]);
    auto* bytes = static_cast<uint8_t*>(descriptor);
    // The sizes include the terminating zero. Bytes after it in the 256-byte field keep what the
    // host had there.
    std::memcpy(bytes + offsetof(ReaderDescriptor, name), kReaderName, sizeof kReaderName);
    std::memcpy(bytes + offsetof(ReaderDescriptor, filter), kReaderFilter, sizeof kReaderFilter);
    return READER_S_OK;
}

int ReaderDllMain(void*, uint32_t reason, void*) {
    if (reason != kReaderProcessAttach)
        return 1;
    // The whole line is searched, however long.
    std::string line = GetCommandLineA();
    // Lowering the line lets "-DEBUG" match as well. The unsigned char parameter matters because
    // tolower is undefined for negative values other than EOF, which plain char could give.
    std::transform(line.begin(), line.end(), line.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // This is a plain substring search, so the switch also counts inside a longer word.
    if (line.find(kDebugSwitch) != std::string::npos)
        ReaderSetMessages(1);
    for (const char* text : kBanner)
        OutputDebugStringA(text);
    return 1;
}

// A reader host for tests: knows the plug-in only through its boundary header and its one
// export. Loads the plug-in, fills an operation table and drives the five operations.
//
//   qelbrin_host [--plugin PATH] MOVIE --info
//   qelbrin_host [--plugin PATH] MOVIE --frame T [--bottom-up] --out FILE
//   qelbrin_host [--plugin PATH] MOVIE --audio-from K --chunk N --out FILE
//   qelbrin_host [--plugin PATH] MOVIE --threads --audio-from K1 --out F1 --audio-from K2
//                --out F2 --chunk N
// --info prints the video and the audio stream record as a line each. --frame writes the
// picture at movie time T as B, G, R rows, top row first (--bottom-up: the destination starts
// at the last row with a negative step). --audio-from reads sound from frame K in chunks of N
// frames until a chunk comes back short, and writes the frames. --threads reads each
// (--audio-from, --out) pair on a handle and thread of its own, all at once. Arguments it
// does not know are left alone. Exit status 0 on success, 1 on a failure (said on stderr).
#include "qtreader/include/reader_abi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Options {
    std::string plugin = QELBRIN_HOST_PLUGIN;
    std::string movie;
    bool info = false;
    bool frame = false;
    int32_t time = 0;
    bool bottomUp = false;
    bool threads = false;
    std::vector<uint32_t> audioFrom;
    uint32_t chunk = 4410;
    std::vector<std::string> out;
};

ReaderOpTable ops{};

bool fail(const std::string& what) {
    std::fprintf(stderr, "qelbrin_host: %s\n", what.c_str());
    return false;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return fail("cannot write " + path);
    // An empty vector may hold no buffer at all, and fwrite takes no null pointer.
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok ? true : fail("cannot write " + path);
}

bool streamInfo(void* h, uint32_t kind, ReaderStreamInfo* info) {
    *info = {};
    info->size = sizeof *info;
    return ops.getInfo(h, kind, info) == READER_S_OK || fail("ReaderGetInfo failed");
}

// Opens the movie, runs body on the handle and closes it again.
template <typename Body> bool withHandle(const std::string& movie, Body body) {
    void* h = nullptr;
    if (ops.open(movie.c_str(), &h) != READER_S_OK)
        return fail("ReaderOpen failed for " + movie);
    const bool ok = body(h);
    if (ops.close(h) != READER_S_OK)
        return fail("ReaderClose failed");
    return ok;
}

bool printInfo(void* h) {
    ReaderStreamInfo v, a;
    if (!streamInfo(h, READER_STREAM_VIDEO, &v) || !streamInfo(h, READER_STREAM_AUDIO, &a))
        return false;
    for (const auto& [name, s] : {std::pair{"video", v}, std::pair{"audio", a}})
        std::printf("%s %u %u %u %u %u %u %u\n", name, s.length, s.zero, s.rate, s.scale, s.word0,
                    s.word1, s.word2);
    return true;
}

bool readFrame(void* h, const Options& o) {
    ReaderStreamInfo v;
    if (!streamInfo(h, READER_STREAM_VIDEO, &v))
        return false;
    const size_t row = size_t(v.word0) * 3;
    std::vector<uint8_t> picture(row * v.word1);
    ReaderVideoRead r{};
    r.size = sizeof r;
    r.time = o.time;
    r.destination = picture.data();
    r.step = int32_t(row);
    if (o.bottomUp && v.word1 > 0) {
        r.destination = picture.data() + row * (v.word1 - 1);
        r.step = -int32_t(row);
    }
    if (ops.read(h, READER_STREAM_VIDEO, &r) != READER_S_OK)
        return fail("video ReaderRead failed");
    return writeFile(o.out.at(0), picture);
}

bool readSound(void* h, uint32_t first, uint32_t chunk, const std::string& out) {
    std::vector<uint8_t> sound;
    std::vector<uint8_t> buffer(size_t(chunk) * READER_AUDIO_FRAME_BYTES);
    for (uint32_t next = first;;) {
        ReaderAudioRead r{};
        r.size = sizeof r;
        r.firstFrame = next;
        r.framesWanted = chunk;
        r.destination = buffer.data();
        if (ops.read(h, READER_STREAM_AUDIO, &r) != READER_S_OK)
            return fail("audio ReaderRead failed");
        sound.insert(sound.end(), buffer.begin(),
                     buffer.begin() + size_t(r.framesDelivered) * READER_AUDIO_FRAME_BYTES);
        next += r.framesDelivered;
        if (r.framesDelivered < chunk)
            break;
    }
    return writeFile(out, sound);
}

bool parse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--plugin" && hasValue)
            o->plugin = argv[++i];
        else if (a == "--info")
            o->info = true;
        else if (a == "--frame" && hasValue)
            o->frame = true, o->time = int32_t(std::strtol(argv[++i], nullptr, 10));
        else if (a == "--bottom-up")
            o->bottomUp = true;
        else if (a == "--threads")
            o->threads = true;
        else if (a == "--audio-from" && hasValue)
            o->audioFrom.push_back(uint32_t(std::strtoul(argv[++i], nullptr, 10)));
        else if (a == "--chunk" && hasValue)
            o->chunk = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        else if (a == "--out" && hasValue)
            o->out.push_back(argv[++i]);
        else if (o->movie.empty() && a.rfind("-", 0) != 0)
            o->movie = a;
    }
    if (o->movie.empty())
        return fail("no movie given");
    if ((o->frame || !o->audioFrom.empty()) &&
        o->out.size() < std::max<size_t>(1, o->audioFrom.size()))
        return fail("every read needs its --out");
    return true;
}

bool run(const Options& o) {
    if (o.threads) {
        std::vector<std::thread> readers;
        std::vector<char> ok(o.audioFrom.size(), 0);
        for (size_t i = 0; i < o.audioFrom.size(); ++i)
            readers.emplace_back([&, i] {
                ok[i] = withHandle(o.movie, [&](void* h) {
                    return readSound(h, o.audioFrom[i], o.chunk, o.out[i]);
                });
            });
        for (std::thread& t : readers)
            t.join();
        for (char each : ok)
            if (!each)
                return false;
        return true;
    }
    return withHandle(o.movie, [&](void* h) {
        if (o.info && !printInfo(h))
            return false;
        if (o.frame && !readFrame(h, o))
            return false;
        if (!o.audioFrom.empty() && !readSound(h, o.audioFrom[0], o.chunk, o.out.back()))
            return false;
        return true;
    });
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, &o))
        return 1;
    void* plugin = dlopen(o.plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!plugin)
        return fail(std::string("cannot load the plug-in: ") + dlerror()), 1;
    auto* getOpTable =
        reinterpret_cast<ReaderGetOpTableFn*>(dlsym(plugin, READER_GET_OP_TABLE_SYMBOL));
    if (!getOpTable)
        return fail("the plug-in has no ReaderGetOpTable"), 1;
    ops.size = sizeof ops;
    if (getOpTable(&ops) != READER_S_OK)
        return fail("ReaderGetOpTable failed"), 1;
    ReaderCaps caps{sizeof caps, 0};
    if (ops.query(1, &caps) != READER_S_OK)
        return fail("ReaderQuery failed"), 1;
    std::fflush(stdout);
    const bool ok = run(o);
    std::fflush(stdout);
    dlclose(plugin);
    return ok ? 0 : 1;
}

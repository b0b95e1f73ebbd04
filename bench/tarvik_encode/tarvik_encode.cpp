// tarvik_encode --format N --in clip.y4m [--audio clip.wav] --out F.mpg
//
// Reads a YUV4MPEG2 4:2:0 file (size and frame rate from its header) and, optionally, a
// 16-bit PCM WAV (stereo, or mono given to both channels), creates the Tarvikoder class
// through the registry ($ZOLVANE_REGISTRY when set) and puts every picture with the samples
// that belong to it, as the converter does. Without a WAV the pictures carry silence at
// 44100 Hz (48000 Hz for the MPEG-2 and DVD forms). Prints
//   frames=N seconds=S fps=F bytes=B
// (S the time from Initialize to the end of Close, F = N / S, B the bytes of every output
// file). Exits 2 on bad arguments or input and 1 when the encoder fails.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "encoder/itarvikoder.h"
#include "platform/com/bstr.h"
#include "platform/com/com.h"

namespace {

// Bad arguments or input: exit status 2.
struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The encoder refused or failed: exit status 1.
struct EncoderError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr const char* kUsage =
    "usage: tarvik_encode --format N --in clip.y4m [--audio clip.wav] --out F.mpg\n"
    "  N: 0 VCD, 1 SVCD, 2 DVD, 5 MPEG-1, 6 MPEG-2";

struct Options {
    long format = -1;
    std::string in, audio, out;
};

Options ParseOptions(int argc, char** argv) {
    Options o;
    bool haveFormat = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            throw InputError("missing value after " + arg);
        }
        const std::string value = argv[++i];
        if (arg == "--format") {
            char* end = nullptr;
            o.format = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0') {
                throw InputError("--format takes a number, not \"" + value + "\"");
            }
            haveFormat = true;
        } else if (arg == "--in") {
            o.in = value;
        } else if (arg == "--audio") {
            o.audio = value;
        } else if (arg == "--out") {
            o.out = value;
        } else {
            throw InputError("unknown option " + arg);
        }
    }
    if (!haveFormat || o.in.empty() || o.out.empty()) {
        throw InputError("--format, --in and --out are required");
    }
    return o;
}

// --- YUV4MPEG2 ----------------------------------------------------------------------------

class Y4mReader {
  public:
    explicit Y4mReader(const std::string& path) : path_(path), in_(path, std::ios::binary) {
        if (!in_) {
            throw InputError(path + ": cannot open");
        }
        std::string header;
        if (!ReadLine(header) || header.rfind("YUV4MPEG2", 0) != 0) {
            throw InputError(path + ": not a YUV4MPEG2 file");
        }
        std::istringstream tags(header.substr(9));
        std::string tag;
        while (tags >> tag) {
            const std::string v = tag.substr(1);
            switch (tag[0]) {
            case 'W':
                width_ = SizeTag(v);
                break;
            case 'H':
                height_ = SizeTag(v);
                break;
            case 'F': {
                const size_t colon = v.find(':');
                fpsNum_ = colon == std::string::npos ? 0 : SizeTag(v.substr(0, colon));
                fpsDen_ = colon == std::string::npos ? 0 : SizeTag(v.substr(colon + 1));
                break;
            }
            case 'C':
                // Every 4:2:0 siting has the same plane layout; 420p10 and the like have
                // samples of two bytes.
                if (v != "420" && v != "420jpeg" && v != "420paldv" && v != "420mpeg2") {
                    throw InputError(path + ": colour space C" + v + " is not 4:2:0 in 8 bits");
                }
                break;
            default:
                break;
            }
        }
        if (width_ <= 0 || height_ <= 0 || width_ % 2 != 0 || height_ % 2 != 0 || width_ > 4096 ||
            height_ > 4096) {
            throw InputError(path + ": picture size " + std::to_string(width_) + "x" +
                             std::to_string(height_) + " is not an even size up to 4096");
        }
        if (fpsNum_ <= 0 || fpsDen_ <= 0) {
            throw InputError(path + ": no frame rate in the header");
        }
        const size_t luma = size_t(width_) * size_t(height_);
        y_.resize(luma);
        u_.resize(luma / 4);
        v_.resize(luma / 4);
    }

    int width() const { return int(width_); }
    int height() const { return int(height_); }
    double fps() const { return double(fpsNum_) / double(fpsDen_); }

    // The next picture into y(), u(), v(); false at the end of the file.
    bool Next() {
        std::string marker;
        if (!ReadLine(marker)) {
            return false;
        }
        if (marker.rfind("FRAME", 0) != 0) {
            throw InputError(path_ + ": picture " + std::to_string(pictures_) +
                             " does not start with FRAME");
        }
        for (std::vector<uint8_t>* plane : {&y_, &u_, &v_}) {
            in_.read(reinterpret_cast<char*>(plane->data()), std::streamsize(plane->size()));
            if (size_t(in_.gcount()) != plane->size()) {
                throw InputError(path_ + ": picture " + std::to_string(pictures_) +
                                 " is cut short");
            }
        }
        ++pictures_;
        return true;
    }
    uint8_t* y() { return y_.data(); }
    uint8_t* u() { return u_.data(); }
    uint8_t* v() { return v_.data(); }

  private:
    // Header and FRAME lines are short: a file without a line end in its first bytes is not
    // read whole into memory.
    static constexpr size_t kMaxLine = 65536;

    // One line without its '\n'; false at the end of the file.
    bool ReadLine(std::string& line) {
        line.clear();
        for (int c; (c = in_.get()) != std::char_traits<char>::eof();) {
            if (c == '\n') {
                return true;
            }
            if (line.size() == kMaxLine) {
                throw InputError(path_ + ": a header line is longer than " +
                                 std::to_string(kMaxLine) + " bytes");
            }
            line.push_back(char(c));
        }
        return !line.empty();
    }

    // A size or rate term: decimal digits only, 0 (rejected later) when out of range.
    static long SizeTag(const std::string& v) {
        if (v.empty() || v.size() > 9 || v.find_first_not_of("0123456789") != std::string::npos) {
            return 0;
        }
        return std::strtol(v.c_str(), nullptr, 10);
    }

    std::string path_;
    std::ifstream in_;
    long width_ = 0, height_ = 0;
    long fpsNum_ = 0, fpsDen_ = 0;
    int pictures_ = 0;
    std::vector<uint8_t> y_, u_, v_;
};

// --- WAV ----------------------------------------------------------------------------------

uint32_t Le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const unsigned char* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// Interleaved stereo samples of a 16-bit PCM WAV, mono duplicated.
struct Wav {
    int rate = 0;
    std::vector<int16_t> stereo;
};

Wav ReadWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw InputError(path + ": cannot open");
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0) {
        throw InputError(path + ": not a RIFF WAVE file");
    }
    int channels = 0, bits = 0, tag = 0;
    Wav wav;
    bool haveFormat = false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = Le32(b + at + 4);
        const size_t body = at + 8;
        // A data size past the end (a stream that was never closed) takes what is there.
        const size_t avail = std::min<size_t>(size, bytes.size() - body);
        if (std::memcmp(b + at, "fmt ", 4) == 0 && avail >= 16) {
            tag = Le16(b + body);
            channels = Le16(b + body + 2);
            wav.rate = int(Le32(b + body + 4));
            bits = Le16(b + body + 14);
            if (tag == 0xFFFE && avail >= 26) {
                tag = Le16(b + body + 24); // the sub-format's first two bytes
            }
            haveFormat = true;
        } else if (std::memcmp(b + at, "data", 4) == 0) {
            if (!haveFormat) {
                throw InputError(path + ": data before the format chunk");
            }
            if (tag != 1 || bits != 16 || (channels != 1 && channels != 2) || wav.rate <= 0) {
                throw InputError(path + ": not 16-bit PCM in one or two channels");
            }
            const size_t frames = avail / (2 * size_t(channels));
            wav.stereo.resize(2 * frames);
            for (size_t i = 0; i < frames; ++i) {
                const unsigned char* s = b + body + i * 2 * size_t(channels);
                wav.stereo[2 * i] = int16_t(Le16(s));
                wav.stereo[2 * i + 1] = int16_t(Le16(channels == 2 ? s + 2 : s));
            }
            return wav;
        }
        at = body + size_t(size) + (size & 1);
    }
    throw InputError(path + ": no PCM data chunk");
}

// --- Encoding -----------------------------------------------------------------------------

std::string ContinuationName(const std::string& base, int number) {
    const size_t slash = base.find_last_of('/');
    const size_t dot = base.find_last_of('.');
    const bool inName = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%02d.mpg", number);
    return (inName ? base.substr(0, dot) : base) + suffix;
}

struct Released {
    void operator()(ITarvikoder* p) const { p->Release(); }
};

void Check(HRESULT hr, const char* what) {
    if (FAILED(hr)) {
        char text[96];
        std::snprintf(text, sizeof text, "%s failed (0x%08X)", what, unsigned(hr));
        throw EncoderError(text);
    }
}

int Run(const Options& o) {
    Y4mReader video(o.in);
    std::optional<Wav> wav;
    if (!o.audio.empty()) {
        wav = ReadWav(o.audio);
    }
    const bool mpeg2 = o.format == 2 || o.format == 6;
    const int rate = wav ? wav->rate : (mpeg2 ? 48000 : 44100);
    const double fps = video.fps();

    if (FAILED(CoInitialize(nullptr))) {
        throw EncoderError("the COM runtime did not start");
    }
    struct Uninit {
        ~Uninit() { CoUninitialize(); }
    } uninit;
    void* raw = nullptr;
    Check(CoCreateInstance(CLSID_Tarvikoder, nullptr, CLSCTX_ALL, IID_ITarvikoder, &raw),
          "creating the Tarvikoder class (is the Tarvik module registered?)");
    std::unique_ptr<ITarvikoder, Released> coder(static_cast<ITarvikoder*>(raw));

    const auto start = std::chrono::steady_clock::now();
    platform::Bstr path(o.out);
    Check(coder->put_OutputFile(path.get()), "put_OutputFile");
    Check(coder->put_Format(LONG(o.format)), "put_Format");
    Check(coder->put_Height(video.height()), "put_Height");
    Check(coder->put_Width(video.width()), "put_Width");
    Check(coder->put_FrameRate(fps), "put_FrameRate");
    Check(coder->put_SampleRate(rate), "put_SampleRate");
    Check(coder->Initialize(), "Initialize");

    // Picture k owns the sample frames from floor(k·rate/fps) up to floor((k+1)·rate/fps).
    const auto edge = [&](int64_t k) {
        return static_cast<int64_t>(std::floor(static_cast<double>(k) * rate / fps));
    };
    std::vector<int16_t> pcm;
    pcm.reserve(2); // a valid pointer even for a picture without samples
    int64_t frames = 0;
    while (video.Next()) {
        const int64_t from = edge(frames), to = edge(frames + 1);
        pcm.assign(2 * size_t(to - from), 0);
        if (wav) {
            const int64_t have = int64_t(wav->stereo.size() / 2);
            for (int64_t i = from; i < to && i < have; ++i) {
                pcm[2 * size_t(i - from)] = wav->stereo[2 * size_t(i)];
                pcm[2 * size_t(i - from) + 1] = wav->stereo[2 * size_t(i) + 1];
            }
        }
        const HRESULT hr = coder->PutFrame(video.y(), video.u(), video.v(), video.width(),
                                           video.height(), pcm.data(), LONG(pcm.size()));
        if (FAILED(hr)) {
            coder->Close();
            Check(hr, ("PutFrame of picture " + std::to_string(frames)).c_str());
        }
        ++frames;
    }
    Check(coder->Close(), "Close");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::error_code ec;
    uintmax_t bytes = 0;
    for (int n = 1;; ++n) {
        const std::string name = n == 1 ? o.out : ContinuationName(o.out, n);
        const uintmax_t size = std::filesystem::file_size(name, ec);
        if (ec) {
            break;
        }
        bytes += size;
    }
    if (bytes == 0) {
        throw EncoderError(o.out + ": no output written");
    }
    std::printf("frames=%lld seconds=%.3f fps=%.1f bytes=%llu\n", static_cast<long long>(frames),
                seconds, seconds > 0 ? double(frames) / seconds : 0.0,
                static_cast<unsigned long long>(bytes));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Run(ParseOptions(argc, argv));
    } catch (const InputError& e) {
        std::fprintf(stderr, "tarvik_encode: %s\n%s\n", e.what(), kUsage);
        return 2;
    } catch (const EncoderError& e) {
        std::fprintf(stderr, "tarvik_encode: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarvik_encode: %s\n", e.what());
        return 1;
    }
}

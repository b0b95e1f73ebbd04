// encode_es: codes a raw 4:2:0 clip into a video elementary stream with the video encoder
// alone, the way the engine sets it up, with a stand-in multiplexer that takes every
// announced picture and the end code. Optionally writes the encoder's reconstruction.
//
//   encode_es --kind K --width W --height H --rate R --frames N --input clip.yuv
//             --output out.m2v [--recon recon.yuv] [--level 1|3] [--cbr 0|1]
//             [--zero-motion 1]
//
// K is the stream kind (0 MPEG-1, 1 VCD, 2 MPEG-2, 3 SVCD); the fixed quantiser is used
// (constant bit rate off, mquant 8) unless --cbr 1 turns the rate control on. --level 3 codes on a
// made-up processor without SSE2,
// --level 1 on this one. The reconstruction is written in display order, visible area.
// --zero-motion 1 installs a macroblock search that answers the zero vector, the baseline
// the motion search is measured against.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "encoder/components.h"
#include "encoder/video/video_state.h"
#include "kernels/kern_dispatch.h"
#include "kernels/prim_cpu.h"
#include "tests/encoder/video/syntax_rig.h"
#include "tests/encoder/video/video_rig.h"

namespace {

using namespace tarvik;

// MMX and SSE but no SSE2 in CPUID leaf 1.
constexpr uint32_t kEdxMmxSse = (1u << 23) | (1u << 25);

struct Options {
    int32_t kind = 0;
    int32_t width = 0;
    int32_t height = 0;
    double rate = 25.0;
    int32_t frames = 0;
    int32_t level = 1;
    int32_t cbr = 0;
    bool zeroMotion = false;
    std::string input, output, recon;
};

void ZeroMotionSearch(MotionSearch&, const uint8_t*, const uint8_t*, const uint8_t*, int32_t x,
                      int32_t y, int32_t, int32_t, int32_t, int32_t, int32_t* halfPelX,
                      int32_t* halfPelY) {
    *halfPelX = 2 * x;
    *halfPelY = 2 * y;
}

bool Parse(int argc, char** argv, Options& o) {
    std::map<std::string, std::string> args;
    for (int i = 1; i + 1 < argc; i += 2) {
        args[argv[i]] = argv[i + 1];
    }
    if ((argc - 1) % 2 != 0 || !args.count("--kind") || !args.count("--width") ||
        !args.count("--height") || !args.count("--frames") || !args.count("--input") ||
        !args.count("--output")) {
        return false;
    }
    o.kind = std::atoi(args["--kind"].c_str());
    o.width = std::atoi(args["--width"].c_str());
    o.height = std::atoi(args["--height"].c_str());
    o.frames = std::atoi(args["--frames"].c_str());
    if (args.count("--rate")) {
        o.rate = std::atof(args["--rate"].c_str());
    }
    if (args.count("--cbr")) {
        o.cbr = std::atoi(args["--cbr"].c_str());
    }
    if (args.count("--level")) {
        o.level = std::atoi(args["--level"].c_str());
    }
    o.input = args["--input"];
    o.output = args["--output"];
    o.recon = args.count("--recon") ? args["--recon"] : "";
    o.zeroMotion = args.count("--zero-motion") && args["--zero-motion"] == "1";
    return o.kind >= 0 && o.kind <= 3 && o.width > 0 && o.width % 16 == 0 && o.height > 0 &&
           o.height % 16 == 0 && o.frames > 0 && (o.level == 1 || o.level == 3) &&
           (o.cbr == 0 || o.cbr == 1) && test::FrameRateCode(o.rate) != 0;
}

int Run(const Options& o) {
    const size_t luma = static_cast<size_t>(o.width) * static_cast<size_t>(o.height);
    const size_t frameBytes = luma * 3 / 2;
    std::ifstream in(o.input, std::ios::binary);
    if (!in) {
        std::cerr << "encode_es: cannot open " << o.input << "\n";
        return 1;
    }

    const PrimFakeCpu noSse2{true, {1, 0, 0, 0}, {0x6F0, 0, 0, kEdxMmxSse}, {}};
    PrimFakeCpuGuard fake(o.level == 3 ? &noSse2 : nullptr);
    KernLevelGuard restore(KERN_LEVEL_SSE2);
    VideoEncoder* encoder = MakeComponent<VideoEncoder>();
    if (encoder == nullptr) {
        std::cerr << "encode_es: no encoder\n";
        return 1;
    }
    if (kernCpuLevel.load() != o.level) {
        std::cerr << "encode_es: kernel level " << kernCpuLevel.load() << " instead of " << o.level
                  << "\n";
        DestroyComponent(encoder);
        return 1;
    }
    test::RecordingMux mux;
    mux.video = encoder;
    encoder->SetMux(&mux);
    const bool mpeg1 = o.kind <= MUX_TYPE_VCD;
    encoder->Init(1, mpeg1 ? 1150000.0 : 2376000.0, test::FrameRateCode(o.rate), o.width, o.height,
                  15, o.frames);
    VideoCodingValues values = test::EngineCodingValues(o.kind, o.rate);
    values.constantBitRate = o.cbr;
    values.fixedQuantiserScale = 4;
    encoder->SetCodingParams(values);

    VideoState& s = encoder->StateForTest();
    if (o.zeroMotion) {
        s.search = ZeroMotionSearch;
    }
    std::vector<std::vector<uint8_t>> recon(static_cast<size_t>(o.frames));
    s.reconstructionSink = [&](int32_t display, const FrameStore& store) {
        if (display < 0 || display >= o.frames) {
            return;
        }
        std::vector<uint8_t>& out = recon[static_cast<size_t>(display)];
        out.clear();
        const int32_t cw = s.sizes.chromaWidth;
        for (int32_t r = 0; r < o.height; ++r) {
            const uint8_t* row = store.y + static_cast<size_t>(r) * s.sizes.codedWidth;
            out.insert(out.end(), row, row + o.width);
        }
        for (const uint8_t* plane : {store.u, store.v}) {
            for (int32_t r = 0; r < o.height / 2; ++r) {
                const uint8_t* row = plane + static_cast<size_t>(r) * cw;
                out.insert(out.end(), row, row + o.width / 2);
            }
        }
    };

    int status = 0;
    if (!encoder->Start()) {
        std::cerr << "encode_es: Start failed\n";
        status = 1;
    }
    std::vector<uint8_t> frame(frameBytes);
    for (int32_t n = 0; status == 0 && n < o.frames; ++n) {
        if (!in.read(reinterpret_cast<char*>(frame.data()),
                     static_cast<std::streamsize>(frameBytes))) {
            std::cerr << "encode_es: clip ends at picture " << n << "\n";
            status = 1;
            break;
        }
        VideoFrameDesc desc{o.width,
                            o.height,
                            1,
                            frame.data(),
                            frame.data() + luma,
                            frame.data() + luma + luma / 4};
        bool running = true;
        if (!encoder->TakeFrame(desc, running, n) || !running) {
            std::cerr << "encode_es: picture " << n << " not coded\n";
            status = 1;
        }
    }
    if (status == 0) {
        encoder->Finish();
        std::ofstream out(o.output, std::ios::binary);
        out.write(reinterpret_cast<const char*>(mux.bytes.data()),
                  static_cast<std::streamsize>(mux.bytes.size()));
        if (!out) {
            status = 1;
        }
        if (!o.recon.empty()) {
            std::ofstream r(o.recon, std::ios::binary);
            for (const std::vector<uint8_t>& picture : recon) {
                r.write(reinterpret_cast<const char*>(picture.data()),
                        static_cast<std::streamsize>(picture.size()));
            }
            if (!r) {
                status = 1;
            }
        }
    }
    encoder->FreeWriter();
    DestroyComponent(encoder);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, o)) {
        std::cerr
            << "usage: encode_es --kind K --width W --height H [--rate R] --frames N "
               "--input clip.yuv --output out.m2v [--recon recon.yuv] [--level 1|3] [--cbr 0|1]\n";
        return 2;
    }
    return Run(o);
}

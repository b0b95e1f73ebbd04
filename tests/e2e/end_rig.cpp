/*
 * Turns a row of encoder settings into a clip spec and encoder parameters, then measures the
 * written file from outside the encoder. The measurements run ffmpeg, ffprobe or mpeg2dec, or go
 * through the strict decode helpers, and reduce the result to a string, count or list that a test
 * can compare directly. The packet helpers work on a program stream that is already parsed:
 * VideoElementaryStream joins the video payloads and StartCodes searches the joined bytes, so a
 * code split across two packets is still found. No state is kept between calls.
 */
#include "tests/e2e/end_rig.h"

#include <dirent.h>

#include <cmath>
#include <sstream>

#include "tests/support/ffmpeg_audio_decode.h"
#include "tests/support/ffmpeg_decode.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_files.h"

namespace tarvik::e2e {

using testsupport::shellQuote;

testsupport::ClipSpec SpecFor(const EncodeRow& row, int frames) {
    testsupport::ClipSpec spec;
    spec.width = row.width;
    spec.height = row.height;
    spec.fpsNum = row.fpsNum;
    spec.fpsDen = row.fpsDen;
    spec.frames = frames;
    spec.sampleRate = row.sampleRate;
    return spec;
}

EncoderParams ParamsFor(const EncodeRow& row, const std::string& path) {
    // The frame count is fixed at 0, so the parameters do not depend on how many pictures a test
    // puts later.
    return testsupport::ClipRecord(SpecFor(row, 0), row.format, path);
}

int OpenDescriptorCount() {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) {
        return -1;
    }
    int count = 0;
    // The result only means something next to another call's: with 3 descriptors open it is 6.
    while (readdir(dir) != nullptr) {
        ++count;
    }
    closedir(dir);
    return count; // the same "." , ".." and the listing's own descriptor every time
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    const std::string bytes = testsupport::readFileBytes(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::string StrictDecodeComplaints(const std::string& path) {
    // The shell folds standard error into the captured text and appends the exit status, so a
    // silent failure still leaves a trace.
    const std::string line = "ffmpeg -nostdin -v error -xerror -err_detect +explode -i " +
                             shellQuote(path) + " -map 0 -f null - 2>&1; echo \"exit $?\"";
    std::string out = testsupport::runCommand(line);
    const std::string clean = "exit 0\n";
    // Only a trailing "exit 0" line is cut. Messages from a run that succeeded remain, so an empty
    // result means both a zero status and no output.
    if (out.size() >= clean.size() &&
        out.compare(out.size() - clean.size(), clean.size(), clean) == 0) {
        out.erase(out.size() - clean.size());
    }
    return out;
}

int FfprobePictures(const std::string& path) {
    const std::string out =
        testsupport::runCommand("ffprobe -v error -count_frames -select_streams v:0 "
                                "-show_entries stream=nb_read_frames -of csv=p=0 " +
                                shellQuote(path));
    // stoi reads the leading digits and throws when there are none, as when ffprobe prints
    // nothing.
    return std::stoi(out);
}

int Mpeg2decPictures(const std::string& path) {
    const std::string out =
        testsupport::runCommand("mpeg2dec -s -o md5 " + shellQuote(path) + " 2>/dev/null");
    int lines = 0;
    for (char c : out) {
        lines += c == '\n' ? 1 : 0;
    }
    return lines;
}

int64_t DecodedAudioSamples(const std::string& path, const std::string& workDir) {
    const testsupport::FfmpegAudioDecode d = testsupport::DecodeAudioStrictToS16(path, "", workDir);
    if (!d.started || d.exitCode != 0 || !d.errors.empty()) {
        return -1;
    }
    return static_cast<int64_t>(d.pcm.size() / 2);
}

std::vector<int> DecodedIndexes(const std::string& path, int width, int height,
                                const std::string& workDir) {
    const testsupport::FfmpegDecode d = testsupport::DecodeStrictToYuv420(path, workDir);
    std::vector<int> indexes;
    const size_t frameBytes = static_cast<size_t>(width) * height * 3 / 2;
    // Error text counts as failure even with exit code 0. Rejecting a partial picture also keeps
    // the loop below from reading past the end; at 352x240 a picture is 126720 bytes.
    if (!d.started || d.exitCode != 0 || !d.errors.empty() || d.yuv.size() % frameBytes != 0) {
        return indexes;
    }
    for (size_t at = 0; at < d.yuv.size(); at += frameBytes) {
        indexes.push_back(testsupport::ReadClipIndex(d.yuv.data() + at, width, height));
    }
    return indexes;
}

std::vector<uint8_t> VideoElementaryStream(const testsupport::PsStream& ps,
                                           const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> es;
    for (const testsupport::PsPack& pack : ps.packs) {
        for (const testsupport::PsPacket& packet : pack.packets) {
            if (packet.streamId == kVideoStreamId) {
                // The packet offsets index into bytes, so this must be the very buffer that ps was
                // parsed from.
                es.insert(es.end(),
                          bytes.begin() + static_cast<std::ptrdiff_t>(packet.payloadOffset),
                          bytes.begin() + static_cast<std::ptrdiff_t>(packet.payloadOffset +
                                                                      packet.payloadBytes));
            }
        }
    }
    return es;
}

const testsupport::PsPacket* FirstPacket(const testsupport::PsStream& ps, uint8_t streamId) {
    for (const testsupport::PsPack& pack : ps.packs) {
        for (const testsupport::PsPacket& packet : pack.packets) {
            if (packet.streamId == streamId) {
                // Points into ps, so it is valid only while ps lives unchanged.
                return &packet;
            }
        }
    }
    return nullptr;
}

const testsupport::PsPacket* LastPacket(const testsupport::PsStream& ps, uint8_t streamId) {
    const testsupport::PsPacket* last = nullptr;
    for (const testsupport::PsPack& pack : ps.packs) {
        for (const testsupport::PsPacket& packet : pack.packets) {
            if (packet.streamId == streamId) {
                last = &packet;
            }
        }
    }
    return last;
}

std::vector<size_t> StartCodes(const std::vector<uint8_t>& es, uint8_t code) {
    std::vector<size_t> at;
    // Adding to i instead of subtracting from size() avoids unsigned wrap-around on buffers under
    // three bytes, and a code in the last four bytes is still found.
    for (size_t i = 0; i + 3 < es.size(); ++i) {
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && es[i + 3] == code) {
            at.push_back(i);
        }
    }
    return at;
}

} // namespace tarvik::e2e

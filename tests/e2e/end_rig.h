// What the engine-level end-to-end tests share: a row of encoder settings, the clip driven
// through the statically linked engine, and the independent tools' views of a file.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "encoder/engine.h"
#include "tests/support/e2e_clip.h"
#include "tests/support/engine_clip.h"
#include "tests/support/program_stream.h"

namespace tarvik::e2e {

using testsupport::EncodeClip;
using testsupport::EngineDeleter;
using testsupport::EnginePtr;

// One encoder set-up: format code, picture size, picture rate and sample rate.
struct EncodeRow {
    const char* name;
    int32_t format;
    int width, height;
    int fpsNum, fpsDen;
    int sampleRate;
};
inline void PrintTo(const EncodeRow& row, std::ostream* os) {
    *os << row.name;
}

testsupport::ClipSpec SpecFor(const EncodeRow& row, int frames);
EncoderParams ParamsFor(const EncodeRow& row, const std::string& path);

// Entries of /proc/self/fd.
int OpenDescriptorCount();

std::vector<uint8_t> ReadBytes(const std::string& path);

// What `ffmpeg -v error -xerror -err_detect +explode -i F -map 0 -f null -` prints,
// with "exit N" appended when it fails.
std::string StrictDecodeComplaints(const std::string& path);
// Pictures ffprobe counts in the video stream.
int FfprobePictures(const std::string& path);
// Lines `mpeg2dec -s -o md5` prints: one per picture it emits.
int Mpeg2decPictures(const std::string& path);
// Sample frames per channel of the strictly decoded audio; -1 when the decode failed.
int64_t DecodedAudioSamples(const std::string& path, const std::string& workDir);
// The index marks of the strictly decoded pictures, in display order; empty on failure.
std::vector<int> DecodedIndexes(const std::string& path, int width, int height,
                                const std::string& workDir);

// The video elementary stream (the payloads of the 0xE0 packets, in order).
std::vector<uint8_t> VideoElementaryStream(const testsupport::PsStream& ps,
                                           const std::vector<uint8_t>& bytes);
// The first packet of a stream id, or null.
const testsupport::PsPacket* FirstPacket(const testsupport::PsStream& ps, uint8_t streamId);
const testsupport::PsPacket* LastPacket(const testsupport::PsStream& ps, uint8_t streamId);

// Offsets of every start code 00 00 01 code in the bytes.
std::vector<size_t> StartCodes(const std::vector<uint8_t>& es, uint8_t code);

constexpr uint8_t kVideoStreamId = 0xE0;
constexpr uint8_t kAudioStreamId = 0xC0;

} // namespace tarvik::e2e

// A reader of MPEG-1 audio elementary streams (ISO/IEC 11172-3 2.4.1): frame headers, and
// the Layer II audio data of a frame (allocation, SCFSI, scale factors, sample codes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct MpegAudioHeader {
    std::size_t offset = 0; // of the syncword in the stream
    std::uint8_t bytes[4] = {};
    int id = 0;            // 1 = MPEG-1
    int layer = 0;         // 1..3 (from the layer code 4 - layer)
    int protectionBit = 0; // 1 = no CRC
    int bitrateIndex = 0;
    int samplingFrequency = 0; // the 2-bit index
    int paddingBit = 0;
    int privateBit = 0;
    int mode = 0;
    int modeExtension = 0;
    int copyright = 0;
    int original = 0;
    int emphasis = 0;
    int bitrateKbps = 0;
    int sampleRate = 0;
    std::size_t frameBytes = 0; // the whole frame, padding slot included
};

struct MpegAudioStream {
    std::vector<MpegAudioHeader> frames;
    std::string error; // empty when every byte belonged to a well-formed frame
};

// Walks the stream frame by frame from offset 0. Stops at the first place that is not a
// valid header (or a frame that runs past the end) and says why in error.
MpegAudioStream ParseMpegAudioStream(const std::vector<std::uint8_t>& bytes);

// The audio data of one Layer II frame, as a decoder reads it.
struct Layer2FrameData {
    int sblimit = 0; // subbands with an allocation field
    int channels = 0;
    int allocation[2][32] = {};
    int scfsi[2][32] = {};
    int scalefactor[2][3][32] = {}; // per part, after the SCFSI expansion
    int sampleCode[2][32][36] = {}; // per subband sample, ungrouped
    int quantSteps[2][32] = {};     // steps of the allocated quantiser, 0 when none
    std::size_t dataBits = 0;       // header, side information and samples, without stuffing
    std::string error;              // empty when the frame is well formed
};

// Reads the audio data of the Layer II frame whose header is at header.offset. The
// allocation table follows from the bit rate per channel and the sampling frequency.
Layer2FrameData ParseLayer2Frame(const std::vector<std::uint8_t>& bytes,
                                 const MpegAudioHeader& header);

} // namespace testsupport

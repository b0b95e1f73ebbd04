// Decoding with the ffmpeg and mpeg2dec command-line tools, the tests' independent
// decoders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct FfmpegDecode {
    bool started = false; // false when ffmpeg could not be run at all
    int exitCode = -1;
    std::string errors;            // everything ffmpeg wrote to stderr
    std::vector<std::uint8_t> yuv; // decoded frames, planar 4:2:0, in display order
};

// Decodes inputPath with `ffmpeg -v error -xerror -err_detect +explode` into raw
// yuv420p frames. workDir holds the output and the captured stderr.
FfmpegDecode DecodeStrictToYuv420(const std::string& inputPath, const std::string& workDir);

struct Mpeg2decDecode {
    bool started = false; // false when mpeg2dec could not be run at all
    int exitCode = -1;
    int width = 0, height = 0;     // of the decoded pictures
    std::vector<std::uint8_t> yuv; // decoded frames, planar 4:2:0, in display order
};

// Decodes the video elementary stream at inputPath with mpeg2dec (plain C build) into
// 4:2:0 frames. mpeg2dec reports no stream errors: callers compare the pictures.
Mpeg2decDecode DecodeWithMpeg2dec(const std::string& inputPath, const std::string& workDir);

} // namespace testsupport

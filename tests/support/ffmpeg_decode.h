// Decoding with the ffmpeg command-line tool, the tests' independent decoder.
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

} // namespace testsupport

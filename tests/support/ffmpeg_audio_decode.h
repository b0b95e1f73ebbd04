// Decoding audio with the ffmpeg command-line tool, the tests' independent decoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct FfmpegAudioDecode {
    bool started = false; // false when ffmpeg could not be run at all
    int exitCode = -1;
    std::string errors;            // everything ffmpeg wrote to stderr
    std::vector<std::int16_t> pcm; // decoded samples, interleaved signed 16-bit
};

// Decodes the audio of inputPath with `ffmpeg -v error -xerror -err_detect +explode` into
// interleaved 16-bit PCM. format forces the input format ("mp3", the MPEG audio demuxer, for an elementary stream;
// empty lets ffmpeg probe). workDir holds the output and the captured stderr.
FfmpegAudioDecode DecodeAudioStrictToS16(const std::string& inputPath, const std::string& format,
                                         const std::string& workDir);

} // namespace testsupport

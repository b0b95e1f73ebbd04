// Decoding audio with the ffmpeg command-line tool.
#include "tests/support/ffmpeg_audio_decode.h"

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/support/run_command.h"

namespace testsupport {

FfmpegAudioDecode DecodeAudioStrictToS16(const std::string& inputPath, const std::string& format,
                                         const std::string& workDir) {
    FfmpegAudioDecode result;
    const std::string out = workDir + "/decoded.s16";
    const std::string err = workDir + "/ffmpeg-audio.stderr";
    std::string cmd = "ffmpeg -nostdin -hide_banner -v error -xerror -err_detect +explode ";
    if (!format.empty())
        cmd += "-f " + shellQuote(format) + " ";
    cmd += "-i " + shellQuote(inputPath) + " -vn -f s16le -acodec pcm_s16le -y " + shellQuote(out) +
           " 2>" + shellQuote(err);
    const int status = std::system(cmd.c_str());
    if (status == -1 || !WIFEXITED(status))
        return result;
    result.exitCode = WEXITSTATUS(status);
    result.started = result.exitCode != 127;
    std::ifstream errIn(err, std::ios::binary);
    result.errors.assign(std::istreambuf_iterator<char>(errIn), std::istreambuf_iterator<char>());
    std::ifstream pcmIn(out, std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(pcmIn)),
                          std::istreambuf_iterator<char>());
    result.pcm.resize(raw.size() / 2);
    std::memcpy(result.pcm.data(), raw.data(), result.pcm.size() * 2);
    return result;
}

} // namespace testsupport

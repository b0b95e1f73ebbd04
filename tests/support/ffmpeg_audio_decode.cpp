// Decoding audio with the ffmpeg command-line tool.
#include "tests/support/ffmpeg_audio_decode.h"

#include <cstring>

#include "tests/support/run_command.h"
#include "tests/support/temp_files.h"

namespace testsupport {

FfmpegAudioDecode DecodeAudioStrictToS16(const std::string& inputPath, const std::string& format,
                                         const std::string& workDir) {
    FfmpegAudioDecode result;
    const std::string out = workDir + "/decoded.s16";
    const std::string err = workDir + "/ffmpeg-audio.stderr";
    // -xerror with +explode turns stream damage into a failing exit code instead of silent
    // concealment, and -nostdin keeps ffmpeg from reading the test run's input.
    std::string cmd = "ffmpeg -nostdin -hide_banner -v error -xerror -err_detect +explode ";
    if (!format.empty())
        cmd += "-f " + shellQuote(format) + " ";
    cmd += "-i " + shellQuote(inputPath) + " -vn -f s16le -acodec pcm_s16le -y " + shellQuote(out) +
           " 2>" + shellQuote(err);
    const int status = runShell(cmd);
    // A negative status leaves the defaults: started false, exitCode -1 and no samples.
    if (status < 0)
        return result;
    result.exitCode = status;
    result.started = result.exitCode != 127;
    result.errors = readFileOrEmpty(err);
    const std::string raw = readFileOrEmpty(out);
    // Rounds down to whole samples: 7 bytes give 3 samples, and the copy below then takes 6 bytes,
    // never more than raw holds.
    result.pcm.resize(raw.size() / 2);
    std::memcpy(result.pcm.data(), raw.data(), result.pcm.size() * 2);
    return result;
}

} // namespace testsupport

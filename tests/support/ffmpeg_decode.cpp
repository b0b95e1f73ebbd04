// Decoding with the ffmpeg command-line tool.
#include "tests/support/ffmpeg_decode.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace testsupport {

namespace {

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

FfmpegDecode DecodeStrictToYuv420(const std::string& inputPath, const std::string& workDir) {
    FfmpegDecode result;
    std::string out = workDir + "/decoded.yuv";
    std::string err = workDir + "/ffmpeg.stderr";
    std::string cmd = "ffmpeg -nostdin -hide_banner -v error -xerror -err_detect +explode -i " +
                      quoted(inputPath) +
                      " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -y " + quoted(out) +
                      " 2>" + quoted(err);
    int status = std::system(cmd.c_str());
    if (status == -1 || !WIFEXITED(status))
        return result;
    result.exitCode = WEXITSTATUS(status);
    result.started = result.exitCode != 127; // the shell's "command not found"
    result.errors = slurp(err);
    std::string yuv = slurp(out);
    result.yuv.assign(yuv.begin(), yuv.end());
    return result;
}

} // namespace testsupport

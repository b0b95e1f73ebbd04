// Decoding with the ffmpeg and mpeg2dec command-line tools.
#include "tests/support/ffmpeg_decode.h"

#include "tests/support/run_command.h"
#include "tests/support/temp_files.h"

namespace testsupport {

FfmpegDecode DecodeStrictToYuv420(const std::string& inputPath, const std::string& workDir) {
    FfmpegDecode result;
    std::string out = workDir + "/decoded.yuv";
    std::string err = workDir + "/ffmpeg.stderr";
    // Passthrough keeps ffmpeg from repeating or dropping frames to even out the timestamps, which
    // would break a picture by picture comparison.
    std::string cmd = "ffmpeg -nostdin -hide_banner -v error -xerror -err_detect +explode -i " +
                      shellQuote(inputPath) +
                      " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -y " + shellQuote(out) +
                      " 2>" + shellQuote(err);
    const int status = runShell(cmd);
    if (status < 0)
        return result;
    result.exitCode = status;
    result.started = result.exitCode != 127; // the shell's "command not found"
    result.errors = readFileOrEmpty(err);
    std::string yuv = readFileOrEmpty(out);
    result.yuv.assign(yuv.begin(), yuv.end());
    return result;
}

namespace {

// Reads the next unsigned number of a PGM header, skipping blanks and comments.
bool pgmNumber(const std::string& data, std::size_t& pos, int& value) {
    while (pos < data.size()) {
        char c = data[pos];
        if (c == '#') {
            // Stops on the newline itself, which the blank branch then skips on the next turn.
            while (pos < data.size() && data[pos] != '\n')
                ++pos;
        } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            ++pos;
        } else {
            break;
        }
    }
    // The end of the data or a byte that is no digit fails here, with value left as the caller set
    // it.
    if (pos >= data.size() || data[pos] < '0' || data[pos] > '9')
        return false;
    value = 0;
    // Leaves pos on the first byte after the digits, so the caller can step over exactly one blank
    // before the pixels.
    while (pos < data.size() && data[pos] >= '0' && data[pos] <= '9')
        value = value * 10 + (data[pos++] - '0');
    return true;
}

} // namespace

// The output file is a run of PGM images with nothing between them. The loop takes them one by one
// and stops at the first that is malformed or cut short, keeping the pictures already gathered.
Mpeg2decDecode DecodeWithMpeg2dec(const std::string& inputPath, const std::string& workDir) {
    Mpeg2decDecode result;
    std::string out = workDir + "/mpeg2dec.pgm";
    std::string cmd = "mpeg2dec -c -o pgmpipe " + shellQuote(inputPath) + " >" + shellQuote(out) +
                      " 2>" + shellQuote(workDir + "/mpeg2dec.stderr");
    const int status = runShell(cmd);
    if (status < 0)
        return result;
    result.exitCode = status;
    result.started = result.exitCode != 127;
    // Each picture is a PGM of width x (height * 3 / 2): the luminance rows, then per
    // chroma row the Cb row followed by the Cr row.
    std::string data = readFileOrEmpty(out);
    std::size_t pos = 0;
    while (pos + 2 <= data.size() && data[pos] == 'P' && data[pos + 1] == '5') {
        pos += 2;
        int w = 0, h = 0, maxval = 0;
        if (!pgmNumber(data, pos, w) || !pgmNumber(data, pos, h) || !pgmNumber(data, pos, maxval) ||
            maxval != 255)
            break;
        // Only one byte may be skipped: the pixel data starts right after it, and a pixel may have
        // the same value as a blank.
        ++pos; // the single blank after the header
        const std::size_t bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
        // The layout needs an even width, to halve the chroma rows, and a height divisible by 3.
        // The size test keeps the copies below inside data when the last picture is incomplete.
        if (w % 2 != 0 || h % 3 != 0 || pos + bytes > data.size())
            break;
        // For a 352 x 432 image this gives 288 luminance rows, leaving 144 rows that each hold 176
        // Cb and 176 Cr bytes.
        const int lumaRows = h / 3 * 2;
        // Overwritten for each picture, so the result carries the size of the last one accepted.
        result.width = w;
        result.height = lumaRows;
        const auto* p = reinterpret_cast<const std::uint8_t*>(data.data()) + pos;
        const std::size_t luma = static_cast<std::size_t>(w) * static_cast<std::size_t>(lumaRows);
        result.yuv.insert(result.yuv.end(), p, p + luma);
        const int cw = w / 2, ch = lumaRows / 2;
        // Going through all rows of one plane before the other undoes the side by side layout: the
        // result gets the whole Cb plane, then the whole Cr plane.
        for (int plane = 0; plane < 2; ++plane)
            for (int r = 0; r < ch; ++r) {
                const std::uint8_t* row = p + luma + static_cast<std::size_t>(r) * w + plane * cw;
                result.yuv.insert(result.yuv.end(), row, row + cw);
            }
        pos += bytes;
    }
    return result;
}

} // namespace testsupport

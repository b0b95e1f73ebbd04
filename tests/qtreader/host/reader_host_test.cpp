// The plug-in module driven from outside by the test host, in a child process: the debug
// switch on the command line, and a real movie read against ffmpeg's own decode.
#include "tests/support/run_command.h"
#include "tests/support/temp_files.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using testsupport::readFileBytes;
using testsupport::runCommand;
using testsupport::shellQuote;
using testsupport::TempDir;

namespace {

// The result is one shell command line. The program path is quoted here but args goes in as it
// stands, so callers quote their own paths.
std::string host(const std::string& args) {
    return shellQuote(QELBRIN_HOST) + " " + args;
}

std::string movie() {
    return std::string(QTREADER_FIXTURES) + "/t600.mov";
}

// What the host writes to stderr, its stdout dropped.
std::string hostStderr(const std::string& args) {
    // The order of the redirections matters: stderr is joined to the captured stream first, and
    // only then does stdout go to /dev/null. Swapped, both would be dropped.
    return runCommand(host(args) + " 2>&1 >/dev/null");
}

TEST(ReaderBoundaryHost, TheDebugSwitchAnywhereOnTheCommandLineShowsTheExportReport) {
    TempDir dir;
    const std::string path =
        dir.writeFile("movie.syn", "movietoolbox-synthetic 1\nsize 8 6\nscale 600\nduration 600\n");
    const std::string read =
        shellQuote(path) + " --audio-from 0 --chunk 4410 --out " + shellQuote(dir.file("pcm"));
    // Puts the switch behind 100000 other characters, so a search limited to the start of the
    // command line would miss it.
    const std::string longArgument(100000, 'x');
    struct Case {
        const char* name;
        std::string extra;
        bool report;
    } cases[] = {
        {"no switch", "", false},
        {"-DEBUG", "-DEBUG", true},
        {"inside a word", "x-DeBuGx", true},
        {"after 100000 characters", longArgument + " -debug", true},
        {"a near miss", "-debu -deb ug", false},
    };
    for (const Case& c : cases) {
        // The extra text is not quoted, so the near miss arrives as the words -debu, -deb and ug,
        // which do not spell the switch even when read as one line.
        const std::string err = hostStderr(read + " " + c.extra);
        // The message box sink writes one line per box, its line break as " / ".
        const bool reported =
            err.find("QuickTime Movie Reader: Sound export maximum / buffer size: ") !=
            std::string::npos;
        EXPECT_EQ(reported, c.report) << c.name << ": " << err;
        if (c.report) {
            EXPECT_NE(err.find(" KB\n"), std::string::npos) << c.name << ": " << err;
        } else {
            // Without the switch stderr has to be wholly empty, so any other message fails the
            // case too.
            EXPECT_EQ(err, "") << c.name;
        }
    }
}

TEST(ReaderBoundaryHost, NoSoundIsAnEmptyFile) {
    TempDir dir;
    const std::string path = dir.writeFile(
        "silent.syn", "movietoolbox-synthetic 1\nsize 8 6\nsound none\nduration 600\n");
    const std::string out = dir.file("pcm");
    runCommand(host(shellQuote(path) + " --audio-from 0 --chunk 4410 --out " + shellQuote(out)));
    // A chunk size was given, yet nothing may be written for a movie without sound: no header and
    // no silence.
    EXPECT_EQ(testsupport::fileSize(out), 0);
}

TEST(ReaderHost, InfoMatchesTheMovie) {
    // Both lines describe ten seconds: 6000 units at 600 a second, and 441000 sound frames at
    // 44100 a second.
    EXPECT_EQ(runCommand(host(shellQuote(movie()) + " --info")),
              "video 6000 0 600 1 320 240 24\naudio 441000 0 44100 1 2 16 4\n");
    // The same facts as ffprobe reads them.
    const std::string probe = runCommand(
        "ffprobe -v error -show_entries stream=codec_type,duration_ts,time_base,width,height,"
        "sample_rate,channels -of compact=p=0:nk=1 " +
        shellQuote(movie()));
    // ffprobe prints the fields in its own order, not in the order asked for, and without their
    // names, so each stream is looked for as a piece of the output.
    EXPECT_NE(probe.find("video|320|240|1/600|6000"), std::string::npos) << probe;
    EXPECT_NE(probe.find("audio|44100|2|1/44100|441000"), std::string::npos) << probe;
}

TEST(ReaderHost, FramesEqualTheDecode) {
    TempDir dir;
    const std::string out = dir.file("frame");
    // A frame lasts 24 units. 0 and 23 are the first and last unit of frame 0, 1500 is the middle
    // of frame 62, and 5999 is the last unit of frame 249.
    for (int t : {0, 23, 1500, 5999}) {
        for (bool bottomUp : {false, true}) {
            runCommand(host(shellQuote(movie()) + " --frame " + std::to_string(t) +
                            (bottomUp ? " --bottom-up" : "") + " --out " + shellQuote(out)));
            // The integer division turns the time into a frame number, 1500 / 24 = 62. The comma
            // inside eq() is escaped because a bare one would end the filter.
            const std::string reference = runCommand(
                "ffmpeg -nostdin -v error -i " + shellQuote(movie()) + " -vf 'select=eq(n\\," +
                std::to_string(t / 24) + ")" + (bottomUp ? ",vflip" : "") +
                "' -frames:v 1 -f rawvideo -pix_fmt bgr24 -");
            // Checked before comparing, since a failed ffmpeg gives an empty reference that an
            // empty output file would equal. Rows are 960 bytes, without padding.
            ASSERT_EQ(reference.size(), 320u * 240 * 3);
            EXPECT_TRUE(readFileBytes(out) == reference) << "t " << t << " bottom-up " << bottomUp;
        }
    }
}

// Raw interleaved 16-bit stereo without a header, so frame n starts at byte 4 * n.
std::string referenceSound() {
    return runCommand("ffmpeg -nostdin -v error -i " + shellQuote(movie()) +
                      " -vn -f s16le -c:a pcm_s16le -ar 44100 -ac 2 -");
}

TEST(ReaderHost, SoundEqualsTheDecode) {
    const std::string reference = referenceSound();
    ASSERT_EQ(reference.size(), 1764000u);
    TempDir dir;
    // 88200 is two seconds in, so the second read must equal the reference from byte 352800 on.
    for (uint32_t first : {0u, 88200u}) {
        const std::string out = dir.file("pcm" + std::to_string(first));
        runCommand(host(shellQuote(movie()) + " --audio-from " + std::to_string(first) +
                        " --chunk 4410 --out " + shellQuote(out)));
        EXPECT_TRUE(readFileBytes(out) == reference.substr(size_t(first) * 4))
            << "from frame " << first;
    }
}

TEST(ReaderHostThreads, TwoHandlesReadAtOnce) {
    const std::string reference = referenceSound();
    ASSERT_EQ(reference.size(), 1764000u);
    TempDir dir;
    const std::string a = dir.file("from0"), b = dir.file("from3");
    // Each --audio-from is paired with the --out after it. The two reads start three seconds
    // apart, so a position shared between the handles would show as wrong bytes in at least one
    // file.
    runCommand(host(shellQuote(movie()) + " --threads --chunk 4410 --audio-from 0 --out " +
                    shellQuote(a) + " --audio-from 132300 --out " + shellQuote(b)));
    EXPECT_TRUE(readFileBytes(a) == reference);
    EXPECT_TRUE(readFileBytes(b) == reference.substr(132300 * 4));
}

} // namespace

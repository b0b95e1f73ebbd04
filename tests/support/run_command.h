// Runs a shell command line and captures its standard output, for tests that check our
// output against an independent tool (ffmpeg, ffprobe).
#pragma once

#include <string>

namespace testsupport {

// The command's standard output; throws std::runtime_error when it cannot be started or
// exits with a non-zero status.
std::string runCommand(const std::string& commandLine);

// Runs commandLine through the shell, its output going where the line sends it: the exit
// status, or -1 when it could not be run or did not exit normally (the shell answers 127 for
// a command it cannot find).
int runShell(const std::string& commandLine);

// What vcdimager (-t type: vcd2, svcd) says, standard error included, about file as the only
// track of a new disc image made in folder: one line starting "finished ok" when it has nothing
// to object to.
std::string vcdimagerReport(const std::string& file, const std::string& type,
                            const std::string& folder);

// The text quoted for a POSIX shell.
std::string shellQuote(const std::string& text);

} // namespace testsupport

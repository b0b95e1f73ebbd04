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

// The text quoted for a POSIX shell.
std::string shellQuote(const std::string& text);

} // namespace testsupport

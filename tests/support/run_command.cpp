// Command runner for tests.
#include "tests/support/run_command.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <sys/wait.h>

namespace testsupport {

// Runs command lines through the shell: runCommand captures output and throws on anything but exit
// status 0, runShell returns the status, and vcdimagerReport passes runCommand a line built with
// shellQuote.
std::string runCommand(const std::string& commandLine) {
    FILE* pipe = popen(commandLine.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot start: " + commandLine);
    std::string out;
    char buf[65536];
    size_t n;
    // Reads up to end of file before pclose, so the command can write all its output.
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    const int status = pclose(pipe);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("failed: " + commandLine);
    return out;
}

int runShell(const std::string& commandLine) {
    const int status = std::system(commandLine.c_str());
    if (status == -1 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

std::string shellQuote(const std::string& text) {
    std::string q = "'";
    for (char c : text) {
        // A single quote cannot stand inside single quotes, so it closes them, adds an escaped
        // quote and reopens them: it's becomes 'it'\''s'.
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

std::string vcdimagerReport(const std::string& file, const std::string& type,
                            const std::string& folder) {
    const std::string image = folder + "/image";
    // The pipe carries only standard output, so standard error is merged into it.
    return runCommand("vcdimager -t " + shellQuote(type) + " -c " + shellQuote(image + ".cue") +
                      " -b " + shellQuote(image + ".bin") + " " + shellQuote(file) + " 2>&1");
}

} // namespace testsupport

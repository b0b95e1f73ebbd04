// The folder of the program file.
#pragma once

#include <string>

namespace zolvane {

// The program file's folder without a trailing '/', computed on the first call and kept.
// Callers append "/" and a name.
std::string GetProgramFolder();
// Replaces the folder for the rest of the run (tests); empty computes it again.
void SetProgramFolderForTesting(const std::string& folder);

} // namespace zolvane

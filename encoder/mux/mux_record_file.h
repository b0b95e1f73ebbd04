// The SVCD record file: where the multiplexer notes the sector of every I picture while it
// writes, for the scan-offset pass at the file's end.
#pragma once

#include <cstdio>
#include <string>

namespace tarvik {

// Six letters or digits, fresh at every call.
std::string RandomRecordTail();

// Creates the record file of the output at outputPath under a fresh name in the output's
// folder: the output's name with "svcd." and a tail from MuxFileHook().recordNameTail
// appended, or "svcd." and a tail alone where that name would be too long. Each name is
// created exclusively with mode 0600, so no existing file or link is followed, truncated
// or taken over (a leftover of an earlier run included); a name that exists already is
// passed over for the next tail. Returns the file open for binary writing and its name,
// or null with name empty when no name could be created.
std::FILE* CreateRecordFile(const std::string& outputPath, std::string& name);

} // namespace tarvik

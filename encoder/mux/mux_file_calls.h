// The file calls of the multiplexer's output, through one table so tests can count them and
// make them fail.
#pragma once

#include "platform/win/win_files.h"

namespace tarvik {

struct MuxFileCalls {
    CreateFileAFn* createFile = &::CreateFileA;
    WriteFileFn* writeFile = &::WriteFile;
    FlushFileBuffersFn* flushFileBuffers = &::FlushFileBuffers;
    SetEndOfFileFn* setEndOfFile = &::SetEndOfFile;
    CloseHandleFn* closeHandle = &::CloseHandle;
};

// The table every multiplexer call goes through; the platform's calls unless a test has
// replaced entries (single-threaded, like the multiplexer itself).
MuxFileCalls& MuxFileHook();

} // namespace tarvik

// The file calls of the multiplexer's output, through one table so tests can count them and
// make them fail.
#pragma once

#include <cstdio>
#include <string>

#include "encoder/mux/mux_record_file.h"

#include "platform/win/win_files.h"

namespace tarvik {

struct MuxFileCalls {
    CreateFileAFn* createFile = &::CreateFileA;
    WriteFileFn* writeFile = &::WriteFile;
    FlushFileBuffersFn* flushFileBuffers = &::FlushFileBuffers;
    SetEndOfFileFn* setEndOfFile = &::SetEndOfFile;
    CloseHandleFn* closeHandle = &::CloseHandle;
    ReadFileFn* readFile = &::ReadFile;
    SetFilePointerFn* setFilePointer = &::SetFilePointer;
    // The SVCD record file's reopen for the scan-offset pass.
    std::FILE* (*openRecordFile)(const char* path, const char* mode) = &std::fopen;
    // The tails that make the SVCD record file's name fresh (mux_record_file.h).
    std::string (*recordNameTail)() = &RandomRecordTail;
};

// The table every multiplexer call goes through; the platform's calls unless a test has
// replaced entries (single-threaded, like the multiplexer itself).
MuxFileCalls& MuxFileHook();

} // namespace tarvik

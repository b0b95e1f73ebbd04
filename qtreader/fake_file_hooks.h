// Receiving the movie toolbox's WAVE export in memory. While a sound export sink lives, the
// toolbox's six file imports are replaced by hooks: a file named by FakeFileName is served from
// its sink, every other file call goes to the function the hook replaced, unchanged.
#pragma once

#include "platform/win/win_files.h"

#include <cstdint>
#include <string>

// The import address table and name table of one DLL in one loaded module. Holds no
// reference on the module: the tables stay valid only while someone else keeps it loaded.
class ImportPatch {
  public:
    // Finds the tables of dll (compared without case) in module, which must already be
    // loaded (it is never loaded here). Tables are left null when the module is not loaded,
    // has no valid import descriptor, or does not import from dll.
    void Locate(const char* module, const char* dll);

    // Replaces the import named function (compared exactly) by newPointer and stores the
    // pointer it held in *oldPointer. The slot's page is made writable for the store only
    // and gets back exactly the protection it had. False, with nothing changed, without
    // tables, when the function is not imported, or when the page cannot be made writable.
    bool Swap(const char* function, void* newPointer, void** oldPointer);

    // Puts saved back into the slot of function (a Swap whose old pointer is dropped).
    bool Restore(const char* function, void* saved);

    bool Located() const { return addressTable_ != nullptr; }
    void** AddressTable() const { return addressTable_; }

  private:
    const void* base_ = nullptr; // the module's import descriptor
    void** addressTable_ = nullptr;
    const char* const* nameTable_ = nullptr;
};

// The receiver of one fake file. The first sink of the process installs the hooks in the
// movie toolbox's imports and makes a private folder (mode 0700) in the temp folder that fake
// names point into; the last one puts the original imports back and removes the folder.
// Fake file handles are the sink's address; they are dropped from the open table when the
// sink is destroyed, and destruction waits for a Write in progress on another thread. That
// wait happens after a derived sink's own members are gone: a derived sink stops whatever
// writes to it before its destructor ends.
class SoundExportSink {
  public:
    SoundExportSink();
    virtual ~SoundExportSink();
    SoundExportSink(const SoundExportSink&) = delete;
    SoundExportSink& operator=(const SoundExportSink&) = delete;

    // Bytes written to the fake file at position (the file position before the write), on
    // the writing thread with no lock of the hooks held. True accepts them (the write
    // succeeds and the position advances), false refuses them (the write fails with the last
    // error untouched). The base accepts and discards everything.
    virtual bool Write(uint32_t position, const void* data, uint32_t count);

  private:
    friend struct FakeFileAccess;
    ImportPatch patch_; // the toolbox's KERNEL32.DLL imports
    // Guarded by the hooks' lock.
    uint32_t position_ = 0;
    uint32_t size_ = 0;
    uint32_t writesInProgress_ = 0;
};

// The name under which the toolbox's file calls reach this sink: the prefix of the private
// folder followed by the sink's 64-bit object id in decimal. Empty when the private folder
// could not be made; such a name opens nothing.
std::string FakeFileName(const SoundExportSink& sink);

// The index of handle in the table of open fake files (opening order), or -1.
int FindFakeHandle(HANDLE handle);

// How many fake file handles are open (for tests and diagnostics).
uint32_t FakeHandleCount();

// The replacements of the toolbox's file imports. A fake handle (or, for HookCreateFileA, a
// fake file name of a live sink while fewer than 200 fake handles are open) is served from
// its sink; anything else goes to the replaced function with the same arguments, and its
// result and last error come back unchanged.
//
// On fake files: overlapped I/O and an unknown move method fail with ERROR_INVALID_PARAMETER;
// a non-zero high part of a move fails with ERROR_SEEK; a move before the start fails with
// ERROR_NEGATIVE_SEEK and keeps the position; a read reads an empty file at position 0 and
// fails without an error code elsewhere; SetEndOfFile sets the size to the position; closing
// never touches the sink.
CreateFileAFn HookCreateFileA;
WriteFileFn HookWriteFile;
ReadFileFn HookReadFile;
SetFilePointerFn HookSetFilePointer;
SetEndOfFileFn HookSetEndOfFile;
CloseHandleFn HookCloseHandle;

// The import descriptor of the toolbox's file calls, and the calls made through its slots.
#include "platform/movietoolbox/toolbox_internal.h"

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace platform::mtb {
namespace {

const char* const kImportNames[kImportSlotCount + 1] = {
    "CreateFileA",  "WriteFile",   "ReadFile", "SetFilePointer",
    "SetEndOfFile", "CloseHandle", nullptr};

size_t pageBytes() {
    return size_t(sysconf(_SC_PAGESIZE));
}

// Filled at load and then made read-only; a page of its own so that making it writable for a
// patch exposes nothing else.
void** mapAddressTable() {
    const size_t page = pageBytes();
    void* mem = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED)
        std::abort(); // at load: the toolbox cannot work without its table
    auto** table = static_cast<void**>(mem);
    table[kImportCreateFileA] = reinterpret_cast<void*>(&::CreateFileA);
    table[kImportWriteFile] = reinterpret_cast<void*>(&::WriteFile);
    table[kImportReadFile] = reinterpret_cast<void*>(&::ReadFile);
    table[kImportSetFilePointer] = reinterpret_cast<void*>(&::SetFilePointer);
    table[kImportSetEndOfFile] = reinterpret_cast<void*>(&::SetEndOfFile);
    table[kImportCloseHandle] = reinterpret_cast<void*>(&::CloseHandle);
    table[kImportSlotCount] = nullptr;
    if (mprotect(mem, page, PROT_READ) != 0)
        std::abort();
    return table;
}

void** const addressTable = mapAddressTable();

// The page goes with the module: a toolbox loaded and unloaded again and again maps one page
// at a time, never more. Nothing calls through the table once the module's calls are gone.
struct AddressTableUnmapper {
    ~AddressTableUnmapper() { munmap(addressTable, pageBytes()); }
} const addressTableUnmapper;

} // namespace

void** importAddressTable() {
    return addressTable;
}

HANDLE fileCreate(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
    return importSlot<CreateFileAFn>(kImportCreateFileA)(
        path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool fileWrite(HANDLE file, const void* data, DWORD count) {
    DWORD written = 0;
    return importSlot<WriteFileFn>(kImportWriteFile)(file, data, count, &written, nullptr) &&
           written == count;
}

bool fileRead(HANDLE file, void* data, DWORD count, DWORD* got) {
    *got = 0;
    return importSlot<ReadFileFn>(kImportReadFile)(file, data, count, got, nullptr) != FALSE;
}

int64_t fileSeek(HANDLE file, int64_t distance, DWORD method) {
    LONG high = LONG(distance >> 32);
    SetLastError(NO_ERROR);
    DWORD low = importSlot<SetFilePointerFn>(kImportSetFilePointer)(
        file, LONG(uint32_t(distance & 0xFFFFFFFF)), &high, method);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR)
        return -1;
    return int64_t((uint64_t(uint32_t(high)) << 32) | low);
}

bool fileSetEnd(HANDLE file) {
    return importSlot<SetEndOfFileFn>(kImportSetEndOfFile)(file) != FALSE;
}

bool fileClose(HANDLE file) {
    return importSlot<CloseHandleFn>(kImportCloseHandle)(file) != FALSE;
}

bool fileReadAt(HANDLE file, int64_t offset, void* data, DWORD count) {
    if (fileSeek(file, offset, FILE_BEGIN) != offset)
        return false;
    auto* p = static_cast<uint8_t*>(data);
    while (count > 0) {
        DWORD got = 0;
        if (!fileRead(file, p, count, &got) || got == 0)
            return false;
        p += got;
        count -= got;
    }
    return true;
}

namespace {

uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint64_t be64(const uint8_t* p) {
    return (uint64_t(be32(p)) << 32) | be32(p + 4);
}

// Walks the boxes in [begin, end) for one of the given type; its payload range on success.
bool findBox(HANDLE file, int64_t begin, int64_t end, uint32_t type, int64_t* payload,
             int64_t* payloadEnd) {
    int64_t pos = begin;
    while (pos + 8 <= end) {
        uint8_t head[16];
        if (!fileReadAt(file, pos, head, 8))
            return false;
        uint64_t size = be32(head);
        int64_t headSize = 8;
        if (size == 1) {
            if (pos + 16 > end || !fileReadAt(file, pos + 8, head + 8, 8))
                return false;
            size = be64(head + 8);
            headSize = 16;
        } else if (size == 0) {
            size = uint64_t(end - pos);
        }
        if (size < uint64_t(headSize) || size > uint64_t(end - pos))
            return false;
        if (be32(head + 4) == type) {
            *payload = pos + headSize;
            *payloadEnd = pos + int64_t(size);
            return true;
        }
        pos += int64_t(size);
    }
    return false;
}

int32_t saturate32(uint64_t v) {
    return v > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(v);
}

} // namespace

bool readMovieHeader(HANDLE file, int32_t* timeScale, int32_t* duration, bool* fragmented) {
    const int64_t end = fileSeek(file, 0, FILE_END);
    if (end <= 0)
        return false;
    int64_t moov, moovEnd, mvhd, mvhdEnd, mvex, mvexEnd;
    if (!findBox(file, 0, end, fourCC("moov"), &moov, &moovEnd) ||
        !findBox(file, moov, moovEnd, fourCC("mvhd"), &mvhd, &mvhdEnd))
        return false;
    *fragmented = findBox(file, moov, moovEnd, fourCC("mvex"), &mvex, &mvexEnd);
    uint8_t body[32];
    if (mvhdEnd - mvhd < 20 || !fileReadAt(file, mvhd, body, 1))
        return false;
    if (body[0] == 1) { // version 1: 64-bit times and duration
        if (mvhdEnd - mvhd < 32 || !fileReadAt(file, mvhd, body, 32))
            return false;
        *timeScale = saturate32(be32(body + 20));
        *duration = saturate32(be64(body + 24));
    } else {
        if (!fileReadAt(file, mvhd, body, 20))
            return false;
        *timeScale = saturate32(be32(body + 12));
        *duration = saturate32(be32(body + 16));
    }
    return *timeScale > 0;
}

} // namespace platform::mtb

// Exported for the plug-in's patcher, which finds the table by the descriptor.
extern "C" __attribute__((visibility("default")))
const ToolboxImportDescriptor movieToolboxImports = {
    kImportDescriptorMagic, sizeof(ToolboxImportDescriptor), "KERNEL32.DLL",
    platform::mtb::kImportNames, const_cast<void**>(platform::mtb::addressTable)};

// Tarvik and Lumvor loaded into one process each keep their own copy of the library's levels:
// the hidden primCpuLevel and kernCpuLevel are found through each module's own symbol table
// and load base, since neither module exports them.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

#include "tests/support/temp_files.h"

namespace picutiltest {
namespace {

// The value (offset from the load base) of a symbol in a 64-bit ELF file's .symtab; 0 when
// the file has no such symbol.
uint64_t SymtabValue(const std::string& path, const char* name) {
    const std::string file = testsupport::readFileBytes(path);
    if (file.size() < sizeof(Elf64_Ehdr))
        return 0;
    Elf64_Ehdr header;
    std::memcpy(&header, file.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return 0;
    auto section = [&](size_t index) {
        Elf64_Shdr s;
        std::memcpy(&s, file.data() + header.e_shoff + index * header.e_shentsize, sizeof s);
        return s;
    };
    for (size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr symtab = section(i);
        if (symtab.sh_type != SHT_SYMTAB)
            continue;
        const Elf64_Shdr strtab = section(symtab.sh_link);
        for (size_t at = 0; at + sizeof(Elf64_Sym) <= symtab.sh_size; at += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            std::memcpy(&sym, file.data() + symtab.sh_offset + at, sizeof sym);
            if (ELF64_ST_TYPE(sym.st_info) == STT_OBJECT && sym.st_shndx != SHN_UNDEF &&
                std::strcmp(file.data() + strtab.sh_offset + sym.st_name, name) == 0)
                return sym.st_value;
        }
    }
    return 0;
}

class LoadedModule {
  public:
    explicit LoadedModule(const char* path)
        : path_(path), handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~LoadedModule() {
        if (handle_)
            dlclose(handle_);
    }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;
    bool loaded() const { return handle_ != nullptr; }

    // A hidden 32-bit atomic of the module, by name; null when it has none.
    std::atomic<int32_t>* level(const char* name) const {
        link_map* map = nullptr;
        if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || !map)
            return nullptr;
        const uint64_t offset = SymtabValue(path_, name);
        return offset ? reinterpret_cast<std::atomic<int32_t>*>(map->l_addr + offset) : nullptr;
    }

  private:
    std::string path_;
    void* handle_;
};

TEST(TwoModules, TarvikAndLumvorKeepSeparateLevels) {
    LoadedModule tarvik(TARVIK_MODULE_PATH), lumvor(LUMVOR_MODULE_PATH);
    ASSERT_TRUE(tarvik.loaded()) << dlerror();
    ASSERT_TRUE(lumvor.loaded()) << dlerror();
    for (const char* name : {"primCpuLevel", "kernCpuLevel"}) {
        SCOPED_TRACE(name);
        std::atomic<int32_t>* inTarvik = tarvik.level(name);
        std::atomic<int32_t>* inLumvor = lumvor.level(name);
        ASSERT_NE(inTarvik, nullptr);
        ASSERT_NE(inLumvor, nullptr);
        ASSERT_NE(inTarvik, inLumvor);
        // Both start from the library's initial level.
        const int32_t initial = inLumvor->load();
        EXPECT_EQ(inTarvik->load(), initial);
        inTarvik->store(initial + 2);
        EXPECT_EQ(inLumvor->load(), initial);
        inLumvor->store(initial + 1);
        EXPECT_EQ(inTarvik->load(), initial + 2);
        inTarvik->store(initial);
        inLumvor->store(initial);
    }
}

} // namespace
} // namespace picutiltest

/*
 * Checks a buffer as an x86-64 ELF shared object, collects its symbol names, copies it into a
 * memory file and has the dynamic loader open that file. Load hands out an owning pointer, which
 * GetProc searches and Free must finally take back; the map's shared handles are looked up through
 * FindLoadedLibraryFunction. Failures leave a code in a per-thread slot, and successful calls do
 * not clear it, so read it only after a null result.
 */
#include "engine/MemoryDllLoader.h"

#include <dlfcn.h>
#include <elf.h>
#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

thread_local DWORD t_lastError = 0;

// Compares by subtraction because offset + length could wrap around in 64 bits; the first test
// keeps size - offset from going below zero.
bool RangeFits(uint64_t offset, uint64_t length, size_t size) {
    return offset <= size && length <= size - offset;
}

// Dividing first bounds count * entrySize by size, so the product cannot overflow. With size 1000
// and 64-byte entries, 15 may fit and 16 are refused. An empty table passes whatever its offset.
bool TableFits(uint64_t offset, uint64_t count, uint64_t entrySize, size_t size) {
    if (count == 0)
        return true;
    if (entrySize == 0 || count > size / entrySize)
        return false;
    return RangeFits(offset, count * entrySize, size);
}

const Elf64_Ehdr* CheckElfHeader(const unsigned char* bytes, size_t size) {
    if (size < sizeof(Elf64_Ehdr))
        return nullptr;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes);
    if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64 ||
        header->e_ident[EI_DATA] != ELFDATA2LSB || header->e_machine != EM_X86_64 || header->e_type != ET_DYN)
        return nullptr;
    if (header->e_phnum == 0 || header->e_phentsize != sizeof(Elf64_Phdr) ||
        !TableFits(header->e_phoff, header->e_phnum, header->e_phentsize, size))
        return nullptr;
    // Section headers are optional in a loadable image, so none at all is accepted, but a table
    // that is present must fit, since ReadDefinedSymbols indexes it without further checks.
    if (header->e_shnum != 0 &&
        (header->e_shentsize != sizeof(Elf64_Shdr) || !TableFits(header->e_shoff, header->e_shnum, header->e_shentsize, size)))
        return nullptr;
    return header;
}

// The defined dynamic symbols, read from the section table when the image has one.
std::vector<std::string> ReadDefinedSymbols(const unsigned char* bytes, size_t size, const Elf64_Ehdr& header) {
    std::vector<std::string> names;
    if (header.e_shnum == 0)
        return names;
    // Copies, not casts: the section table need not be aligned inside the buffer.
    auto section = [&](size_t index) {
        Elf64_Shdr value;
        std::memcpy(&value, bytes + header.e_shoff + index * sizeof(Elf64_Shdr), sizeof value);
        return value;
    };
    for (size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr symbols = section(i);
        // For a dynamic symbol table, sh_link is the section index of its string table, so it is
        // bounded before being used as an index.
        if (symbols.sh_type != SHT_DYNSYM || symbols.sh_link >= header.e_shnum)
            continue;
        const Elf64_Shdr strings = section(symbols.sh_link);
        if (!RangeFits(symbols.sh_offset, symbols.sh_size, size) || !RangeFits(strings.sh_offset, strings.sh_size, size))
            continue;
        const size_t count = symbols.sh_size / sizeof(Elf64_Sym);
        for (size_t s = 0; s < count; ++s) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, bytes + symbols.sh_offset + s * sizeof(Elf64_Sym), sizeof symbol);
            // Undefined symbols are imports, which the library does not provide itself. The name
            // offset must lie inside the string table, or the length limit below would wrap.
            if (symbol.st_shndx == SHN_UNDEF || symbol.st_name == 0 || symbol.st_name >= strings.sh_size)
                continue;
            const char* text = reinterpret_cast<const char*>(bytes + strings.sh_offset + symbol.st_name);
            // The name may lack a terminator at the end of the table, so the scan stops there.
            const size_t length = strnlen(text, strings.sh_size - symbol.st_name);
            if (length > 0)
                names.emplace_back(text, length);
        }
    }
    return names;
}

// A write may take only part of the data, so the loop advances by what was accepted. An
// interrupted call is retried; a result of zero counts as failure, which prevents an endless loop.
bool WriteAll(int fd, const unsigned char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Recognises the loader's message by its wording, the first match winning. A missing dependency
// also reports "cannot open shared object file" and so gives ERROR_MOD_NOT_FOUND; a null or
// unknown text gives ERROR_BAD_EXE_FORMAT.
DWORD ClassifyLoadError(const char* message) {
    const std::string text = message != nullptr ? message : "";
    if (text.find("cannot open shared object file") != std::string::npos)
        return ERROR_MOD_NOT_FOUND;
    if (text.find("undefined symbol") != std::string::npos)
        return ERROR_PROC_NOT_FOUND;
    if (text.find("cannot allocate memory") != std::string::npos)
        return ERROR_OUTOFMEMORY;
    return ERROR_BAD_EXE_FORMAT;
}

}  // namespace

DWORD MemoryDllLoader::GetLastError() { return t_lastError; }

void MemoryDllLoader::SetLastError(DWORD code) { t_lastError = code; }

MemoryDllImage* MemoryDllLoader::Load(const void* buffer, size_t size, const char* name) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    const Elf64_Ehdr* header = bytes != nullptr ? CheckElfHeader(bytes, size) : nullptr;
    if (header == nullptr) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    auto image = std::make_unique<MemoryDllImage>();
    image->symbolNames = ReadDefinedSymbols(bytes, size, *header);

    image->memoryFile = ::memfd_create(name != nullptr && name[0] != '\0' ? name : "library", MFD_CLOEXEC);
    if (image->memoryFile < 0 || !WriteAll(image->memoryFile, bytes, size)) {
        // The unique_ptr would only delete the struct; Free also closes the descriptor. The code
        // is set after the cleanup.
        Free(image.release());
        SetLastError(ERROR_OUTOFMEMORY);
        return nullptr;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(image->memoryFile);
    // RTLD_NOW resolves functions here, so an undefined one fails the load instead of a later
    // call. RTLD_LOCAL keeps the library's symbols from resolving references in others.
    image->handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (image->handle == nullptr) {
        const DWORD code = ClassifyLoadError(::dlerror());
        Free(image.release());
        SetLastError(code);
        return nullptr;
    }
    return image.release();
}

void* MemoryDllLoader::GetProc(MemoryDllImage* image, const char* name) {
    if (image == nullptr || image->handle == nullptr || name == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    if (void* address = ::dlsym(image->handle, name))
        return address;
    for (const std::string& candidate : image->symbolNames) {
        if (::strcasecmp(candidate.c_str(), name) != 0)
            continue;
        // A listed name may still not be exported, in which case the search goes on to the next
        // candidate.
        if (void* address = ::dlsym(image->handle, candidate.c_str()))
            return address;
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

void MemoryDllLoader::Free(MemoryDllImage* image) {
    if (image == nullptr)
        return;
    // The library is closed before its descriptor, so the number in its path stays taken while it
    // is loaded.
    if (image->handle != nullptr)
        ::dlclose(image->handle);
    if (image->memoryFile >= 0)
        ::close(image->memoryFile);
    delete image;
}

void* FindLoadedLibraryFunction(const LoadedLibraryMap& libraries, const CString& path, const char* name, bool& loaded) {
    loaded = false;
    const auto found = libraries.find(path);
    if (found == libraries.end() || found->second == nullptr)
        return nullptr;
    // Set before the lookup, so a null result with loaded true means that the library is there but
    // lacks the function.
    loaded = true;
    return MemoryDllLoader::GetProc(found->second.get(), name);
}

// MemoryDllLoader: loads a user library that the appended archive carries
// straight from memory, without writing it to disk. An ELF shared object goes
// into an anonymous memory file that the dynamic loader opens; a Windows
// library of the build's architecture (PE32+, or PE32 in the 32-bit build) is
// mapped, relocated and bound here, its imports taken from the callbacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

// What a library file is, read from its first bytes.
enum class LibraryFormat { ElfX86_64,
                           Windows,
                           ElfX86,
                           Other,
                           WindowsX86_64,
                           WindowsX86 };
LibraryFormat ClassifyLibraryHeader(const void* bytes, size_t size);
// Our words for a library that is not for this system, with %s for its
// path; null where dlopen's own words tell it better.
const char* LibraryFormatMessage(LibraryFormat format);
// The reason of the last failed MemoryDllLoader::Load on this thread, in
// words; empty after one that succeeded.
std::string MemoryDllFailureText();
void SetMemoryDllFailure(DWORD code, const std::string& text);
// A Windows library of either architecture (each build loads its own).
bool IsWindowsLibraryFormat(LibraryFormat format);

// The loader's failure codes, kept per thread (MemoryDllLoader::GetLastError).
constexpr DWORD ERROR_OUTOFMEMORY = 14;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
constexpr DWORD ERROR_DLL_INIT_FAILED = 1114;

// How a Windows image finds the libraries it imports. A module handle is the
// callbacks' own; the lookup gets a name, or null and an ordinal.
using MemoryDllLoadLibrary = void* (*)(const char* name, void* userData);
using MemoryDllGetProcAddress = void* (*)(void* module, const char* name, uint16_t ordinal, void* userData);
using MemoryDllFreeLibrary = void (*)(void* module, void* userData);

struct MemoryDllImports {
    MemoryDllLoadLibrary load = nullptr;
    MemoryDllGetProcAddress lookup = nullptr;
    MemoryDllFreeLibrary free = nullptr;
    void* userData = nullptr;
};

// Imports that only the C run-time table satisfies.
MemoryDllImports RuntimeOnlyImports();

struct MemoryDllImage {
    void* handle = nullptr;
    // Kept open while the library is loaded: the loader knows the library by
    // the descriptor's path, which a later load must not reuse.
    int memoryFile = -1;
    // Names of the symbols the image defines, for the case-insensitive lookup.
    std::vector<std::string> symbolNames;

    // A Windows image: its mapping, the export directory and what it imported.
    uint8_t* codeBase = nullptr;
    size_t mappedSize = 0;
    uint32_t entryPoint = 0;
    // Read while the image was still writable: some pages may not be readable now.
    struct Export {
        std::string name;
        uint32_t index = 0;
    };
    std::vector<Export> exportNames;
    std::vector<uint32_t> exportFunctions;  // addresses by index; 0 for none or forwarded
    uint32_t exportBase = 0;
    bool initialised = false;
    std::vector<void*> importedModules;
    MemoryDllImports imports;

    bool IsWindows() const { return codeBase != nullptr; }
};

class MemoryDllLoader {
public:
    // Null on failure, with the reason in GetLastError. The buffer is only read.
    static MemoryDllImage* Load(const void* buffer, size_t size, const char* name = "library");
    // The same, with the imports of a Windows image bound through the callbacks.
    static MemoryDllImage* LoadWithCallbacks(const void* buffer, size_t size, const MemoryDllImports& imports,
                                             const char* name = "library");
    // The address of a symbol; an exact match first, then one differing only in letter case.
    static void* GetProc(MemoryDllImage* image, const char* name);
    // Windows images only: an export by its ordinal.
    static void* GetProcByOrdinal(MemoryDllImage* image, uint16_t ordinal);
    // Null does nothing; destructors of the library run.
    static void Free(MemoryDllImage* image);

    static DWORD GetLastError();
    static void SetLastError(DWORD code);

private:
    static MemoryDllImage* LoadWindowsImage(const uint8_t* bytes, size_t size, const MemoryDllImports& imports);
    static void* GetWindowsProc(MemoryDllImage* image, const char* name);
    static void FreeWindowsImage(MemoryDllImage* image);
};

struct MemoryDllImageDeleter {
    void operator()(MemoryDllImage* image) const { MemoryDllLoader::Free(image); }
};

using MemoryDllHandle = std::shared_ptr<MemoryDllImage>;

// Entry name of a library from the appended archive to its loaded image; null
// when the library did not load.
using LoadedLibraryMap = std::map<CString, MemoryDllHandle>;

// MemoryDllLoader: loads a user library that the appended archive carries
// straight from memory, without writing it to disk. The image is an ELF shared
// object; it goes into an anonymous memory file that the dynamic loader opens.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

// The loader's failure codes, kept per thread (MemoryDllLoader::GetLastError).
constexpr DWORD ERROR_OUTOFMEMORY = 14;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;

struct MemoryDllImage {
    void* handle = nullptr;
    // Kept open while the library is loaded: the loader knows the library by
    // the descriptor's path, which a later load must not reuse.
    int memoryFile = -1;
    // Names of the symbols the image defines, for the case-insensitive lookup.
    std::vector<std::string> symbolNames;
};

class MemoryDllLoader {
public:
    // Null on failure, with the reason in GetLastError. The buffer is only read.
    static MemoryDllImage* Load(const void* buffer, size_t size, const char* name = "library");
    // The address of a symbol; an exact match first, then one differing only in letter case.
    static void* GetProc(MemoryDllImage* image, const char* name);
    // Null does nothing; destructors of the library run.
    static void Free(MemoryDllImage* image);

    static DWORD GetLastError();
    static void SetLastError(DWORD code);
};

struct MemoryDllImageDeleter {
    void operator()(MemoryDllImage* image) const { MemoryDllLoader::Free(image); }
};

using MemoryDllHandle = std::shared_ptr<MemoryDllImage>;

// Entry name of a library from the appended archive to its loaded image; null
// when the library did not load.
using LoadedLibraryMap = std::map<CString, MemoryDllHandle>;

// The address of a function of a library from the map; loaded tells whether
// the map holds a loaded library of that name.
void* FindLoadedLibraryFunction(const LoadedLibraryMap& libraries, const CString& path, const char* name,
                                bool& loaded);

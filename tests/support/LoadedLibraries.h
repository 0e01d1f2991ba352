// Looks up a function of a library that the appended archive's reader loaded.
#pragma once

#include "platform/dynlib/MemoryDllLoader.h"

// Null when the map holds no loaded library of that entry name or the library
// has no such function; loaded tells whether the map holds a loaded library.
inline void* FindLoadedLibraryFunction(const LoadedLibraryMap& libraries, const CString& path, const char* name,
                                       bool& loaded) {
    loaded = false;
    const auto found = libraries.find(path);
    if (found == libraries.end() || found->second == nullptr)
        return nullptr;
    loaded = true;
    return MemoryDllLoader::GetProc(found->second.get(), name);
}

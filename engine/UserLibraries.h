// Where user libraries come from and why one did not load. A library is
// taken from the path the schematic names, against the document folder as
// schematic file names are; a bare name is never searched in the system's
// library paths. The file's header is read before dlopen, so a library built
// for another system gets a clear message, sent once per file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/dynlib/MemoryDllLoader.h"
#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class EngineServices;

// Null when the file is a library this build loads: an ELF shared object or
// a Windows library of its architecture, read from its headers without
// loading it. Otherwise the reason. Throws UserFileError when unreadable.
std::optional<std::string> FindUserLibraryFileFault(const std::string& nativePath);

// The absolute native file a user library path names.
std::string UserLibraryFile(const CString& path, const CString& documentFolder);
// Sends the reason to the diagnostics sink unless that file's was sent before.
void ReportUserLibraryFailure(const std::string& file, const std::string& reason);

// A user library opened from its file: a system library (dlopen), or a
// Windows library of the build's architecture placed by the in-memory loader,
// whose functions take the Windows calling convention.
struct OpenedUserLibrary {
    void* system = nullptr;
    MemoryDllHandle windows;

    bool IsLoaded() const { return system != nullptr || windows != nullptr; }
    void* Find(const char* functionName) const;
    void Close();
};

// A library of its own (Close it), with the plug-in folder's copy as the
// fallback in the plug-in's run modes; not loaded when it did not load.
OpenedUserLibrary OpenUserLibraryHandle(const CString& path, const CString& documentFolder);

// The engine's library map, with paths taken against the document folder.
// windows tells whether the function takes the Windows calling convention.
void* GetUserLibraryFunction(EngineServices& services, const CString& path, const char* functionName,
                             uint8_t* loaded, const CString& documentFolder, bool* windows = nullptr);
bool UserLibraryHasFunction(EngineServices& services, const CString& path, const char* functionName,
                            const CString& documentFolder);
bool UserLibraryFileExists(const CString& path, const CString& documentFolder);

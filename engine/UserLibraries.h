// Where user libraries come from and why one did not load. A library is
// taken from the path the schematic names, against the document folder as
// schematic file names are; a bare name is never searched in the system's
// library paths. The file's header is read before dlopen, so a library built
// for another system gets a clear message, sent once per file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/mfc/String.h"

class EngineServices;

enum class LibraryFormat { ElfX86_64,
                           Windows,
                           ElfX86,
                           Other };
LibraryFormat ClassifyLibraryHeader(const void* bytes, size_t size);
// Our words for a library that is not for this system, with %s for its
// path; null where dlopen's own words tell it better.
const char* LibraryFormatMessage(LibraryFormat format);
// The reason of the last failed MemoryDllLoader::Load on this thread, in
// words; empty after one that succeeded.
std::string MemoryDllFailureText();

// The absolute native file a user library path names.
std::string UserLibraryFile(const CString& path, const CString& documentFolder);
// Sends the reason to the diagnostics sink unless that file's was sent before.
void ReportUserLibraryFailure(const std::string& file, const std::string& reason);

// A dlopen handle of its own (dlclose it), with the plug-in folder's copy as
// the fallback in the plug-in's run modes; null when it did not load.
void* OpenUserLibraryHandle(const CString& path, const CString& documentFolder);

// The engine's library map, with paths taken against the document folder.
void* GetUserLibraryFunction(EngineServices& services, const CString& path, const char* functionName,
                             uint8_t* loaded, const CString& documentFolder);
bool UserLibraryHasFunction(EngineServices& services, const CString& path, const char* functionName,
                            const CString& documentFolder);
bool UserLibraryFileExists(const CString& path, const CString& documentFolder);

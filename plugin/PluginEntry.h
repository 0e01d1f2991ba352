// Start-up of the plug-in library: the appended archive is read into the
// process-wide state and turned into a plug-in object. The exported entry
// points of the library call PluginMain.
#pragma once

#include <cstdint>

#include "platform/dynlib/MemoryDllLoader.h"
#include "platform/mfc/File.h"
#include "platform/mfc/String.h"
#include "platform/vst/Vst.h"

// Set once by the library's constructor.
void SetPluginLibraryPath(const char* path);
CString GetPluginLibraryPath();

// Serialised by a process-wide mutex; never throws: errors are logged and
// answer null.
AEffect* PluginMain(audioMasterCallback host) noexcept;

// True on the thread that runs VSTPluginMain while it builds the plug-in
// object: the host does not hold the object yet.
bool IsEntryBuildingPlugin();

// Start-ups that got past the archive; only ever raised.
int32_t PluginInstanceCount();
// Runs of the once-per-process start hooks (scripting host and GDI+).
int32_t PluginStartHookCount();

// Reads the archive unless a stream is still waiting; throws with "File
// corrupted!" when it holds no schematic.
void LoadAppendedArchive();
// The schematic stream waiting for the next plug-in object, or null.
CMemFile* GetSchematicStream();
// Called by the plug-in object once it has read the stream.
void ReleaseSchematicStream();
const LoadedLibraryMap& GetLoadedLibraryMap();
void MarkPluginCreationFailed();

// Tests only: forgets the waiting stream and the creation-failed flag.
void ResetPluginStartupForTests();

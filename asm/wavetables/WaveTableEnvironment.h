#pragma once

#include <optional>

#include "platform/mfc/String.h"

// Where the wave tables keep their cache files: the running plug-in's folder
// (run modes 1 and 2, use-library-folder set) or the installation folder.
namespace WaveTableEnvironment {

CString CacheFolder(bool useLibraryFolder);

// Tests put the installation folder where they want it; nullopt restores the
// run mode's own.
void SetInstallFolderOverride(std::optional<CString> folder);

}  // namespace WaveTableEnvironment

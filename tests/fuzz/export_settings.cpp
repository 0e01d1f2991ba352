// The export records as the export dialogs read them from the settings file,
// which a user may edit: any text loads, and the targets made of the records
// keep the cleaned name inside the chosen folder.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/Preferences.h"
#include "base/RunMode.h"

namespace {

std::string SettingsFile() {
    static const std::string path = [] {
        char folder[] = "/tmp/tk-fuzz-export-settings-XXXXXX";
        if (mkdtemp(folder) == nullptr)
            std::abort();
        setenv("XDG_CONFIG_HOME", folder, 1);
        const std::string base = std::string(folder) + "/Kelvrin";
        mkdir(base.c_str(), 0700);
        mkdir((base + "/Tessark").c_str(), 0700);
        return base + "/Tessark/registry";
    }();
    return path;
}

// folder, then "/" unless the folder ends in a separator, then a name without one.
void CheckTarget(const CString& folder, const CString& target) {
    const std::string whole = target.GetString();
    const std::string start = folder.GetString();
    if (whole.compare(0, start.size(), start) != 0)
        std::abort();
    std::string tail = whole.substr(start.size());
    const bool separated = !start.empty() && (start.back() == '/' || start.back() == '\\');
    if (!separated) {
        if (tail.empty() || tail[0] != '/')
            std::abort();
        tail.erase(0, 1);
    }
    if (tail.empty() || tail.find_first_of("\\/:*?\"<>|") != std::string::npos)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = SettingsFile();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    RunMode.store(0);
    Preferences preferences;
    preferences.Load();
    for (const ExeExportTarget* target : {&preferences.m_exeExport.m_target32, &preferences.m_exeExport.m_target64})
        CheckTarget(target->m_folder, target->GetOutputPath(" (64)"));
    for (const VstExportSettings* target : {&preferences.m_vst32, &preferences.m_vst64})
        CheckTarget(target->m_pluginsFolder, target->GetOutputPath(""));
    return 0;
}

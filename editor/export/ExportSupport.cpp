#include "editor/export/ExportSupport.h"

#include <ctime>
#include <utility>

#include "base/FileUtilities.h"
#include "base/Folders.h"
#include "components/system/InstExternalDll.h"
#include "core/IndexPath.h"
#include "core/InstCustom.h"
#include "editor/InstHandle.h"
#include "engine/Synth.h"
#include "package/AppendedArchive.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/StringTable.h"

CInst* FindFirstInTree(CInstCustom& module, short primitiveId) {
    std::vector<CInst*> found;
    module.CollectInstsByTypeId(found, primitiveId);
    return found.empty() ? nullptr : found.front();
}

std::vector<int32_t> BuildExportIndexPath(CInstCustom& root, CInst* target) {
    std::vector<int32_t> path;
    if (target == nullptr)
        return path;
    ExportSaveScope exporting(root.GetSynth());
    if (!BuildIndexPath(&root, target, path))
        path.clear();
    return path;
}

float GetFrontPanelZoom(const CInstCustom& module) {
    const CInstCustom* container = module.GetParent();
    return container != nullptr ? container->m_zoom : module.m_zoom;
}

ExportDate GetExportDateUtc() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    ExportDate date;
    date.day = static_cast<int16_t>(utc.tm_mday);
    date.month = static_cast<int16_t>(utc.tm_mon + 1);
    date.year = static_cast<int16_t>(utc.tm_year + 1900);
    return date;
}

namespace {

bool HoldsTemplates(const CString& folder) {
    static constexpr const char* kTemplates[] = {"plugrt64.so", "apprt64", "plugrt32.so", "apprt32"};
    for (const char* name : kTemplates) {
        if (PathExists(folder + "/" + name))
            return true;
    }
    return false;
}

}  // namespace

// The install folder when it holds a template; else the build tree's top
// (the programs lie in tools/NAME/ below it) or an installed tree's
// lib/tessark beside bin. The install folder as it is when none holds one.
CString GetExportTemplateFolder() {
    const CString install = GetInstallFolder();
    if (install.IsEmpty() || HoldsTemplates(install))
        return install;
    CString folder = install;
    for (int up = 0; up < 3; ++up) {
        const CString parent = GetFolderPart(folder);
        if (parent.IsEmpty() || parent == folder)
            break;
        folder = parent;
        if (HoldsTemplates(folder))
            return folder;
        if (HoldsTemplates(folder + "/lib/tessark"))
            return folder + "/lib/tessark";
    }
    return install;
}

ExportSaveScope::ExportSaveScope(CSynth* engine) : m_engine(engine) {
    if (m_engine == nullptr)
        return;
    m_strip = std::exchange(m_engine->m_exportStrip, 1);
    m_exporting = std::exchange(m_engine->m_exporting, 1);
}

ExportSaveScope::~ExportSaveScope() {
    if (m_engine == nullptr)
        return;
    m_engine->m_exportStrip = m_strip;
    m_engine->m_exporting = m_exporting;
}

std::vector<CString> EmbedUserLibraries(CInstCustom& module, AppendedArchive& archive) {
    std::vector<CInst*> components;
    module.CollectInstsByTypeId(components, CInstExternalDll::kPrimitiveId);
    std::vector<CString> leftOut;
    for (CInst* component : components) {
        auto* library = dynamic_cast<CInstExternalDll*>(component);
        if (library == nullptr || library->IsEmbedded())
            continue;
        const CString path = library->GetDllPath();
        if (library->CanLoadDll() && archive.AddFile(path))
            continue;
        leftOut.push_back(GetFileNamePart(path));
    }
    return leftOut;
}

void ReportLibrariesLeftOut(const std::vector<CString>& names, bool application) {
    if (names.empty())
        return;
    CString joined;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            joined += ", ";
        joined += names[i];
    }
    const CString text = LoadResourceString(application ? 19200 : 19201) + joined +
                         LoadResourceString(application ? 19218 : 19219);
    ShowMessageBox(text.GetString(), "", MB_OK);
}

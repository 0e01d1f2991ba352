/*
 * Helpers that carry an export from its first check to its closing message. ExportProgress ties a
 * counter on the engine to a progress box, and WriteHeaderStream fills a memory file through a
 * callback, leaving the box open on success so that the caller still has to call Finish or Fail.
 * BuildExportIndexPath works under ExportSaveScope, which changes flags on the shared engine and
 * puts them back. EmbedUserLibraries returns the names that ReportLibrariesLeftOut then shows.
 */
#include "editor/export/ExportSupport.h"

#include <ctime>
#include <utility>

#include "base/FileUtilities.h"
#include "base/Folders.h"
#include "base/MessageBoxes.h"
#include "base/Preferences.h"
#include "components/system/InstExternalDll.h"
#include "core/IndexPath.h"
#include "core/InstCustom.h"
#include "core/ZipStream.h"
#include "editor/InstHandle.h"
#include "engine/Synth.h"
#include "package/AppendedArchive.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/StringTable.h"

void WarnExportNotCreated(const ExportKindTexts& kind, const std::string& reason) {
    std::string text = kind.notCreated;
    if (!reason.empty())
        text += "\n" + reason;
    ShowAppMessageBox(CString(text.c_str()), GetProductName(), MB_OK | MB_ICONWARNING);
}

bool HasExportTemplateFolder(const ExportKindTexts& kind) {
    if (!GetExportTemplateFolder().IsEmpty())
        return true;
    WarnExportNotCreated(kind, kind.noTemplates);
    return false;
}

// The texts are kept by reference, so kind must outlive this object. If the box cannot be created,
// the counter runs without a bar and the export still goes ahead.
ExportProgress::ExportProgress(CSynth* engine, const ExportKindTexts& kind)
    : m_kind(kind), m_counter(engine, 0), m_box(engine) {
    m_box.SetCaption(kind.caption);
    if (m_box.Create())
        m_counter.AttachBar(&m_box);
}

bool ExportProgress::WriteHeaderStream(CMemFile& memory, const std::function<void(CArchive&)>& writeHeader) {
    try {
        // Either archive must be closed before the memory file is used, since both write through
        // buffers of their own.
        if (GetPreferences().m_fileCompression) {
            ZippedSchematicStream zipped(&memory, false);
            writeHeader(zipped.GetArchive());
            zipped.Close();
        } else {
            CArchive archive(&memory, CArchive::store, 4096);
            writeHeader(archive);
            archive.Flush();
            archive.Close();
        }
    } catch (const std::exception& error) {
        Fail(error.what());
        return false;
    }
    // Cancelling raises no exception, so it is checked once the writing is over. The box closes
    // without a warning, unlike the failure path through Fail.
    if (m_counter.IsAborted()) {
        m_box.DestroyWindow();
        return false;
    }
    return true;
}

void ExportProgress::Finish() {
    m_counter.Finish();
    m_box.DestroyWindow();
}

void ExportProgress::Fail(const std::string& reason) {
    m_box.DestroyWindow();
    WarnExportNotCreated(m_kind, reason);
}

CInst* FindFirstInTree(CInstCustom& module, short primitiveId) {
    std::vector<CInst*> found;
    module.CollectInstsByTypeId(found, primitiveId);
    return found.empty() ? nullptr : found.front();
}

std::vector<int32_t> BuildExportIndexPath(CInstCustom& root, CInst* target) {
    std::vector<int32_t> path;
    if (target == nullptr)
        return path;
    // The flags must be set before the path is built, or left-out modules would count and shift
    // the indexes against the written tree.
    ExportSaveScope exporting(root.GetSynth());
    if (!BuildIndexPath(&root, target, path))
        path.clear();
    return path;
}

float GetFrontPanelZoom(const CInstCustom& module) {
    // A root module has no parent, so its own zoom is used.
    const CInstCustom* container = module.GetParent();
    return container != nullptr ? container->m_zoom : module.m_zoom;
}

ExportDate GetExportDateUtc() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    ExportDate date;
    date.day = static_cast<int16_t>(utc.tm_mday);
    // tm_mon counts from 0 and tm_year from 1900: a tm of 0 and 125 becomes month 1 of 2025.
    date.month = static_cast<int16_t>(utc.tm_mon + 1);
    date.year = static_cast<int16_t>(utc.tm_year + 1900);
    return date;
}

ExportSaveScope::ExportSaveScope(CSynth* engine) : m_engine(engine) {
    if (m_engine == nullptr)
        return;
    // The previous values are kept rather than assumed to be 0, so an inner scope ending does not
    // switch off an outer one.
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
        // A library that cannot be loaded is never handed to the archive; either failure puts its
        // file name on the list.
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

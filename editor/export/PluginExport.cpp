// CInstCustom::ExportPlugin and WritePluginHeader: the module tree behind a
// plug-in header, appended to a copy of the plug-in run time.
#include <memory>

#include "asm/image/SaveArchitecture.h"
#include "base/FileUtilities.h"
#include "base/Folders.h"
#include "base/Preferences.h"
#include "core/InstCustom.h"
#include "editor/export/ExportSupport.h"
#include "editor/export/ExportTexts.h"
#include "engine/EngineServices.h"
#include "engine/Synth.h"
#include "package/AppendedArchive.h"
#include "package/PluginHeader.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exceptions.h"
#include "platform/mfc/File.h"
#include "platform/win/Diagnostics.h"
#include "presets/InstPresetManager.h"

namespace {

// The step in bytes by which the in-memory header stream grows, so that writing a large module
// tree does not reallocate for each small piece.
constexpr UINT kPluginExportMemoryGrowth = 100000;

// The two counts are set only when the tree holds a preset manager; otherwise they keep the
// defaults of PluginHeader. The dynamic_cast covers both a null search result and an object of
// another class.
void FillIdentity(PluginHeader& header, CInstCustom& module, const VstExportSettings& settings) {
    if (auto* manager = dynamic_cast<CInstPresetManager*>(FindFirstInTree(module, PresetManagerTypeId))) {
        header.programs = static_cast<int16_t>(manager->GetProgramCount());
        header.parameters = static_cast<int16_t>(manager->GetParameterCount());
    }
    header.uniqueId = settings.m_pluginId;
    header.isSynth = settings.m_kind != 0 ? 1 : 0;
    header.zoom = GetFrontPanelZoom(module);
    header.reserved = 8.0f;
    header.effectName = settings.m_pluginName;
    header.vendor = settings.m_vendorName;
    header.vendorVersion = settings.m_version;
    // Read once, so that day, month and year belong to the same moment even when the export runs
    // across midnight.
    const ExportDate date = GetExportDateUtc();
    header.exportDay = date.day;
    header.exportMonth = date.month;
    header.exportYear = date.year;
    header.formatVersion = PluginSchematicVersion;
}

void FillProcessValues(PluginHeader& header, CSynth* engine) {
    const Preferences& preferences = GetPreferences();
    // The header field has the opposite sense of the preference: creating the files stores 0.
    header.noWaveTableFiles = preferences.m_exeExport.m_createWaveTableFiles ? 0 : 1;
    header.maxCodeSize = GetMaxCodeSize();
    header.rubyTimeout = preferences.m_rubyTimeout;
    // A running engine's own mode wins over the preference, which counts only when there is no
    // engine.
    header.triggerLimit = engine != nullptr ? engine->GetServices()->GetTriggerLimitMode() : preferences.m_triggerLimit;
}

const ExportKindTexts kPluginTexts{"Creating VST plugin...", "Couldn't create VST!",
                                   "The folder of the plug-in templates is not known."};

}  // namespace

// Fills the header first and writes it last, because header.Write also stores the module tree. A
// loading archive is refused with an exception before anything is touched.
void CInstCustom::WritePluginHeader(CArchive& ar, const VstExportSettings& settings, bool is64) {
    if (!ar.IsStoring())
        AfxThrowArchiveException(CArchiveException::readOnly);
    CSynth* engine = GetSynth();
    PluginHeader header;
    FillIdentity(header, *this, settings);
    FillProcessValues(header, engine);
    // Both paths start at this module, the root of what is exported.
    header.presetManagerPath = BuildExportIndexPath(*this, FindFirstInTree(*this, PresetManagerTypeId));
    header.delayCompensationPath = BuildExportIndexPath(*this, FindFirstInTree(*this, DelayCompensationTypeId));
    // Both scopes must live until header.Write returns, since the tree is saved under them. They
    // end in reverse order, also when Write throws.
    ExportSaveScope exporting(engine);
    SaveArchitectureScope architecture(is64 ? CAsmMem::ArchitectureX86_64 : CAsmMem::ArchitectureX86_32);
    // Stands in for the engine's image list, so that Write gets a valid reference without an
    // engine.
    SchematicImageList unused;
    header.Write(ar, engine != nullptr ? engine->m_imageList : unused, *this);
}

// Builds the module stream in memory, then appends it to the template. Returns false for an
// unknown template folder, a failed stream or a failed write.
bool CInstCustom::ExportPlugin(const CString& target, const VstExportSettings& settings, bool is64,
                               int /*closingButton*/) {
    RegisterExportTexts();
    if (!HasExportTemplateFolder(kPluginTexts))
        return false;
    ExportProgress progress(GetSynth(), kPluginTexts);
    CMemFile memory(kPluginExportMemoryGrowth);
    // Runs before the folder is created or the target written, so a failure here leaves the disk
    // as it was.
    if (!progress.WriteHeaderStream(memory, [&](CArchive& ar) { WritePluginHeader(ar, settings, is64); }))
        return false;
    EnsureFolderExists(GetFolderPart(target));
    AppendedArchive archive(GetPluginTemplatePath(is64));
    // Writing left the position at the end; the archive has to read from the start.
    memory.SeekToBegin();
    // The archive gets a pointer, so memory is declared before it and outlives it.
    archive.AddStream(&memory, "mod.tks");
    std::vector<CString> leftOut;
    if (settings.m_embedAllDlls)
        leftOut = EmbedUserLibraries(*this, archive);
    ReportLibrariesLeftOut(leftOut, false);
    const int result = archive.Write(target);
    // Comes before the result is examined, so the progress ends on success and failure alike, and
    // before a warning appears.
    progress.Finish();
    if (result != AppendedArchive::Written) {
        WarnExportNotCreated(kPluginTexts, archive.GetErrorText());
        return false;
    }
    return true;
}

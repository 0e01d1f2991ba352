// CInstCustom::ExportApplication and WriteApplicationHeader: the module tree
// behind an application header, appended to a private copy of the
// application template.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "asm/image/SaveArchitecture.h"
#include "base/ChildProcessRunner.h"
#include "base/FileUtilities.h"
#include "base/Folders.h"
#include "base/MessageBoxes.h"
#include "base/Preferences.h"
#include "components/graphics/InstAppWindow.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "core/SchematicIO.h"
#include "drawing/SchematicImageList.h"
#include "editor/export/ExportSupport.h"
#include "editor/export/ExportTexts.h"
#include "editor/export/IconFile.h"
#include "engine/EngineServices.h"
#include "engine/Synth.h"
#include "package/AppendedArchive.h"
#include "package/PluginHeader.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exceptions.h"
#include "platform/mfc/File.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/FileSystem.h"
#include "platform/win/UserFile.h"

namespace {

// Bytes by which the memory file holding the header stream grows each time it is full.
constexpr UINT kMemoryGrowth = 100000;

// One bit for each option, written to the header as a single number: the device menu and the
// loading screen alone give 1 + 32 = 33. Moving a bit changes the meaning of the stored value.
int32_t OptionBits(const ExeExportTarget& options) {
    return (options.m_showDeviceMenu ? 1 : 0) | (options.m_showRightClickMenu ? 2 : 0) |
           (options.m_startDefaultAudio ? 4 : 0) | (options.m_allowEscapeToQuit ? 8 : 0) |
           (options.m_startFullScreen ? 16 : 0) | (options.m_showLoadingScreen ? 32 : 0);
}

// The exported module and every module under it, those in editors included.
int32_t CountModules(CInstCustom& module) {
    SchematicStats stats;
    module.GetContents().CountContents(stats, true, false, false, false);
    // The 1 is the exported module itself: three modules outside editors and two inside give 6.
    return 1 + stats.fields[SchematicStats::kModulesOutside] + stats.fields[SchematicStats::kModulesInside];
}

// The exported module's own, which need not be the root's.
void WriteBackground(CArchive& ar, CInstCustom& module) {
    // Red, green and blue in this order, one byte each, with the alpha dropped: 0xFF336699 is
    // written as 33 66 99 in hex.
    const GdiplusFlat::ARGB colour = FindExportedBackground(module);
    ar << static_cast<uint8_t>((colour >> 16) & 0xFF) << static_cast<uint8_t>((colour >> 8) & 0xFF)
       << static_cast<uint8_t>(colour & 0xFF);
}

// A private copy of the template, removed on every path: two exports at
// once each have their own.
class WorkingCopy {
public:
    explicit WorkingCopy(const std::string& folder) {
        std::string pattern = folder + "/rtsource-XXXXXX";
        // mkstemp creates the file and writes the name it chose over the X's, hence the changeable
        // string.
        const int descriptor = mkstemp(pattern.data());
        if (descriptor < 0)
            return;
        // Only the name is needed from here on, as the later reads and writes open the file by
        // path. On failure m_path stays empty, which IsOpen reports and the destructor takes as
        // nothing to remove.
        close(descriptor);
        m_path = pattern;
    }
    ~WorkingCopy() {
        if (!m_path.empty())
            unlink(m_path.c_str());
    }
    // Two objects with one path would both remove the file, the first while the other still uses
    // it.
    WorkingCopy(const WorkingCopy&) = delete;
    WorkingCopy& operator=(const WorkingCopy&) = delete;

    bool IsOpen() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// The person asked for packing: a packer that is missing or fails is said,
// and the application is written unpacked.
void WarnNotPacked(const std::string& reason) {
    const std::string text = "The application was not packed: " + reason + "\nIt is written unpacked.";
    ShowAppMessageBox(CString(text.c_str()), GetProductName(), MB_OK | MB_ICONWARNING);
}

// The user data folder first, then TMPDIR when it is an absolute path, then /tmp. A relative
// TMPDIR is passed over, since it would depend on the current folder.
std::string WorkFolder() {
    const CString data = GetUserDataFolder();
    if (!data.IsEmpty())
        return ToNativePath(data);
    const char* temporary = std::getenv("TMPDIR");
    return temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp";
}

// Packs a second copy with an argument vector; only a packer that ended well
// replaces the working copy. Without the packer the step is skipped. The GUI
// loop keeps turning meanwhile, so the editor and the progress box draw.
void RunPacker(const std::string& workingCopy) {
    const CString packer = GetPackerPath();
    if (!PathExists(packer)) {
        OutputDebugStringA("export: no packer beside the templates, the application stays unpacked");
        WarnNotPacked("there is no packer (" + ToNativePath(packer) + ").");
        return;
    }
    // The packer works on this second file, so one that stops halfway leaves the working copy as
    // it was. The file is removed when the function returns.
    WorkingCopy packed(WorkFolder());
    if (!packed.IsOpen())
        return;
    try {
        WriteUserFile(packed.Path(), ReadUserFile(workingCopy));
    } catch (const std::exception&) {
        return;
    }
    ChildProcessRequest request;
    request.program = ToNativePath(packer);
    // Passed as separate arguments, so spaces in the path need no quoting.
    request.arguments = {"--compress-resources=0", packed.Path()};
    request.workingFolder = ToNativePath(GetExportTemplateFolder());
    const ChildProcessResult result = RunChildProcessAndWait(request, true);
    if (result.exitStatus != 0) {
        OutputDebugStringA(("export: the packer failed (status " + std::to_string(result.exitStatus) +
                            "), the application stays unpacked: " + result.output)
                               .c_str());
        WarnNotPacked("the packer failed with status " + std::to_string(result.exitStatus) + ".");
        return;
    }
    try {
        WriteUserFile(workingCopy, ReadUserFile(packed.Path()));
    } catch (const std::exception& error) {
        OutputDebugStringA((std::string("export: the packed copy could not be taken: ") + error.what()).c_str());
    }
}

// The chosen icon's largest image; a bad file leaves the template's icon.
std::optional<std::vector<uint8_t>> ReadChosenIcon(const CString& path) {
    // No path and a path that leads nowhere are treated alike, without a log line. An empty result
    // also means no icon in the archive and no Icon line in the desktop entry.
    if (path.IsEmpty() || !PathExists(path))
        return std::nullopt;
    try {
        return LargestIconAsPng(ReadUserFile(ToNativePath(path)));
    } catch (const std::exception& error) {
        OutputDebugStringA((std::string("export: the icon is not used: ") + error.what()).c_str());
        return std::nullopt;
    }
}

const ExportKindTexts kApplicationTexts{"Creating standalone application...", "Couldn't create the application!",
                                        "The folder of the application templates is not known."};

// A desktop-entry string: backslash and line breaks escaped.
std::string DesktopString(const std::string& text) {
    // A raw line break would end the entry's line and turn the rest of the text into a line of its
    // own.
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// An Exec argument: quoted, with the characters the quoting rule names
// escaped, "%" doubled, then escaped again as a string value.
std::string DesktopExecArgument(const std::string& path) {
    // The order of the two passes matters. For /a/$x 5% the quoting pass gives "/a/\$x 5%%", and
    // the string pass then doubles the backslash to "/a/\\$x 5%%". A reader undoes them in
    // reverse, string first and quoting second.
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return DesktopString(quoted);
}

// Beside the application: its icon as PNG and a desktop entry that starts it.
void WriteDesktopFiles(const CString& target, const CString& name, const std::optional<std::vector<uint8_t>>& icon) {
    // For the target /x/Synth the files are /x/Synth.png and /x/Synth.desktop. A failure here is
    // only logged, as the application itself is already written.
    const std::string application = ToNativePath(target);
    const std::string iconPath = application + ".png";
    try {
        if (icon)
            WriteUserFile(iconPath, *icon);
        std::string entry = "[Desktop Entry]\nType=Application\nName=" + DesktopString(name.GetString()) +
                            "\nExec=" + DesktopExecArgument(application) + "\n";
        if (icon)
            entry += "Icon=" + DesktopString(iconPath) + "\n";
        entry += "Terminal=false\n";
        WriteUserFile(application + ".desktop", entry.data(), entry.size());
    } catch (const std::exception& error) {
        OutputDebugStringA((std::string("export: the desktop entry was not written: ") + error.what()).c_str());
    }
}

// Executable for everyone the umask allows.
void MakeExecutable(const CString& target) {
    // umask can be read only by setting it, so it is set to 0 and put back at once. chmod does not
    // apply the mask itself, hence the masking by hand: a mask of 027 turns 0755 into 0750.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(ToNativePath(target).c_str(), 0755 & ~mask);
}

}  // namespace

// Writes the header as one run of fields whose order is the format: sizes and options, name,
// counts and limits, date, images, module tree, preset path and background. Whoever reads the
// stream has to take the same fields in the same order and widths, so a field added or moved here
// has to change there too.
void CInstCustom::WriteApplicationHeader(CArchive& ar, const ExeExportTarget& options, bool is64) {
    if (!ar.IsStoring())
        AfxThrowArchiveException(CArchiveException::readOnly);
    CSynth* engine = GetSynth();
    const Preferences& preferences = GetPreferences();
    const float zoom = GetFrontPanelZoom(*this);
    const PanelRect panel = GetGuiArea();
    // The panel's size is written with the zoom already applied, and the zoom follows on its own:
    // a width of 400 at zoom 1.5 is stored as 600.
    ar << panel.width * zoom << panel.height * zoom << OptionBits(options) << zoom << 8.0f;
    ArchiveWriteString(ar, options.m_name);
    // The byte is the inverse of the preference: 0 when wave table files are to be created, 1 when
    // not.
    ar << CountModules(*this) << static_cast<uint8_t>(preferences.m_exeExport.m_createWaveTableFiles ? 0 : 1);
    ar << static_cast<int32_t>(GetMaxCodeSize()) << static_cast<int32_t>(preferences.m_rubyTimeout);
    const ExportDate date = GetExportDateUtc();
    ar << date.day << date.month << date.year;
    // A running engine's own mode goes before the preference, which serves only when the module
    // has no engine.
    ar << static_cast<int32_t>(engine != nullptr ? engine->GetServices()->GetTriggerLimitMode()
                                                 : preferences.m_triggerLimit);
    const std::vector<int32_t> presetPath = BuildExportIndexPath(*this, FindFirstInTree(*this, PresetManagerTypeId));
    // Without an engine this empty list stands in, so the stream has its image part in both cases.
    SchematicImageList unused;
    SchematicImageList& images = engine != nullptr ? engine->m_imageList : unused;
    std::vector<uint8_t> tree;
    // Works on the engine's own list, not on a copy. That is why both ways out below call
    // RestoreBackup, the failing one before it passes the exception on.
    images.BackupAndPurge();
    try {
        images.Save(ar);
        ExportSaveScope exporting(engine);
        // Both scopes end with the try block, so the export state and the chosen architecture hold
        // only while the tree is being saved.
        SaveArchitectureScope architecture(is64 ? CAsmMem::ArchitectureX86_64 : CAsmMem::ArchitectureX86_32);
        tree = SaveModuleRecord(*this);
    } catch (...) {
        images.RestoreBackup();
        throw;
    }
    images.RestoreBackup();
    // The tree goes in as raw bytes, with no length written before it here.
    ar.Write(tree.data(), static_cast<UINT>(tree.size()));
    WriteIndexPath(ar, presetPath);
    WriteBackground(ar, *this);
}

// Builds the header in memory first, then prepares a copy of the template, packs it if asked, and
// appends the header, icon and libraries while writing the target. A failure up to the template
// copy returns before the target's folder is created. True means the target was written, even when
// the packing, the icon or the desktop entry failed on the way.
bool CInstCustom::ExportApplication(const CString& target, const ExeExportTarget& options, bool is64) {
    RegisterExportTexts();
    if (!HasExportTemplateFolder(kApplicationTexts))
        return false;
    ExportProgress progress(GetSynth(), kApplicationTexts);
    CMemFile memory(kMemoryGrowth);
    if (!progress.WriteHeaderStream(memory, [&](CArchive& ar) { WriteApplicationHeader(ar, options, is64); }))
        return false;
    // Lives until the function returns, since the archive is built on this path and Write still
    // needs the file.
    WorkingCopy copy(WorkFolder());
    try {
        // Thrown to reach the handler below, so a missing copy and an unreadable template are
        // reported in the same way.
        if (!copy.IsOpen())
            throw std::runtime_error("no private working copy could be made");
        WriteUserFile(copy.Path(), ReadUserFile(ToNativePath(GetAppTemplatePath(is64))));
    } catch (const std::exception& error) {
        progress.Fail(error.what());
        return false;
    }
    const std::optional<std::vector<uint8_t>> icon = ReadChosenIcon(options.m_iconPath);
    // Packing has to come before the archive: the packer sees the bare template, and the streams
    // are appended to its result.
    if (options.m_applyUpxCompression)
        RunPacker(copy.Path());
    EnsureFolderExists(GetFolderPart(target));
    AppendedArchive archive(FromNativePath(copy.Path()));
    // Writing left the position at the end of the stream; without the rewind a read would start
    // there and find nothing.
    memory.SeekToBegin();
    archive.AddStream(&memory, "mod.tks");
    // Declared outside the block below because the archive is given its address and Write runs
    // later.
    CMemFile iconFile;
    if (icon) {
        iconFile.Write(icon->data(), static_cast<UINT>(icon->size()));
        iconFile.SeekToBegin();
        archive.AddStream(&iconFile, "icon.png");
    }
    std::vector<CString> leftOut;
    if (options.m_embedAllDlls)
        leftOut = EmbedUserLibraries(*this, archive);
    // Called in every case; without embedding the list is empty.
    ReportLibrariesLeftOut(leftOut, true);
    const int result = archive.Write(target);
    // Ends the progress display before the warning about a failed write can come up.
    progress.Finish();
    if (result != AppendedArchive::Written) {
        WarnExportNotCreated(kApplicationTexts, archive.GetErrorText());
        return false;
    }
    // Has to follow the write, since chmod needs the file to exist.
    MakeExecutable(target);
    WriteDesktopFiles(target, options.m_name, icon);
    return true;
}

// What the application and plug-in exporters share: the frame of an export
// (its texts, the progress counter and box, the header stream), finding
// components in the exported tree, index paths as the written tree has them,
// the export date and the user libraries that go along.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/ProgressCounter.h"
#include "editor/export/ProgressDlg.h"
#include "platform/mfc/String.h"

class AppendedArchive;
class CArchive;
class CInst;
class CInstCustom;
class CMemFile;
class CSynth;

// What one kind of export says.
struct ExportKindTexts {
    const char* caption;      // the progress box's
    const char* notCreated;   // the failure box's first line
    const char* noTemplates;  // the reason when the templates' folder is not known
};

// The failure box: the kind's first line, then the reason when there is one.
void WarnExportNotCreated(const ExportKindTexts& kind, const std::string& reason);

// False, after saying so, when the templates' folder is not known.
bool HasExportTemplateFolder(const ExportKindTexts& kind);

// An export from its header stream to its end: the progress counter on the
// engine, with the box showing it from construction until Finish or Fail.
class ExportProgress {
public:
    ExportProgress(CSynth* engine, const ExportKindTexts& kind);
    ExportProgress(const ExportProgress&) = delete;
    ExportProgress& operator=(const ExportProgress&) = delete;

    // The header and the tree into the memory file, zipped when the
    // preference asks for it. False, with the box closed, when writing failed
    // (and was said) or the user cancelled.
    bool WriteHeaderStream(CMemFile& memory, const std::function<void(CArchive&)>& writeHeader);
    // The counter at its end and the box closed.
    void Finish();
    // The box closed, then the failure box with the reason.
    void Fail(const std::string& reason);

private:
    const ExportKindTexts& m_kind;
    ProgressCounter m_counter;
    CProgressDlg m_box;
};

// The first component of that primitive id, depth first: each child in list
// order, a child module searched through before the next child.
CInst* FindFirstInTree(CInstCustom& module, short primitiveId);

// The path from the exported module to the component, built in leave-out
// mode, as the written tree has it; empty when there is none or it is left out.
std::vector<int32_t> BuildExportIndexPath(CInstCustom& root, CInst* target);

// The view zoom of the module that holds the exported one.
float GetFrontPanelZoom(const CInstCustom& module);

struct ExportDate {
    int16_t day = 1;
    int16_t month = 1;
    int16_t year = 2000;
};
ExportDate GetExportDateUtc();

// Sets the engine's two export-save flags for its lifetime: left-out
// modules are skipped, code keeps no source text.
class ExportSaveScope {
public:
    explicit ExportSaveScope(CSynth* engine);
    ~ExportSaveScope();
    ExportSaveScope(const ExportSaveScope&) = delete;
    ExportSaveScope& operator=(const ExportSaveScope&) = delete;

private:
    CSynth* m_engine;
    uint8_t m_strip = 0;
    uint8_t m_exporting = 0;
};

// Adds the libraries of the tree's library components (not those that hold
// their library in memory) and answers the file names of those that could
// not be added.
std::vector<CString> EmbedUserLibraries(CInstCustom& module, AppendedArchive& archive);
// One box naming them; the export goes on without them.
void ReportLibrariesLeftOut(const std::vector<CString>& names, bool application);

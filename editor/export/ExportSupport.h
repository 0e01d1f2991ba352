// What the application and plug-in exporters share: finding components in
// the exported tree, index paths as the written tree has them, the export
// date, the templates' folder and the user libraries that go along.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/mfc/String.h"

class AppendedArchive;
class CInst;
class CInstCustom;
class CSynth;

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

// Where the templates lie. Empty when none is known: an export then refuses
// with a message and never looks in "/".
CString GetExportTemplateFolder();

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

// The environment's folders: install folder, per-user data, documents, the
// running plug-in's folder, module categories and the exporters' templates.
// Paths are Windows-1252 texts; code joins with "\", and folders that come
// from the system use "/" (both separate, see FileUtilities.h).
#pragma once

#include "platform/mfc/String.h"

#include <vector>

// The shell folders asked for by number.
constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_APPDATA = 0x001A;

struct ModuleSubCategory {
    CString m_folderPath;
    CString m_displayName;
    int m_sortKey = 9999;
};

struct ModuleCategory {
    CString m_folderPath;
    CString m_displayName;
    int m_sortKey = 9999;
    std::vector<ModuleSubCategory> m_subCategories;
};

CString GetProductName();
CString GetProductKeyPath();

// Run mode 0: the folder of the file our code runs from (dladdr); 3 and 4:
// "Install Folder" under HKEY_LOCAL_MACHINE; otherwise empty. An override
// (tests, a relocated installation) wins in every mode.
CString GetInstallFolder();
// Empty returns to the rule above.
void OverrideInstallFolder(const CString& folder);
// CSIDL_APPDATA: the data home ($XDG_DATA_HOME); CSIDL_PERSONAL: the documents
// folder. Created when missing; empty for other numbers or without a home.
CString GetShellFolder(int csidl);
CString GetUserDataFolder();
CString GetDocumentsFolder();
CString GetModulesFolder();
CString GetUserModulesFolder();
CString GetDefaultIconPath();
// Where the exporters' templates and the packer lie: the install folder when
// it holds a template, else the top of a build tree whose programs lie in
// tools/NAME/ below it, or an installed tree's lib/tessark beside bin; the
// install folder as it is when none holds one. Empty when the install folder
// is not known: an export then refuses with a message and never looks in "/".
CString GetExportTemplateFolder();
// Files in that folder.
CString GetPackerPath();
CString GetAppTemplatePath(bool is64);
CString GetPluginTemplatePath(bool is64);
// The default plug-ins folder of both export targets.
CString GetDefaultPluginsFolder();

// The running plug-in file, stored once by the plug-in start-up.
void SetPluginPath(const CString& path);
CString GetPluginFolder();
// The folder of the running plug-in or exported application file; without
// one (the editor), the folder of the running program.
CString GetProgramFolder();

std::vector<ModuleCategory> ListModuleCategories();
CString FindModuleCategoryFolder(const CString& name);
CString GetModuleFilePath(const CString& moduleName, const CString& categoryName);

/*
 * Works out where the program's files lie and builds the paths of modules, templates and plug-ins
 * from that. Most paths start at GetInstallFolder, which takes an override first and otherwise
 * decides by RunMode; the per-user folders start at GetShellFolder and fall back to the install
 * folder. The plug-in path and the override are the only stored state, both behind one mutex, and
 * folders are looked up again on each call. SetPluginPath has to run before GetPluginFolder can
 * give more than an empty text. Module categories are read from two levels of subfolders, sorted,
 * and then searched by the names they show.
 */
#include "base/Folders.h"

#include "base/FileUtilities.h"
#include "base/RegistryKey.h"
#include "base/RunMode.h"
#include "platform/crt/Crt.h"
#include "platform/win/FileSystem.h"

#include <dlfcn.h>

#include <algorithm>
#include <mutex>

namespace {

// Guards both texts below. It is not recursive, so a function holding it must not call another one
// here that takes it.
std::mutex g_pluginPathMutex;
CString g_pluginPath;
CString g_installFolderOverride;

// The file our code was loaded from: the executable when the library is
// linked into it, the shared object when it is one.
CString RunningLibraryFolder() {
    // dladdr may report the program's name as it was started, which can be relative to the current
    // folder. Such a name is refused, and GetInstallFolder then asks GetExecutablePath.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&GetInstallFolder), &info) == 0 || info.dli_fname == nullptr ||
        info.dli_fname[0] != '/')
        return {};
    return GetFolderPart(FromNativePath(info.dli_fname));
}

// "(N) Name" sorts by N and shows as "Name"; other names sort last.
void ApplySortPrefix(const CString& folderName, CString& displayName, int& sortKey) {
    // Set first, so each early return leaves the whole name and the last place in the order.
    displayName = folderName;
    sortKey = 9999;
    if (folderName.GetLength() <= 3 || folderName[0] != '(')
        return;
    // The bracket must be at index 2 or later to leave a digit's room: "(3) Filters" closes at 2
    // and gives key 3 and "Filters", while "() Filters" closes at 1 and stays as it is.
    const int close = folderName.Find(')');
    if (close < 2)
        return;
    sortKey = CrtAtol(folderName.Mid(1, close - 1));
    displayName = folderName.Mid(close + 1);
    displayName.TrimLeft();
}

template <typename Category>
void SortCategories(std::vector<Category>& categories) {
    // Equal keys fall back to the shown name, so the many folders with 9999 are in name order.
    // Entries equal in both keep the order in which they were found.
    std::stable_sort(categories.begin(), categories.end(), [](const Category& left, const Category& right) {
        if (left.m_sortKey != right.m_sortKey)
            return left.m_sortKey < right.m_sortKey;
        return left.m_displayName.Compare(right.m_displayName) < 0;
    });
}

std::vector<FolderEntry> SubFolders(const CString& folder) {
    std::vector<FolderEntry> folders;
    for (FolderEntry& entry : FindEntries(folder + "\\*")) {
        // "." and ".." would otherwise appear as categories standing for the folder itself and its
        // parent. Links to folders are kept.
        if (entry.isFolder && entry.name != "." && entry.name != "..")
            folders.push_back(std::move(entry));
    }
    return folders;
}

}  // namespace

CString GetProductName() {
    return "Tessark";
}

CString GetProductKeyPath() {
    return "Software\\Kelvrin\\Tessark";
}

CString GetInstallFolder() {
    {
        // The inner block releases the mutex before the slower lookups through the loader or the
        // registry.
        std::lock_guard lock(g_pluginPathMutex);
        if (!g_installFolderOverride.IsEmpty())
            return g_installFolderOverride;
    }
    if (RunMode == 0) {
        const CString running = RunningLibraryFolder();
        if (!running.IsEmpty())
            return running;
        const std::string executable = GetExecutablePath();
        return executable.empty() ? CString() : GetFolderPart(FromNativePath(executable));
    }
    if (!IsHostedAuthoringMode())
        return {};
    RegistryKey key;
    key.SetRoot(HKEY_LOCAL_MACHINE);
    if (!key.Open(GetProductKeyPath(), false, true))
        return {};
    // A missing value reads as empty, the same answer as a missing key, so callers test for one
    // case only.
    return key.ReadString("Install Folder", CString());
}

void OverrideInstallFolder(const CString& folder) {
    std::lock_guard lock(g_pluginPathMutex);
    g_installFolderOverride = folder;
}

CString GetShellFolder(int csidl) {
    std::string folder;
    unsigned mode = 0777;  // less the process's umask
    if (csidl == CSIDL_APPDATA) {
        folder = GetDataHomeFolder();
        // Application data is open to its owner alone, unlike the documents folder.
        mode = 0700;
    } else if (csidl == CSIDL_PERSONAL) {
        folder = GetDocumentsHomeFolder();
    }
    // A number other than the two above leaves folder empty and ends here, before anything is
    // created.
    if (folder.empty() || !CreateFolderTree(folder, mode))
        return {};
    return FromNativePath(folder);
}

CString GetUserDataFolder() {
    const CString applicationData = GetShellFolder(CSIDL_APPDATA);
    if (applicationData.IsEmpty())
        return GetInstallFolder();
    // GetShellFolder has already made the folder above, so a single MakeFolder is enough for the
    // product's own level.
    const CString folder = applicationData + "\\" + GetProductName();
    if (!PathExists(folder))
        MakeFolder(folder);
    return folder;
}

CString GetDocumentsFolder() {
    const CString documents = GetShellFolder(CSIDL_PERSONAL);
    return documents.IsEmpty() ? GetInstallFolder() : documents;
}

CString GetModulesFolder() {
    return GetInstallFolder() + "\\Modules";
}

CString GetUserModulesFolder() {
    return GetUserDataFolder() + "\\Modules";
}

CString GetDefaultIconPath() {
    return GetInstallFolder() + "\\icon.ico";
}

namespace {

bool HoldsTemplates(const CString& folder) {
    static constexpr const char* kTemplates[] = {"plugrt64.so", "apprt64", "plugrt32.so", "apprt32"};
    // One template of any kind is enough; the others need not be present.
    for (const char* name : kTemplates) {
        if (PathExists(folder + "/" + name))
            return true;
    }
    return false;
}

}  // namespace

CString GetExportTemplateFolder() {
    const CString install = GetInstallFolder();
    if (install.IsEmpty() || HoldsTemplates(install))
        return install;
    CString folder = install;
    // Climbs at most three levels and tries each parent before its lib/tessark. From "/opt/t/bin"
    // the first step tries "/opt/t" and then "/opt/t/lib/tessark"; from "/w/build/tools/app" the
    // second step reaches "/w/build". The parent of "/opt" is an empty text, which ends the climb
    // before the root.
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

CString GetPackerPath() {
    return GetExportTemplateFolder() + "\\upx";
}

CString GetAppTemplatePath(bool is64) {
    return GetExportTemplateFolder() + "\\" + (is64 ? "apprt64" : "apprt32");
}

CString GetPluginTemplatePath(bool is64) {
    return GetExportTemplateFolder() + "\\" + (is64 ? "plugrt64.so" : "plugrt32.so");
}

CString GetDefaultPluginsFolder() {
    const std::string home = GetHomeFolder();
    // Joined as a native path and converted as a whole; without a home the result is empty rather
    // than "/.vst" at the root.
    return home.empty() ? CString() : FromNativePath(home + "/.vst");
}

void SetPluginPath(const CString& path) {
    std::lock_guard lock(g_pluginPathMutex);
    g_pluginPath = path;
}

CString GetPluginFolder() {
    std::lock_guard lock(g_pluginPathMutex);
    // The stored path names the plug-in file itself. Until it is set this gives an empty text,
    // which sends GetProgramFolder on to the executable.
    return GetFolderPart(g_pluginPath);
}

CString GetProgramFolder() {
    const CString plugin = GetPluginFolder();
    if (!plugin.IsEmpty())
        return plugin;
    const std::string executable = GetExecutablePath();
    return executable.empty() ? CString() : GetFolderPart(FromNativePath(executable));
}

std::vector<ModuleCategory> ListModuleCategories() {
    const CString modules = GetModulesFolder();
    std::vector<ModuleCategory> categories;
    for (const FolderEntry& folder : SubFolders(modules)) {
        // Left out at this level only, so deleted modules do not show as a category;
        // GetModuleFilePath reaches their folder by name.
        if (folder.name == "Deleted Modules")
            continue;
        // This reference holds only until the next emplace_back, which may move the elements.
        // Sorting the outer list therefore waits until the loop is done.
        ModuleCategory& category = categories.emplace_back();
        category.m_folderPath = modules + "\\" + folder.name;
        ApplySortPrefix(folder.name, category.m_displayName, category.m_sortKey);
        for (const FolderEntry& inner : SubFolders(category.m_folderPath)) {
            ModuleSubCategory& sub = category.m_subCategories.emplace_back();
            sub.m_folderPath = category.m_folderPath + "\\" + inner.name;
            ApplySortPrefix(inner.name, sub.m_displayName, sub.m_sortKey);
        }
        SortCategories(category.m_subCategories);
    }
    SortCategories(categories);
    return categories;
}

CString FindModuleCategoryFolder(const CString& name) {
    for (const ModuleCategory& category : ListModuleCategories()) {
        for (const ModuleSubCategory& sub : category.m_subCategories) {
            // Compares the shown name, so the folder "(2) Delay" is found as "Delay". Top-level
            // categories are not matched, and of two equal names the first in sorted order wins.
            if (sub.m_displayName == name)
                return sub.m_folderPath;
        }
    }
    return {};
}

CString GetModuleFilePath(const CString& moduleName, const CString& categoryName) {
    CString folder = FindModuleCategoryFolder(categoryName);
    if (folder.IsEmpty())
        folder = GetModulesFolder();
    // These three names replace whatever the search found, even a subcategory that shows the same
    // name.
    if (categoryName == "Deleted Modules")
        folder = GetUserModulesFolder() + "\\Deleted Modules";
    else if (categoryName == "User")
        folder = GetUserModulesFolder() + "\\User";
    else if (categoryName == "System")
        folder = GetModulesFolder() + "\\System";
    CString name = moduleName.IsEmpty() ? CString("noname") : moduleName;
    // Changes name in place, so a second "Gain" becomes "Gain-1.hom" instead of naming the
    // existing file. Nothing is created here: two calls without a write between them return the
    // same path.
    MakeUniqueFileName(folder, name, ".hom");
    return folder + "\\" + name + ".hom";
}

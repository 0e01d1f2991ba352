#include "editor/toolbox/ToolboxLoading.h"

#include <algorithm>
#include <memory>

#include "catalogue/CreationTable.h"
#include "catalogue/PrimitiveCatalogue.h"
#include "catalogue/PrimitiveSymbol.h"
#include "editor/toolbox/Module.h"
#include "editor/toolbox/ToolboxItem.h"
#include "editor/toolbox/ToolboxWnd.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/FileSystem.h"

namespace {

constexpr int kLastPrimitiveId = 1199;

void CollectModuleFiles(const CString& folder, std::vector<CString>& files, int depth) {
    std::vector<FolderEntry> entries = FindEntries(folder + "\\*");
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    for (const FolderEntry& entry : entries) {
        if (entry.name == "." || entry.name == "..")
            continue;
        const CString path = folder + "\\" + entry.name;
        // Links to folders are not followed, so a cycle cannot make this endless.
        if (entry.isFolder && !entry.isLinkToFolder && depth < 8)
            CollectModuleFiles(path, files, depth + 1);
        else if (!entry.isFolder && entry.name.GetLength() > 4 && entry.name.Right(4).CompareNoCase(".hom") == 0)
            files.push_back(path);
    }
}

}  // namespace

int LoadToolboxItems(CToolboxWnd& toolbox, const std::vector<CString>& moduleFolders, bool withPrimitives) {
    if (withPrimitives) {
        for (int id = 0; id <= kLastPrimitiveId; ++id) {
            CPrimitiveSymbol* symbol = GetPrimitiveSymbol(id);
            if (!symbol || !(symbol->HasTag("rel") || symbol->HasTag("beta")))
                continue;
            if (CInst* prototype = CreateInstById(id, nullptr, nullptr, 0, 0))
                toolbox.AppendToFullList(std::make_unique<CGOToolboxItem>(&toolbox, prototype));
        }
    }
    int leftOut = 0;
    for (const CString& folder : moduleFolders) {
        std::vector<CString> files;
        CollectModuleFiles(folder, files, 0);
        for (const CString& file : files) {
            auto entry = std::make_unique<CModule>();
            short version = 0;
            bool loaded = false;
            CString reason = "it is newer than this version can read";
            try {
                loaded = entry->LoadFromFile(file, true, version);
            } catch (const std::exception& error) {
                reason = CString(error.what());
            }
            if (!loaded) {
                ++leftOut;
                OutputDebugStringA((CString("Toolbox: left out ") + file + ": " + reason + "\n").GetString());
                continue;
            }
            // The file's own tags come back as the entry's tags; the tag files add theirs later.
            for (const CString& tag : entry->GetFileTags())
                entry->AddTag(tag);
            toolbox.AppendToFullList(CGOToolboxItem::ConstructForModule(&toolbox, entry.release()));
        }
    }
    return leftOut;
}

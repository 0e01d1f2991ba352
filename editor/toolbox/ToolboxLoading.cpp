/*
 * Fills the toolbox's full list from two queues, primitive ids and module file paths, which the
 * constructor collects and a single index, m_next, runs through. Start works them off in timer
 * slices, while Finish does it in one go and can also take over after Start, since both go through
 * LoadNext. Each path ends in Complete, which stops the timer and applies the filter once, so the
 * items reach the shown list together.
 */
#include "editor/toolbox/ToolboxLoading.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "catalogue/CreationTable.h"
#include "catalogue/PrimitiveCatalogue.h"
#include "catalogue/PrimitiveSymbol.h"
#include "editor/toolbox/Module.h"
#include "editor/toolbox/ToolboxItem.h"
#include "editor/toolbox/ToolboxWnd.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/FileSystem.h"
#include "platform/win/RunLoop.h"

namespace {

constexpr int kLoadingLastPrimitiveId = 1199;

// Sorting each folder makes the load order independent of the file system's. The depth starts at 0
// and folders are entered while it is below 8, so files up to eight levels below the given folder
// are found. A file named just ".hom" is passed over, as the name must be longer than the
// extension.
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

bool IsOffered(int primitiveId) {
    CPrimitiveSymbol* symbol = GetPrimitiveSymbol(primitiveId);
    return symbol && (symbol->HasTag("rel") || symbol->HasTag("beta"));
}

}  // namespace

CToolboxLoader::CToolboxLoader(CToolboxWnd& toolbox, const std::vector<CString>& moduleFolders, bool withPrimitives)
    : m_toolbox(toolbox) {
    if (withPrimitives)
        for (int id = 0; id <= kLoadingLastPrimitiveId; ++id)
            if (IsOffered(id))
                m_primitiveIds.push_back(id);
    for (const CString& folder : moduleFolders)
        CollectModuleFiles(folder, m_files, 0);
    // With nothing to load the progress is left as it is.
    if (!IsDone())
        m_toolbox.SetLoadingProgress(0.0f);
}

CToolboxLoader::~CToolboxLoader() {
    // The timer's callback holds this, so it must not outlive the loader.
    if (m_loop && m_timer)
        m_loop->KillTimer(m_timer);
}

float CToolboxLoader::GetProgress() const {
    // Testing IsDone first also avoids a division by zero when both queues are empty.
    return IsDone() ? 1.0f : static_cast<float>(m_next) / static_cast<float>(Total());
}

void CToolboxLoader::Start(RunLoop& loop, std::function<void()> done) {
    m_done = std::move(done);
    // With an empty or finished queue, done runs before Start returns.
    if (IsDone()) {
        Complete();
        return;
    }
    m_loop = &loop;
    m_timer = loop.SetTimer(0, RunLoop::kMinimumTimerInterval, [this](uintptr_t, uint32_t) { RunSlice(); });
}

void CToolboxLoader::RunSlice() {
    const auto start = std::chrono::steady_clock::now();
    size_t loaded = 0;
    while (!IsDone()) {
        // Limits are tested after loading, so each slice gets at least one item done, however
        // slow, and may overrun its time by that item.
        LoadNext();
        ++loaded;
        if (m_itemsPerSlice != 0 && loaded >= m_itemsPerSlice)
            break;
        if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(kSliceMilliseconds))
            break;
    }
    if (IsDone())
        Complete();
    else
        m_toolbox.SetLoadingProgress(GetProgress());
}

void CToolboxLoader::Finish() {
    while (!IsDone())
        LoadNext();
    Complete();
}

void CToolboxLoader::LoadNext() {
    // The index moves on before the load, so an item that throws is not tried again. With 3
    // primitives, index 4 is the second file. Callers check IsDone first.
    const size_t index = m_next++;
    if (index < m_primitiveIds.size())
        LoadPrimitive(m_primitiveIds[index]);
    else
        LoadModuleFile(m_files[index - m_primitiveIds.size()]);
}

void CToolboxLoader::LoadPrimitive(int id) {
    // An id that yields no instance is skipped without counting as left out.
    if (CInst* prototype = CreateInstById(id, nullptr, nullptr, 0, 0))
        m_toolbox.AppendToFullList(std::make_unique<CGOToolboxItem>(&m_toolbox, prototype));
}

void CToolboxLoader::LoadModuleFile(const CString& file) {
    auto entry = std::make_unique<CModule>();
    short version = 0;
    bool loaded = false;
    // This reason stands when the load answers false; an exception replaces it with its own text.
    CString reason = "it is newer than this version can read";
    try {
        loaded = entry->LoadFromFile(file, true, version);
    } catch (const std::exception& error) {
        reason = CString(error.what());
    }
    if (!loaded) {
        ++m_leftOut;
        OutputDebugStringA((CString("Toolbox: left out ") + file + ": " + reason + "\n").GetString());
        return;
    }
    // The file's own tags come back as the entry's tags; the tag files add theirs later.
    for (const CString& tag : entry->GetFileTags())
        entry->AddTag(tag);
    m_toolbox.AppendToFullList(CGOToolboxItem::ConstructForModule(&m_toolbox, entry.release()));
}

// Can be reached twice, for instance by Finish after the last slice; m_completed keeps the filter
// and the callback from running again. The callback is moved to a local so that it survives the
// loader's destruction.
void CToolboxLoader::Complete() {
    if (m_loop && m_timer)
        m_loop->KillTimer(m_timer);
    m_timer = 0;
    if (m_completed)
        return;
    m_completed = true;
    m_toolbox.SetLoadingProgress(1.0f);
    m_toolbox.ApplyFilter();
    // Last: the callback may end the loader's owner.
    if (std::function<void()> done = std::move(m_done))
        done();
}

int LoadToolboxItems(CToolboxWnd& toolbox, const std::vector<CString>& moduleFolders, bool withPrimitives) {
    CToolboxLoader loader(toolbox, moduleFolders, withPrimitives);
    loader.Finish();
    return loader.GetLeftOut();
}

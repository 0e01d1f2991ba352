// Filling the toolbox's full list as the authoring window does at start-up:
// a prototype of every primitive the toolbox offers, then the module files of
// the given folders, each read header-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/mfc/String.h"

class CToolboxWnd;
class RunLoop;

// The primitives first, in id order; then each folder's module files (".hom",
// below the folder too) in name order. A file that cannot be read is logged
// once and left out. The work goes in slices on the GUI loop's timer, so the
// window answers input meanwhile; the list pane shows the progress and gets
// the items once the last slice has run.
class CToolboxLoader {
public:
    // A slice stops after this much time, or after the item limit if one is set.
    static constexpr int kSliceMilliseconds = 12;

    // The folders are listed now; nothing is read yet.
    CToolboxLoader(CToolboxWnd& toolbox, const std::vector<CString>& moduleFolders, bool withPrimitives);
    ~CToolboxLoader();
    CToolboxLoader(const CToolboxLoader&) = delete;
    CToolboxLoader& operator=(const CToolboxLoader&) = delete;

    // Runs the slices on the loop's timer (GUI thread). done runs once, after
    // the last item, whichever path loads it.
    void Start(RunLoop& loop, std::function<void()> done = {});
    // At most this many items a slice (0: only the time limit).
    void SetItemsPerSlice(size_t items) { m_itemsPerSlice = items; }
    // Loads what is left now, for callers that need the whole list at once.
    void Finish();
    bool IsDone() const { return m_next >= Total(); }
    float GetProgress() const;
    int GetLeftOut() const { return m_leftOut; }

private:
    size_t Total() const { return m_primitiveIds.size() + m_files.size(); }
    void LoadNext();
    void LoadPrimitive(int id);
    void LoadModuleFile(const CString& file);
    void RunSlice();
    void Complete();

    CToolboxWnd& m_toolbox;
    std::vector<int> m_primitiveIds;
    std::vector<CString> m_files;
    size_t m_next = 0;
    int m_leftOut = 0;
    size_t m_itemsPerSlice = 0;
    RunLoop* m_loop = nullptr;
    uintptr_t m_timer = 0;
    std::function<void()> m_done;
    bool m_completed = false;
};

// The whole list at once (the search tool, tests). Answers the number of
// files left out.
int LoadToolboxItems(CToolboxWnd& toolbox, const std::vector<CString>& moduleFolders, bool withPrimitives);

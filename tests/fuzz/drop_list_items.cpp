// Drop-list item texts from untrusted schematics: the text is split into
// parts, nested by "<<" and ">>", built into menus with columns and a check
// mark, laid out, and every leaf chosen in turn. The leaf numbering must
// match the menus' command ids, and no chosen text may lie outside the items.
#include <cstddef>
#include <cstdint>
#include <string>

#include "catalogue/CreationTable.h"
#include "components/graphics/InstGuiLists.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/Menu.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

// The leaves in menu order, with their command ids.
void CollectCommands(HMENU menu, std::vector<UINT>& ids, int depth) {
    if (depth > 64)
        __builtin_trap();
    MenuItemInfo info;
    for (int i = 0; GetMenuItem(menu, i, info); ++i) {
        if (info.submenu != nullptr)
            CollectCommands(info.submenu, ids, depth + 1);
        else
            ids.push_back(info.id);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 4096)
        return 0;
    RegisterAllCreators();
    DiagnosticsCapture quiet;
    ComponentBench bench;
    auto* list = bench.Create<CInstGuiDropList>(CInstGuiDropList::kId);
    if (list == nullptr)
        __builtin_trap();
    // The first byte picks the column option and the item to check.
    static const char* const kOptions[] = {"", "AutoCol", "Scroll", "3", "1", "0", "-2", "99999999999"};
    const CString option = kOptions[data[0] & 7];
    const int checkItem = static_cast<int>(data[0] >> 3) - 4;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    list->SetItems(SplitItemText(CString(text.c_str())));

    const auto& items = list->GetItems();
    int rows = 1;
    const bool breaks = CInstGuiDropList::ColumnRule(option, static_cast<int>(items.size()), kMenuRowHeight,
                                                     WindowBackend::kHeadlessScreenHeight, rows);
    if (rows < 1)
        __builtin_trap();
    HMENU bar = list->BuildMenus(breaks, rows, checkItem);
    HMENU top = GetSubMenu(bar, 0);
    if (top == nullptr)
        __builtin_trap();
    std::vector<UINT> ids;
    CollectCommands(top, ids, 0);
    for (size_t k = 0; k < ids.size(); ++k) {
        if (ids[k] != CInstGuiDropList::kFirstCommand + k)
            __builtin_trap();
    }
    if (items.size() <= 64)
        LayOutMenu(top);
    DestroyMenu(bar);
    if (IsMenu(top))
        __builtin_trap();

    for (size_t k = 0; k <= ids.size() && k < 256; ++k) {
        list->OnMenuCommand(static_cast<int>(k));
        const CString chosen = list->R2L_GetString(1, 0);
        bool found = chosen.IsEmpty();
        for (const CString& item : items)
            found = found || item == chosen;
        if (!found)
            __builtin_trap();
    }
    return 0;
}

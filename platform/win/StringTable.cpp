/*
 * Keeps a process-wide map of texts by id behind a shared mutex: lookups may run side by side, a
 * change runs alone.
 */
#include "platform/win/StringTable.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace {

struct StringTable {
    std::shared_mutex mutex;
    std::unordered_map<UINT, CString> texts;
};

StringTable& GetStringTable() {
    static StringTable table;
    return table;
}

}  // namespace

CString LoadResourceString(UINT id) {
    StringTable& table = GetStringTable();
    std::shared_lock lock(table.mutex);
    const auto found = table.texts.find(id);
    // The result is built before the lock is released, so a concurrent erase cannot remove the
    // entry during the copy.
    return found == table.texts.end() ? CString() : found->second;
}

void SetResourceString(UINT id, const CString& text) {
    StringTable& table = GetStringTable();
    std::unique_lock lock(table.mutex);
    if (text.IsEmpty())
        table.texts.erase(id);
    else
        table.texts[id] = text;
}

#include "platform/win/StringTable.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace {

struct StringTable
{
    std::shared_mutex mutex;
    std::unordered_map<unsigned, std::string> texts;
};

StringTable& GetStringTable()
{
    static StringTable table;
    return table;
}

} // namespace

std::string LoadResourceString(unsigned id)
{
    StringTable& table = GetStringTable();
    std::shared_lock lock(table.mutex);
    const auto found = table.texts.find(id);
    return found == table.texts.end() ? std::string() : found->second;
}

void SetResourceString(unsigned id, std::string text)
{
    StringTable& table = GetStringTable();
    std::unique_lock lock(table.mutex);
    if (text.empty())
        table.texts.erase(id);
    else
        table.texts[id] = std::move(text);
}

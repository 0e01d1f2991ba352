/*
 * Keeps byte blocks in one process-wide map under a pair of name and type, both folded to upper
 * case on every access. Storing, erasing and looking up each hold the table's mutex.
 */
#include "platform/audio/WaveResources.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

namespace {

std::string Key(const std::string& text) {
    std::string key = text;
    // Only a to z change, whatever the locale; other bytes must match exactly.
    std::transform(key.begin(), key.end(), key.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return key;
}

struct Table {
    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, std::vector<uint8_t>> blocks;
};

// Built on first use, so registration also works during static initialization.
Table& GetTable() {
    static Table table;
    return table;
}

}  // namespace

void RegisterWaveResource(const std::string& name, const std::string& type, std::vector<uint8_t> bytes) {
    Table& table = GetTable();
    std::lock_guard lock(table.mutex);
    table.blocks[{Key(name), Key(type)}] = std::move(bytes);
}

void UnregisterWaveResource(const std::string& name, const std::string& type) {
    Table& table = GetTable();
    std::lock_guard lock(table.mutex);
    table.blocks.erase({Key(name), Key(type)});
}

std::optional<std::vector<uint8_t>> FindWaveResource(const std::string& name, const std::string& type) {
    Table& table = GetTable();
    std::lock_guard lock(table.mutex);
    const auto found = table.blocks.find({Key(name), Key(type)});
    if (found == table.blocks.end() || found->second.empty())
        return std::nullopt;
    // The copy is made under the lock, so a later replacement cannot disturb the caller's bytes.
    return found->second;
}

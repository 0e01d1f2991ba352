#pragma once

// Which class each primitive id creates, as data.

#include <cstdint>
#include <initializer_list>
#include <span>

struct CreationId {
    int id;
    bool catalogued = true;  // false: the class makes the component without a catalogue entry

    constexpr CreationId(int primitiveId) : id(primitiveId) {}
    constexpr CreationId(int primitiveId, bool hasEntry) : id(primitiveId), catalogued(hasEntry) {}
};

constexpr CreationId NoEntry(int id) { return {id, false}; }

struct CreationRow {
    const char* className;
    std::initializer_list<CreationId> ids;
};

std::span<const CreationRow> CreationRows();

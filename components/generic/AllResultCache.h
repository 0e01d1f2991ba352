// The array result an any-type component keeps between pulls: one array of
// floats, integers or texts (its kind) and the pull id it answers. A pull with
// the same id and kind gets the kept array; anything else rebuilds it. The
// array of a kind keeps its storage between rebuilds; a change of kind frees
// the other kind's array.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "platform/mfc/String.h"

class AllResultCache {
public:
    enum Kind : int32_t {
        kNone = 0,
        kFloats = 1,
        kInts = 2,
        kTexts = 3,
    };

    Kind GetKind() const { return static_cast<Kind>(m_array.index()); }
    int32_t GetPullId() const { return m_pullId; }

    // Whether the kept array answers a pull of this id for this kind.
    bool Answers(uint32_t pullId, Kind kind) const {
        return kind != kNone && GetKind() == kind && m_pullId == static_cast<int32_t>(pullId);
    }

    // The emptied array of a kind, now belonging to the pull id.
    std::vector<float>& RebuildFloats(uint32_t pullId) { return Rebuild<std::vector<float>>(pullId); }
    std::vector<int32_t>& RebuildInts(uint32_t pullId) { return Rebuild<std::vector<int32_t>>(pullId); }
    std::vector<CString>& RebuildTexts(uint32_t pullId) { return Rebuild<std::vector<CString>>(pullId); }

    // The kept array of a kind; null when the cache holds another kind.
    std::vector<float>* GetFloats() { return std::get_if<std::vector<float>>(&m_array); }
    std::vector<int32_t>* GetInts() { return std::get_if<std::vector<int32_t>>(&m_array); }
    std::vector<CString>* GetTexts() { return std::get_if<std::vector<CString>>(&m_array); }

    // The kept array now answers this pull id as it is.
    void SetPullId(uint32_t pullId) { m_pullId = static_cast<int32_t>(pullId); }

    // Frees the array: kind none. The pull id stays.
    void Release() { m_array.emplace<std::monostate>(); }

private:
    template <typename Array>
    Array& Rebuild(uint32_t pullId) {
        m_pullId = static_cast<int32_t>(pullId);
        Array* array = std::get_if<Array>(&m_array);
        if (!array)
            array = &m_array.emplace<Array>();
        array->clear();
        return *array;
    }

    // The alternatives stand in the order of the kinds.
    std::variant<std::monostate, std::vector<float>, std::vector<int32_t>, std::vector<CString>> m_array;
    int32_t m_pullId = -1;
};

/*
 * Turns lists of coloured column ranges into gapless ones. Flatten paints the source ranges into
 * one colour per column and reads the runs back, while FillGaps keeps the ranges and inserts
 * colour 0 between and after them.
 */
#include "base/ColourRange.h"

#include <algorithm>

ColourRange ColourRangeList::GetRange(int n) const {
    if (n < 0 || n >= GetSize())
        return ColourRange{};
    return m_ranges[static_cast<std::size_t>(n)];
}

void ColourRangeList::Flatten(const ColourRangeList& source, std::int32_t from, std::int32_t to) {
    m_ranges.clear();
    if (to < from)
        return;
    // Computed in 64 bits because to - from + 1 can exceed the 32-bit range.
    const std::int64_t width = std::int64_t{to} - from + 1;
    std::vector<std::uint32_t> columns(static_cast<std::size_t>(width), 0);
    // Later ranges paint over earlier ones, so the source's order decides overlaps.
    for (const ColourRange& range : source.m_ranges) {
        const std::int32_t first = std::max(range.first, from);
        const std::int32_t last = std::min(range.last, to);
        for (std::int64_t column = first; column <= last; ++column)
            columns[static_cast<std::size_t>(column - from)] = range.colour;
    }
    std::int32_t start = 0;
    for (std::int32_t column = 1; column <= width; ++column) {
        // The extra step at column == width closes the last run. Results count from 0: with from
        // 10, to 14 and a range 12 to 20, the runs are 0 to 1 in colour 0 and 2 to 4 in the
        // range's colour.
        if (column == width || columns[static_cast<std::size_t>(column)] != columns[static_cast<std::size_t>(start)]) {
            Append(start, column - 1, columns[static_cast<std::size_t>(start)]);
            start = column;
        }
    }
}

ColourRangeList ColourRangeList::FlattenFrom(const ColourRangeList& source, std::int32_t from, std::int32_t to) {
    ColourRangeList list;
    list.Flatten(source, from, to);
    return list;
}

void ColourRangeList::FillGaps(std::int32_t length) {
    // The gap search below needs ascending starts. With length 10, a lone range 3 to 5 gains 0 to
    // 2 and 6 to 9.
    std::sort(m_ranges.begin(), m_ranges.end(),
              [](const ColourRange& a, const ColourRange& b) { return a.first < b.first; });
    std::vector<ColourRange> filled;
    std::int32_t next = 0;
    for (const ColourRange& range : m_ranges) {
        if (next < range.first)
            filled.push_back({next, range.first - 1, 0});
        filled.push_back(range);
        next = range.last + 1;
    }
    m_ranges = std::move(filled);
    if (m_ranges.empty()) {
        if (length > 0)
            Append(0, length - 1, 0);
    } else if (m_ranges.back().last < length - 1) {
        Append(m_ranges.back().last + 1, length - 1, 0);
    }
}

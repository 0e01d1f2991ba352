#pragma once
// Per-line colour ranges of the code editors: columns are inclusive, colours are
// Windows RGB values (0x00BBGGRR).

#include <cstdint>
#include <vector>

struct ColourRange {
    std::int32_t first = -1;
    std::int32_t last = -1;
    std::uint32_t colour = 0xFFFFFF;

    bool operator==(const ColourRange&) const = default;
};

class ColourRangeList {
public:
    void Append(std::int32_t first, std::int32_t last, std::uint32_t colour) { m_ranges.push_back({first, last, colour}); }
    // A copy of range n; {-1, -1, 0xFFFFFF} outside the list.
    ColourRange GetRange(int n) const;
    ColourRangeList Copy() const { return *this; }
    void Clear() { m_ranges.clear(); }
    int GetSize() const { return static_cast<int>(m_ranges.size()); }
    const std::vector<ColourRange>& Ranges() const { return m_ranges; }

    // Paints the source ranges in order over columns [from, to] (later ranges win,
    // uncovered columns are 0) and keeps the runs of equal colour, counted from `from`.
    void Flatten(const ColourRangeList& source, std::int32_t from, std::int32_t to);
    static ColourRangeList FlattenFrom(const ColourRangeList& source, std::int32_t from, std::int32_t to);
    // Sorts the ranges and fills the columns none covers, up to length, with colour 0.
    void FillGaps(std::int32_t length);

private:
    std::vector<ColourRange> m_ranges;
};

// One list per text line, in line order.
using LineColourTable = std::vector<ColourRangeList>;

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Key and velocity zones of the layered voice components: four integer
// arrays (low key, high key, low velocity, high velocity). An array without
// an entry for a zone does not restrict that zone.
class VoiceZones {
public:
    enum Range { LowKey,
                 HighKey,
                 LowVelocity,
                 HighVelocity,
                 RangeCount };

    VoiceZones();

    // Copies an array (none empties it) and recounts the zones.
    void Set(int range, const std::vector<int32_t>* values);
    // The length of the longest array.
    int GetCount() const { return m_count; }
    bool Matches(std::size_t zone, float note, float velocity) const;
    // The first matching zone; -1 without one (also with no zones).
    int FirstMatch(float note, float velocity) const;
    // Every matching zone in increasing order into a reserved list; with no
    // zones the single zone 0.
    const std::vector<int32_t>& AllMatches(float note, float velocity);

private:
    std::array<std::vector<int32_t>, RangeCount> m_ranges;
    std::vector<int32_t> m_matches;
    int m_count = 0;
};

/*
 * Finds which zones accept a note and velocity. Set replaces one bound array and recounts the
 * zones, and both searches walk that count through Matches. AllMatches returns a reference to a
 * member list, so its content lasts until the next call on the same object.
 */
#include "components/midi/VoiceZones.h"

#include <algorithm>

namespace {

constexpr std::size_t kReservedMatches = 128;

}  // namespace

VoiceZones::VoiceZones() {
    m_matches.reserve(kReservedMatches);
}

void VoiceZones::Set(int range, const std::vector<int32_t>* values) {
    if (range < 0 || range >= RangeCount)
        return;
    if (values != nullptr)
        m_ranges[static_cast<std::size_t>(range)] = *values;
    else
        m_ranges[static_cast<std::size_t>(range)].clear();
    // The replaced array may have been the longest, so all four are measured again: lengths 3, 1,
    // 0, 0 give 3 zones, and emptying the first leaves 1.
    std::size_t count = 0;
    for (const std::vector<int32_t>& array : m_ranges)
        count = std::max(count, array.size());
    m_count = static_cast<int>(count);
}

bool VoiceZones::Matches(std::size_t zone, float note, float velocity) const {
    // Both bounds are inclusive: low 60 and high 72 accept 72.0 but refuse 72.5.
    const auto atLeast = [zone](const std::vector<int32_t>& low, float value) {
        return zone >= low.size() || static_cast<float>(low[zone]) <= value;
    };
    const auto atMost = [zone](const std::vector<int32_t>& high, float value) {
        return zone >= high.size() || value <= static_cast<float>(high[zone]);
    };
    return atLeast(m_ranges[LowKey], note) && atMost(m_ranges[HighKey], note) &&
           atLeast(m_ranges[LowVelocity], velocity) && atMost(m_ranges[HighVelocity], velocity);
}

int VoiceZones::FirstMatch(float note, float velocity) const {
    for (int zone = 0; zone < m_count; ++zone) {
        if (Matches(static_cast<std::size_t>(zone), note, velocity))
            return zone;
    }
    return -1;
}

const std::vector<int32_t>& VoiceZones::AllMatches(float note, float velocity) {
    m_matches.clear();
    if (m_count == 0) {
        m_matches.push_back(0);
        return m_matches;
    }
    for (int zone = 0; zone < m_count; ++zone) {
        if (Matches(static_cast<std::size_t>(zone), note, velocity))
            m_matches.push_back(zone);
    }
    return m_matches;
}

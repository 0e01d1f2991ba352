/*
 * Keeps a compact copy of the notes and voices last taken and tells whether a new set differs from
 * it. Take compares first and rewrites the copy on a difference; GetText formats the copy it
 * finds. Neither locks, so the caller has to keep them from overlapping.
 */
#include "components/midi/VoiceStateDump.h"

#include <algorithm>

#include "base/StringHelpers.h"

namespace {

constexpr std::size_t kReservedEntries = 256;

}  // namespace

VoiceStateDump::VoiceStateDump() {
    m_stolenNotes.reserve(kReservedEntries);
    m_voices.reserve(kReservedEntries);
}

bool VoiceStateDump::Take(const std::vector<StolenNote>& stolen, const std::vector<MidiVoiceRecord>& voices) {
    // The four-iterator form of std::equal compares lengths too, so a list that merely grew or
    // shrank counts as different.
    const bool sameStolen =
        std::equal(stolen.begin(), stolen.end(), m_stolenNotes.begin(), m_stolenNotes.end(),
                   [](const StolenNote& entry, int32_t note) { return entry.note == note; });
    const bool sameVoices = std::equal(voices.begin(), voices.end(), m_voices.begin(), m_voices.end(),
                                       [](const MidiVoiceRecord& record, const std::pair<uint32_t, uint8_t>& kept) {
                                           return record.id == kept.first && record.note == kept.second;
                                       });
    // Without m_taken, a first call with two empty lists would match the empty members and report
    // no change.
    if (m_taken && sameStolen && sameVoices)
        return false;
    m_taken = true;
    m_stolenNotes.clear();
    for (const StolenNote& entry : stolen)
        m_stolenNotes.push_back(entry.note);
    m_voices.clear();
    for (const MidiVoiceRecord& record : voices)
        m_voices.emplace_back(record.id, record.note);
    return true;
}

CString VoiceStateDump::GetText() const {
    CString text;
    if (!m_taken)
        return text;
    if (!m_stolenNotes.empty()) {
        text += "***** Stolen ***** \r\n";
        for (int32_t note : m_stolenNotes)
            text += FormatText("note=%d\r\n", note);
    }
    text += "***** Voices ***** \r\n";
    for (const auto& [id, note] : m_voices)
        text += FormatText("id=%d note=%d\r\n", static_cast<int>(id), static_cast<int>(note));
    return text;
}

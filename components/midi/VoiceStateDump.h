#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "components/midi/MidiVoiceRecord.h"
#include "platform/mfc/String.h"

// What an allocator's state text shows: the remembered notes and each voice's
// id and note. The audio thread only compares and copies that content into
// reserved vectors; the text is built when somebody asks for it.
class VoiceStateDump {
public:
    VoiceStateDump();

    // Takes the content; true when it differs from the content taken last,
    // and always the first time.
    bool Take(const std::vector<StolenNote>& stolen, const std::vector<MidiVoiceRecord>& voices);
    // Empty before the first Take.
    CString GetText() const;

private:
    std::vector<int32_t> m_stolenNotes;
    std::vector<std::pair<uint32_t, uint8_t>> m_voices;
    bool m_taken = false;
};

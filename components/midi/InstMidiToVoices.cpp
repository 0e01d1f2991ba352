/*
 * Gives a struck note one voice of its own, or steals one once the limit is reached. The base
 * class calls NoteOn, NoteOff and AllNotesOff after decoding the MIDI, and holds back note-offs
 * while the pedal is down. The three share m_voices, searched for victims from the front,
 * m_heldKeys, and m_stolen, a stack of notes that lost their voice with the key still down.
 */
#include "components/midi/InstMidiToVoices.h"

#include "base/StreamLock.h"
#include "components/midi/VoiceIds.h"
#include "core/ConnectorIn.h"
#include "engine/Synth.h"

namespace {

// Pins of the catalogue entry.
constexpr int kMidiToVoicesLimitInput = 1;
constexpr int kMidiToVoicesRememberStolenInput = 2;
constexpr int kMidiToVoicesStealAttacksInput = 3;
constexpr int kMidiToVoicesHandBackAttacksInput = 4;
constexpr int kMidiToVoicesRestrikeReleaseInput = 5;
constexpr int kMidiToVoicesPedalRestrikeReleaseInput = 6;

constexpr uint8_t kMidiToVoicesFastRelease = 0;

}  // namespace

int64_t CInstMidiToVoices::ReadLimit() {
    if (GetInputCount() <= kMidiToVoicesLimitInput || m_inputs[kMidiToVoicesLimitInput]->GetLinkCount() == 0)
        return kUnlinkedLimit;
    return m_inputs[kMidiToVoicesLimitInput]->GetInt(NewTriggerId());
}

bool CInstMidiToVoices::RestrikeReleasesPending() {
    return ReadBoolean(kMidiToVoicesPedalRestrikeReleaseInput);
}

void CInstMidiToVoices::NoteOn(uint8_t note, uint8_t velocity) {
    StreamLockGuard streamLock;
    if (m_engine != nullptr)
        m_engine->AllowAudioReset();
    m_heldKeys[note] = 1;
    int64_t limit = ReadLimit();
    const bool restrikeRelease = ReadBoolean(kMidiToVoicesRestrikeReleaseInput);
    const bool pedalRestrikeRelease = ReadBoolean(kMidiToVoicesPedalRestrikeReleaseInput);
    const std::vector<uint32_t>& playing = CollectVoicesOf(note);
    // Both tests below use this count, whatever the updates in between do to m_voices.
    const auto count = static_cast<int64_t>(m_voices.size());
    // A full list whose front already plays the note steals that front voice instead.
    if ((restrikeRelease || (IsSustained() && pedalRestrikeRelease)) && !playing.empty() &&
        (count < limit || m_voices.front().note != note)) {
        // A voice given velocity 0 keeps its record until it is reported released, and the raised
        // limit makes up for it: limit 8 and 8 records, one of them cut, give 8 < 9, and a new
        // voice starts.
        for (uint32_t voice : playing) {
            SendVoiceUpdate(voice, note, kMidiToVoicesFastRelease, 0);
            ++limit;
        }
    }
    if (count < limit) {
        const uint32_t voice = NewMidiVoiceId();
        m_voices.emplace_back(voice, note, static_cast<float>(velocity), 0.0f, 0);
        SendVoiceNew(voice, note, velocity, 0);
    } else if (!m_voices.empty()) {
        Steal(note, velocity);
    }
    DumpState();
}

void CInstMidiToVoices::Steal(uint8_t note, uint8_t velocity) {
    std::size_t victim = 0;
    for (std::size_t i = 0; i < m_voices.size(); ++i) {
        // A record that plays the struck note fits too, so a repeated note can take over its own
        // voice; if no record fits, index 0 is used.
        if (m_heldKeys[m_voices[i].note] == 0 || m_voices[i].note == note) {
            victim = i;
            break;
        }
    }
    MoveVoiceToBack(victim);
    MidiVoiceRecord& record = m_voices.back();
    const uint8_t oldNote = record.note;
    const auto oldVelocity = static_cast<int32_t>(record.velocity);
    record.note = note;
    const uint32_t voice = record.id;
    // A note whose key is up is not remembered: its NoteOff has run already, and that is what
    // drops entries from m_stolen.
    if (m_heldKeys[oldNote] != 0 && ReadBoolean(kMidiToVoicesRememberStolenInput))
        m_stolen.push_back({oldNote, oldVelocity, 0});
    if (ReadBoolean(kMidiToVoicesStealAttacksInput))
        SendVoiceAttack(voice, note, velocity, 0);
    else
        SendVoiceUpdate(voice, note, velocity, 0);
}

void CInstMidiToVoices::NoteOff(uint8_t note, uint8_t velocity) {
    StreamLockGuard streamLock;
    m_heldKeys[note] = 0;
    // Dropped first, so the released note cannot be handed its own voice.
    std::erase_if(m_stolen, [note](const StolenNote& entry) { return entry.note == note; });
    for (uint32_t voice : CollectVoicesOf(note)) {
        if (m_stolen.empty()) {
            SendVoiceRelease(voice, note, velocity, 0);
            continue;
        }
        const int index = FindVoice(voice);
        if (index < 0)
            continue;
        // Latest stolen, first returned. Its voice goes to the front, ahead of newer notes, so the
        // next steal looks at it first.
        const StolenNote handedBack = m_stolen.back();
        m_stolen.pop_back();
        MoveVoiceToFront(static_cast<std::size_t>(index));
        m_voices.front().note = static_cast<uint8_t>(handedBack.note);
        const auto handedNote = static_cast<uint8_t>(handedBack.note);
        const auto handedVelocity = static_cast<uint8_t>(handedBack.velocity);
        if (ReadBoolean(kMidiToVoicesHandBackAttacksInput))
            SendVoiceAttack(voice, handedNote, handedVelocity, 0);
        else
            SendVoiceUpdate(voice, handedNote, handedVelocity, 0);
    }
    DumpState();
}

void CInstMidiToVoices::AllNotesOff() {
    StreamLockGuard streamLock;
    // Index walk: the releases never change the list, but nothing here relies on it.
    for (std::size_t i = 0; i < m_voices.size(); ++i) {
        const MidiVoiceRecord record = m_voices[i];
        // A voice whose key is up has had its release from NoteOff, so it gets the velocity 0
        // update, which ends it fast, instead of a second release.
        if (m_heldKeys[record.note] != 0)
            SendVoiceRelease(record.id, record.note, 0, 0);
        else
            SendVoiceUpdate(record.id, record.note, kMidiToVoicesFastRelease, 0);
    }
    m_stolen.clear();
    m_heldKeys.fill(0);
    DumpState();
}

/*
 * Spreads one struck note over the voices of its matching zones and keeps their number within a
 * limit by stealing. The base class decodes MIDI and pedal and calls NoteOn, NoteOff and
 * AllNotesOff. These share m_voices, searched for victims from the front, and m_stolen, a stack of
 * notes waiting for a voice. A released voice keeps its record until its end is reported, so it
 * still counts against the limit. Zones are read on init and on triggers, ahead of the notes that
 * are matched against them.
 */
#include "components/midi/InstMidiToMultiVoice.h"

#include "base/StreamLock.h"
#include "components/midi/VoiceIds.h"
#include "core/ConnectorIn.h"
#include "engine/Synth.h"
#include "platform/mfc/Archive.h"

namespace {

// Pins of the catalogue entry.
constexpr int kMidiToMultiVoiceLimitInput = 1;
constexpr int kMidiToMultiVoiceFirstZoneInput = 2;
constexpr int kMidiToMultiVoiceLastZoneInput = 5;
constexpr int kMidiToMultiVoiceRememberStolenInput = 6;
constexpr int kMidiToMultiVoiceStealAttacksInput = 7;
constexpr int kMidiToMultiVoiceHandBackAttacksInput = 8;
constexpr int kMidiToMultiVoiceRestrikeReleaseInput = 9;
constexpr int kPedalRestrikeReleaseInput = 10;

constexpr uint8_t kFastRelease = 0;
constexpr std::size_t kReservedVoices = 256;

}  // namespace

CInstMidiToMultiVoice::CInstMidiToMultiVoice(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInstMidiVoiceAllocator(id, engine, parent, x, y) {
    m_fromBack.reserve(kReservedVoices);
    QueueInitAfterLoad();
}

void CInstMidiToMultiVoice::OnInit() {
    for (int pin = kMidiToMultiVoiceFirstZoneInput; pin <= kMidiToMultiVoiceLastZoneInput; ++pin)
        ReadZones(pin);
}

void CInstMidiToMultiVoice::L2R_TriggerId(uint32_t, int pin) {
    if (pin >= kMidiToMultiVoiceFirstZoneInput && pin <= kMidiToMultiVoiceLastZoneInput)
        ReadZones(pin);
}

void CInstMidiToMultiVoice::ReadZones(int pin) {
    if (pin >= GetInputCount())
        return;
    // The array is pulled before the lock is taken; the lock guards only the change of m_zones,
    // which NoteOn matches against under the same lock.
    const std::vector<int32_t>* values = m_inputs[pin]->GetIntArray(NewTriggerId());
    StreamLockGuard streamLock;
    m_zones.Set(pin - kMidiToMultiVoiceFirstZoneInput, values);
}

void CInstMidiToMultiVoice::LoadBinData(CArchive& archive, short version) {
    // Has to consume exactly the one 32-bit value that SaveBinData writes, or later reads from the
    // archive would be out of step.
    if (version > kVersionStoredValue) {
        int32_t ignored = 0;
        archive >> ignored;
    }
}

void CInstMidiToMultiVoice::SaveBinData(CArchive& archive) {
    archive << kStoredValue;
}

// Unlinked, the limit is 0: no voices at all.
int64_t CInstMidiToMultiVoice::ReadLimit() {
    if (GetInputCount() <= kMidiToMultiVoiceLimitInput || m_inputs[kMidiToMultiVoiceLimitInput]->GetLinkCount() == 0)
        return 0;
    return m_inputs[kMidiToMultiVoiceLimitInput]->GetInt(NewTriggerId());
}

bool CInstMidiToMultiVoice::RestrikeReleasesPending() {
    return ReadBoolean(kPedalRestrikeReleaseInput);
}

// Returns a reference to the shared m_fromBack, so the result holds only until the next call. It
// lists ids, not indexes, because moving a record shifts its neighbours.
const std::vector<uint32_t>& CInstMidiToMultiVoice::CollectFromBack(uint8_t note) {
    m_fromBack.clear();
    for (auto record = m_voices.rbegin(); record != m_voices.rend(); ++record) {
        if (record->note == note)
            m_fromBack.push_back(record->id);
    }
    return m_fromBack;
}

void CInstMidiToMultiVoice::NoteOn(uint8_t note, uint8_t velocity) {
    for (int pin = kMidiToMultiVoiceFirstZoneInput; pin <= kMidiToMultiVoiceLastZoneInput && pin < GetInputCount(); ++pin) {
        if (m_inputs[pin]->GetLinkCount() == 0)
            m_zones.Set(pin - kMidiToMultiVoiceFirstZoneInput, nullptr);
    }
    m_heldKeys[note] = 1;
    StreamLockGuard streamLock;
    if (m_engine != nullptr)
        m_engine->AllowAudioReset();
    int64_t limit = ReadLimit();
    const std::vector<int32_t>& zones = m_zones.AllMatches(static_cast<float>(note), static_cast<float>(velocity));
    const auto zoneCount = static_cast<int64_t>(zones.size());

    if (ReadBoolean(kMidiToMultiVoiceRestrikeReleaseInput) || (IsSustained() && ReadBoolean(kPedalRestrikeReleaseInput))) {
        const std::vector<uint32_t>& playing = CollectFromBack(note);
        if (!playing.empty()) {
            const auto count = static_cast<int64_t>(m_voices.size());
            const int64_t room = limit - count;
            bool otherNoteFirst = false;
            // How many voices the zones lack: with a limit of 8, 7 records and 2 zones, room is 1
            // and first is 1, so only m_voices[0] is looked at.
            const int64_t first = count - limit + zoneCount;
            for (int64_t i = 0; i < first && i < count; ++i)
                otherNoteFirst = otherNoteFirst || m_voices[static_cast<std::size_t>(i)].note != note;
            // Nothing is cut short when some zones lack room, the limit is not exceeded and the
            // front records looked at all play this note; the code below then fills the room and
            // steals for the rest.
            if (room < 0 || room >= zoneCount || otherNoteFirst) {
                for (uint32_t voice : playing) {
                    const int index = FindVoice(voice);
                    SendVoiceUpdate(voice, note, kFastRelease, index >= 0 ? m_voices[static_cast<std::size_t>(index)].extra : 0);
                    // The cut voice stays in m_voices until it is reported released, so the limit
                    // for this strike grows by one: limit 4 with 4 records, one of them cut, lets
                    // one new voice start.
                    ++limit;
                }
            }
        }
    }

    std::size_t next = 0;
    for (; next < zones.size() && static_cast<int64_t>(m_voices.size()) < limit; ++next) {
        const uint32_t voice = NewMidiVoiceId();
        m_voices.emplace_back(voice, note, static_cast<float>(velocity), 0.0f, zones[next]);
        SendVoiceNew(voice, note, velocity, zones[next]);
    }
    // Zones left over at the limit steal a voice each: limit 4, 3 records and 3 zones give one new
    // voice and two steals. With limit 0 and no records the note stays silent.
    for (; next < zones.size() && !m_voices.empty(); ++next)
        Steal(note, velocity, zones[next]);
    DumpState();
}

void CInstMidiToMultiVoice::Steal(uint8_t note, uint8_t velocity, int32_t zone) {
    std::size_t victim = 0;
    // The victim is the record nearest the front whose key is up, or which already plays this note
    // in this zone; if none fits, index 0 is taken.
    for (std::size_t i = 0; i < m_voices.size(); ++i) {
        const MidiVoiceRecord& record = m_voices[i];
        if (m_heldKeys[record.note] == 0 || (record.note == note && record.extra == zone)) {
            victim = i;
            break;
        }
    }
    MoveVoiceToBack(victim);
    MidiVoiceRecord& record = m_voices.back();
    const StolenNote old{record.note, static_cast<int32_t>(record.velocity), record.extra};
    record.note = note;
    record.velocity = static_cast<float>(velocity);
    record.extra = zone;
    const uint32_t voice = record.id;
    // Only a note whose key is still down is remembered; its coming NoteOff is what removes the
    // entry from m_stolen.
    if (m_heldKeys[static_cast<std::size_t>(old.note)] != 0 && ReadBoolean(kMidiToMultiVoiceRememberStolenInput))
        m_stolen.push_back(old);
    if (ReadBoolean(kMidiToMultiVoiceStealAttacksInput))
        SendVoiceAttack(voice, note, velocity, zone);
    else
        SendVoiceUpdate(voice, note, velocity, zone);
}

void CInstMidiToMultiVoice::NoteOff(uint8_t note, uint8_t velocity) {
    StreamLockGuard streamLock;
    m_heldKeys[note] = 0;
    // Goes before the hand-back, or the note just released could be given one of its own voices.
    std::erase_if(m_stolen, [note](const StolenNote& entry) { return entry.note == note; });
    for (uint32_t voice : CollectFromBack(note)) {
        const int index = FindVoice(voice);
        if (index < 0)
            continue;
        if (m_stolen.empty()) {
            SendVoiceRelease(voice, note, velocity, m_voices[static_cast<std::size_t>(index)].extra);
            continue;
        }
        // The note stolen last comes back first. With two voices of the released note and one
        // entry waiting, the first voice plays the waiting note and the second is released.
        const StolenNote handedBack = m_stolen.back();
        m_stolen.pop_back();
        MoveVoiceToFront(static_cast<std::size_t>(index));
        MidiVoiceRecord& record = m_voices.front();
        record.note = static_cast<uint8_t>(handedBack.note);
        record.velocity = static_cast<float>(handedBack.velocity);
        record.extra = handedBack.zone;
        const auto handedNote = static_cast<uint8_t>(handedBack.note);
        const auto handedVelocity = static_cast<uint8_t>(handedBack.velocity);
        if (ReadBoolean(kMidiToMultiVoiceHandBackAttacksInput))
            SendVoiceAttack(voice, handedNote, handedVelocity, handedBack.zone);
        else
            SendVoiceUpdate(voice, handedNote, handedVelocity, handedBack.zone);
    }
    DumpState();
}

void CInstMidiToMultiVoice::AllNotesOff() {
    StreamLockGuard streamLock;
    for (std::size_t i = 0; i < m_voices.size(); ++i) {
        // Copied, so that the send does not depend on the list staying as it is.
        const MidiVoiceRecord record = m_voices[i];
        SendVoiceRelease(record.id, record.note, 0, 0);
    }
    m_stolen.clear();
    m_heldKeys.fill(0);
    DumpState();
}

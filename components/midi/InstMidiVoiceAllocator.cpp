/*
 * Decodes MIDI for the voice allocators and keeps the state they share. L2R_Midi takes the stream
 * lock, and Dispatch calls the derived NoteOn, NoteOff and AllNotesOff, which change the voice
 * lists and send voice messages through the helpers here. While the pedal is down, note-offs wait
 * in m_pending. A record leaves m_voices when OnVoiceReleased reports its voice, or when all are
 * forgotten on unplug, recompile or destruction. The derived methods lock again inside the held
 * lock, so it must be re-entrant.
 */
#include "components/midi/InstMidiVoiceAllocator.h"

#include <algorithm>

#include "base/StreamLock.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "engine/MidiMessage.h"
#include "engine/Synth.h"
#include "stream/SoundProcess.h"

namespace {

constexpr uint8_t kNoteOffStatus = 0x80;
constexpr uint8_t kNoteOnStatus = 0x90;
constexpr uint8_t kControllerStatus = 0xB0;
constexpr uint8_t kSustainController = 64;
constexpr uint8_t kAllNotesOffController = 123;
// Pedal values 64 to 127 count as down, 0 to 63 as up.
constexpr uint8_t kPedalDown = 64;
// Room that the audio thread fills without allocating in ordinary playing.
constexpr std::size_t kMidiVoiceAllocatorReservedVoices = 256;
constexpr std::size_t kReservedPending = 256;

}  // namespace

CInstMidiVoiceAllocator::CInstMidiVoiceAllocator(short id, CSynth* engine, CInstCustom* parent, short x, short y)
    : CInst(id, engine, parent, x, y), IPreCompileListener(engine), m_engine(engine) {
    m_voices.reserve(kMidiVoiceAllocatorReservedVoices);
    m_stolen.reserve(kMidiVoiceAllocatorReservedVoices);
    m_collected.reserve(kMidiVoiceAllocatorReservedVoices);
    m_pending.reserve(kReservedPending);
    Subscribe();
}

CInstMidiVoiceAllocator::~CInstMidiVoiceAllocator() {
    if (m_engine == nullptr)
        return;
    StreamLockGuard streamLock;
    ForgetVoices();
    Unsubscribe();
    ForgetProcesses();
}

// Sound processes may outlive the allocator (another component owns them):
// their lanes must not report to it any more.
void CInstMidiVoiceAllocator::ForgetProcesses() {
    for (ISoundProcess* listed : m_engine->m_soundProcesses) {
        // The list holds the interface type; entries that are not a CSoundProcess are passed over.
        if (auto* process = dynamic_cast<CSoundProcess*>(listed))
            process->ForgetVoiceOwner(this);
    }
}

void CInstMidiVoiceAllocator::OnUnplug() {
    if (m_engine != nullptr) {
        StreamLockGuard streamLock;
        ForgetVoices();
        Unsubscribe();
    }
    CInst::OnUnplug();
}

void CInstMidiVoiceAllocator::OnReplug() {
    Subscribe();
}

void CInstMidiVoiceAllocator::OnPreCompile() {
    StreamLockGuard streamLock;
    ForgetVoices();
}

void CInstMidiVoiceAllocator::ForgetVoices() {
    m_voices.clear();
    m_stolen.clear();
    m_heldKeys.fill(0);
}

// The stream lock covers the whole dispatch: a rebuild on another thread
// resets the lists that it reads.
void CInstMidiVoiceAllocator::L2R_Midi(uint32_t, const MidiMessage& message, int) {
    StreamLockGuard streamLock;
    Dispatch(message);
}

void CInstMidiVoiceAllocator::Dispatch(const MidiMessage& message) {
    const uint8_t note = message.data1;
    const uint8_t velocity = message.data2;
    switch (message.status) {
        case kNoteOffStatus:
        case kNoteOnStatus:
            // The held-key table knows notes 0 .. 127 only.
            if (note >= kNoteCount)
                return;
            // MIDI lets a note-on with velocity 0 stand for a note-off; it goes on to the code
            // below, which passes release velocity 0.
            if (message.status == kNoteOnStatus && velocity > 0) {
                // Waiting note-offs of this note run before the new strike; left in the list, they
                // would reach NoteOff after it.
                if (m_sustain != 0 && RestrikeReleasesPending())
                    ReleasePendingNoteOffsOf(note);
                NoteOn(note, velocity);
                return;
            }
            // The key still counts as held while its note-off waits, since NoteOff, which clears
            // its flag, has not run; stealing therefore treats it as a key that is down.
            if (m_sustain != 0) {
                m_pending.push_back({message.channel, note, message.status == kNoteOnStatus ? uint8_t{0} : velocity});
                return;
            }
            NoteOff(note, message.status == kNoteOnStatus ? uint8_t{0} : velocity);
            return;
        case kControllerStatus:
            ControllerChange(message.data1, message.data2);
            return;
        default:
            return;
    }
}

void CInstMidiVoiceAllocator::ControllerChange(uint8_t controller, uint8_t value) {
    if (controller == kAllNotesOffController) {
        AllNotesOff();
        return;
    }
    if (controller != kSustainController)
        return;
    if (value >= kPedalDown) {
        m_sustain = 1;
        return;
    }
    // A pedal-up without a pedal-down before it has nothing to release.
    if (m_sustain == 0)
        return;
    m_sustain = 0;
    ReleasePendingNoteOffs();
}

// NoteOff never touches the pending list, so an index walk is safe.
void CInstMidiVoiceAllocator::ReleasePendingNoteOffs() {
    for (std::size_t i = 0; i < m_pending.size(); ++i)
        NoteOff(m_pending[i].note, m_pending[i].velocity);
    m_pending.clear();
}

void CInstMidiVoiceAllocator::ReleasePendingNoteOffsOf(uint8_t note) {
    // After an erase i stays put, because the next entry moves into its place: with 60, 64, 60
    // waiting and note 60 struck, NoteOff runs twice and 64 stays.
    for (std::size_t i = 0; i < m_pending.size();) {
        if (m_pending[i].note != note) {
            ++i;
            continue;
        }
        const PendingNoteOff taken = m_pending[i];
        m_pending.erase(m_pending.begin() + static_cast<std::ptrdiff_t>(i));
        NoteOff(taken.note, taken.velocity);
    }
}

void CInstMidiVoiceAllocator::L2R_MidiAllNotesOff(uint32_t, int) {
    StreamLockGuard streamLock;
    AllNotesOff();
}

// The voice number is the id that SendVoiceNew sent out, cast back to unsigned. It may be unknown,
// for example after ForgetVoices, and then no record is erased.
void CInstMidiVoiceAllocator::OnVoiceReleased(int voice) {
    StreamLockGuard streamLock;
    const int index = FindVoice(static_cast<uint32_t>(voice));
    if (index >= 0)
        m_voices.erase(m_voices.begin() + index);
    DumpState();
}

CString CInstMidiVoiceAllocator::R2L_GetString(uint32_t, int) {
    StreamLockGuard streamLock;
    return m_dump.GetText();
}

// The trigger goes out only when m_dump.Take returns true; the text can then be pulled through
// R2L_GetString.
void CInstMidiVoiceAllocator::DumpState() {
    if (!m_dump.Take(m_stolen, m_voices) || GetOutputCount() == 0)
        return;
    m_outputs[0]->SendTrigger(NewTriggerId());
}

bool CInstMidiVoiceAllocator::ReadBoolean(int pin) {
    // A pin the component does not have reads as false, so derived classes need not check the
    // input count themselves.
    return pin < GetInputCount() && m_inputs[pin]->GetBoolean(NewTriggerId());
}

int CInstMidiVoiceAllocator::FindVoice(uint32_t voice) const {
    for (std::size_t i = 0; i < m_voices.size(); ++i) {
        if (m_voices[i].id == voice)
            return static_cast<int>(i);
    }
    return -1;
}

// Rotates only the stretch up to index, so the other records keep their order: A B C D with index
// 2 becomes C A B D. An index past the end does nothing.
void CInstMidiVoiceAllocator::MoveVoiceToFront(std::size_t index) {
    if (index < m_voices.size())
        std::rotate(m_voices.begin(), m_voices.begin() + static_cast<std::ptrdiff_t>(index),
                    m_voices.begin() + static_cast<std::ptrdiff_t>(index) + 1);
}

// The mirror case: A B C D with index 1 becomes A C D B.
void CInstMidiVoiceAllocator::MoveVoiceToBack(std::size_t index) {
    if (index < m_voices.size())
        std::rotate(m_voices.begin() + static_cast<std::ptrdiff_t>(index),
                    m_voices.begin() + static_cast<std::ptrdiff_t>(index) + 1, m_voices.end());
}

// Returns the shared m_collected, in list order, so a second call overwrites the result of the
// first. Ids stay valid when records are moved; indexes would not.
const std::vector<uint32_t>& CInstMidiVoiceAllocator::CollectVoicesOf(uint8_t note) {
    m_collected.clear();
    for (const MidiVoiceRecord& record : m_voices) {
        if (record.note == note)
            m_collected.push_back(record.id);
    }
    return m_collected;
}

// The only voice message that names this allocator as the owner; ForgetProcesses is the
// counterpart for when the allocator goes away.
void CInstMidiVoiceAllocator::SendVoiceNew(uint32_t voice, uint8_t note, uint8_t velocity, int32_t tag) {
    if (GetOutputCount() > 0)
        m_outputs[0]->L2R_VoiceNew(NewTriggerId(), static_cast<int>(voice), note, velocity, tag, this);
}

void CInstMidiVoiceAllocator::SendVoiceAttack(uint32_t voice, uint8_t note, uint8_t velocity, int32_t tag) {
    if (GetOutputCount() > 0)
        m_outputs[0]->L2R_VoiceAttack(NewTriggerId(), static_cast<int>(voice), note, velocity, tag);
}

void CInstMidiVoiceAllocator::SendVoiceUpdate(uint32_t voice, uint8_t note, uint8_t velocity, int32_t tag) {
    if (GetOutputCount() > 0)
        m_outputs[0]->L2R_VoiceUpdate(NewTriggerId(), static_cast<int>(voice), note, velocity, tag);
}

void CInstMidiVoiceAllocator::SendVoiceRelease(uint32_t voice, uint8_t note, uint8_t velocity, int32_t tag) {
    if (GetOutputCount() > 0)
        m_outputs[0]->L2R_VoiceRelease(NewTriggerId(), static_cast<int>(voice), note, velocity, tag);
}

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "components/midi/MidiVoiceRecord.h"
#include "components/midi/VoiceStateDump.h"
#include "core/Inst.h"
#include "engine/EngineListeners.h"

// The MIDI side that the voice allocators share: note-on, note-off, the
// sustain pedal (controller 64) with its pending note-offs, all notes off
// (controller 123), the held keys, the voice list, the remembered notes and
// the state text. Subclasses decide which note gets which voice.
class CInstMidiVoiceAllocator : public CInst, public IPreCompileListener {
public:
    static constexpr int kNoteCount = 128;

    CInstMidiVoiceAllocator(short id, CSynth* engine, CInstCustom* parent, short x, short y);
    ~CInstMidiVoiceAllocator() override;

    CSynth* GetSynth() override { return m_engine != nullptr ? m_engine : CInst::GetSynth(); }
    void L2R_Midi(uint32_t id, const MidiMessage& message, int pin) override;
    void L2R_MidiAllNotesOff(uint32_t id, int pin) override;
    // The voice's sound process has finished it: the record goes.
    void OnVoiceReleased(int voice) override;
    // Stream code is about to be rebuilt, and the sound processes with it.
    void OnPreCompile() override;
    void OnUnplug() override;
    void OnReplug() override;
    // The state text.
    CString R2L_GetString(uint32_t id, int pin) override;

    const std::vector<MidiVoiceRecord>& GetVoices() const { return m_voices; }
    const std::vector<StolenNote>& GetStolenNotes() const { return m_stolen; }
    bool IsSustained() const { return m_sustain != 0; }
    bool IsKeyHeld(int note) const { return note >= 0 && note < kNoteCount && m_heldKeys[note] != 0; }
    std::size_t GetPendingNoteOffCount() const { return m_pending.size(); }

protected:
    // Each runs under the global stream lock; notes are 0 .. 127.
    virtual void NoteOn(uint8_t note, uint8_t velocity) = 0;
    virtual void NoteOff(uint8_t note, uint8_t velocity) = 0;
    virtual void AllNotesOff() = 0;
    // Whether a note struck while the pedal is down first carries out the
    // pending note-offs of that note.
    virtual bool RestrikeReleasesPending() = 0;

    // Forgets every voice, remembered note and held key without a message;
    // the pedal and its pending note-offs stay.
    void ForgetVoices();
    // After every change: output 0 sends a plain trigger when the content of
    // the state text changed.
    void DumpState();
    bool ReadBoolean(int pin);

    void SendVoiceNew(uint32_t voice, uint8_t note, uint8_t velocity, int32_t tag);
    void SendVoiceAttack(uint32_t voice, uint8_t note, uint8_t velocity, int32_t tag);
    void SendVoiceUpdate(uint32_t voice, uint8_t note, uint8_t velocity, int32_t tag);
    void SendVoiceRelease(uint32_t voice, uint8_t note, uint8_t velocity, int32_t tag);

    // The index of the record with that id in the voice list; -1 without one.
    int FindVoice(uint32_t voice) const;
    void MoveVoiceToFront(std::size_t index);
    void MoveVoiceToBack(std::size_t index);
    // The ids of the voices that play the note, in voice-list order, into a
    // reserved list that stays valid until the next call.
    const std::vector<uint32_t>& CollectVoicesOf(uint8_t note);

    CSynth* m_engine;
    // Allocation order: the front is stolen first.
    std::vector<MidiVoiceRecord> m_voices;
    std::array<uint8_t, kNoteCount> m_heldKeys{};
    // The most recent at the back.
    std::vector<StolenNote> m_stolen;

private:
    struct PendingNoteOff {
        uint8_t channel;
        uint8_t note;
        uint8_t velocity;
    };

    void Dispatch(const MidiMessage& message);
    void ControllerChange(uint8_t controller, uint8_t value);
    void ReleasePendingNoteOffs();
    void ReleasePendingNoteOffsOf(uint8_t note);
    void ForgetProcesses();

    std::vector<PendingNoteOff> m_pending;
    std::vector<uint32_t> m_collected;
    uint8_t m_sustain = 0;
    VoiceStateDump m_dump;
};

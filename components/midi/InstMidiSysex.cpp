/*
 * Converts between hexadecimal text and system-exclusive messages, one component for each
 * direction.
 */
#include "components/midi/InstMidiSysex.h"

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "components/midi/SysexText.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "engine/MidiMessage.h"

namespace {

enum TextPin { kTextPin = 0,
               kMidiSysexSendPin = 1 };
constexpr int kArrivedOutput = 1;

bool HasSysexBytes(const MidiMessage& message) {
    return message.sysexData != nullptr && message.sysexLength > 0;
}

}  // namespace

void CInstMidiStringToSysex::L2R_TriggerId(uint32_t id, int pin) {
    if (pin != kMidiSysexSendPin)
        return;
    const CString text = m_inputs[kTextPin]->GetString(id);
    const std::vector<uint8_t> bytes = SysexFromHexText(text.View());
    // ConstructSysex is handed a plain array that it can take over by move, so the bytes are
    // copied out of the vector first.
    auto buffer = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), buffer.get());
    const MidiMessage message = MidiMessage::ConstructSysex(std::move(buffer), static_cast<uint32_t>(bytes.size()));
    m_outputs[0]->L2R_Midi(NewTriggerId(), message);
}

void CInstMidiSysexToString::L2R_Midi(uint32_t, const MidiMessage& message, int) {
    if (!HasSysexBytes(message))
        return;
    // The text is replaced before the trigger, so a pull made in answer to it gets the new
    // message.
    m_text = CString(HexTextOfSysex(std::span<const uint8_t>(message.sysexData.get(), message.sysexLength)));
    m_outputs[kArrivedOutput]->SendTrigger(NewTriggerId());
}

CString CInstMidiSysexToString::R2L_GetString(uint32_t, int) {
    return m_text;
}

// Turns nothing away here; the bytes are tested in SendMidi.
bool CInstMidiSysexToString::QueueMidiAsEvent(const MidiMessage&, int, int) {
    return true;
}

void CInstMidiSysexToString::SendMidi(const MidiMessage& message, int pin, int extra) {
    // A message without sysex bytes stops here, before the base class handles it.
    if (HasSysexBytes(message))
        CInst::SendMidi(message, pin, extra);
}

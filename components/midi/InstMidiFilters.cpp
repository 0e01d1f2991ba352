#include "components/midi/InstMidiFilters.h"

#include "components/midi/MidiSends.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "engine/MidiMessage.h"
#include "engine/Synth.h"

namespace {

constexpr int kNumberPin = 1;
constexpr uint8_t kSystem = 0xF0;

// A system message keeps its status byte's low nibble in the channel field
// (a clock has channel 9); for filtering it has none.
int32_t FilterChannelOf(const MidiMessage& message) {
    if (message.status == kSystem || HasSysexBuffer(message))
        return 0;
    return message.channel;
}

}  // namespace

void CInstMidiNoteEqual::L2R_Midi(uint32_t, const MidiMessage& message, int) {
    CSynth* engine = GetSynth();
    if (engine == nullptr)
        return;
    if (message.data1 == m_inputs[kNumberPin]->GetInt(NewTriggerId()))
        QueueMidiAtOutput(*this, *engine, message, engine->GetCurrentTime());
}

void CInstMidiChannelFilter::L2R_Midi(uint32_t id, const MidiMessage& message, int) {
    if (FilterChannelOf(message) == m_inputs[kNumberPin]->GetInt(id))
        m_outputs[0]->L2R_Midi(id, message);
}

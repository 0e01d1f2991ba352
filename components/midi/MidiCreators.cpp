/*
 * Ties the class names of the MIDI, voice, preset, audio device and wave file components to
 * functions that build them. RegisterMidiCreators passes RegisterCreator one pair per component:
 * the name as text and the address of the Create instance for that class. Nothing is built at that
 * point; a component comes into being when its function is called with an id, an engine, a parent
 * and a position. No static object here registers itself, so this list is handed over only when
 * RegisterMidiCreators runs.
 */
#include "components/midi/MidiCreators.h"

#include "catalogue/CreationTable.h"
#include "components/midi/InstAudioDevices.h"
#include "components/midi/InstFPMultiVoices.h"
#include "components/midi/InstFPOut.h"
#include "components/midi/InstMidiBuffer.h"
#include "components/midi/InstMidiEvent.h"
#include "components/midi/InstMidiFilters.h"
#include "components/midi/InstMidiMono.h"
#include "components/midi/InstMidiPorts.h"
#include "components/midi/InstMidiSysex.h"
#include "components/midi/InstMidiToMultiVoice.h"
#include "components/midi/InstMidiToVoices.h"
#include "components/midi/InstMidiValues.h"
#include "components/midi/InstMidiVstOutput.h"
#include "components/midi/InstModMatrix.h"
#include "components/midi/InstPresetFileIO.h"
#include "components/midi/InstPresetFloatArray.h"
#include "components/midi/InstPresetString.h"
#include "components/midi/InstPresetText.h"
#include "components/midi/InstVoiceFilterLayer.h"
#include "components/midi/InstSFZ.h"
#include "components/midi/InstVoicesToPoly.h"
#include "components/midi/InstWaveFiles.h"

namespace {

// Gives the constructors one common function type, since C++ cannot take the address of a
// constructor. T must derive from CInst and have an accessible constructor that accepts these five
// arguments; a class that breaks this fails to compile through its line in the list below.
template <typename T>
CInst* Create(int16_t id, CSynth* synth, CInstCustom* parent, int16_t x, int16_t y) {
    // No pointer is kept here, so whoever calls the creator has to take charge of the new object.
    return new T(id, synth, parent, x, y);
}

}  // namespace

// A new component needs its header included above and a line in this list. The compiler cannot
// check that the text agrees with the template argument: a name paired with another component's
// class would still build, and would then create that other class.
void RegisterMidiCreators() {
    RegisterCreator("CInstFPController", Create<CInstFPController>);
    RegisterCreator("CInstFPOut", Create<CInstFPOut>);
    RegisterCreator("CInstASIOPanel", Create<CInstASIOPanel>);
    RegisterCreator("CInstAudioDevices", Create<CInstAudioDevices>);
    RegisterCreator("CInstAudioInOuts", Create<CInstAudioInOuts>);
    RegisterCreator("CInstAudioSelect", Create<CInstAudioSelect>);
    RegisterCreator("CInstClearAudio", Create<CInstClearAudio>);
    RegisterCreator("CInstDSInDevices", Create<CInstDSInDevices>);
    RegisterCreator("CInstDSInSelect", Create<CInstDSInSelect>);
    RegisterCreator("CInstMidiAftertouch", Create<CInstMidiAftertouch>);
    RegisterCreator("CInstMidiBuffer", Create<CInstMidiBuffer>);
    RegisterCreator("CInstMidiCC", Create<CInstMidiCC>);
    RegisterCreator("CInstMidiChannelFilter", Create<CInstMidiChannelFilter>);
    RegisterCreator("CInstMidiEvent", Create<CInstMidiEvent>);
    RegisterCreator("CInstMidiFilterPort", Create<CInstMidiFilterPort>);
    RegisterCreator("CInstMidiMono", Create<CInstMidiMono>);
    RegisterCreator("CInstMidiNoteEqual", Create<CInstMidiNoteEqual>);
    RegisterCreator("CInstMidiNoteEvent", Create<CInstMidiNoteEvent>);
    RegisterCreator("CInstMidiPitchBend", Create<CInstMidiPitchBend>);
    RegisterCreator("CInstMidiPort", Create<CInstMidiPort>);
    RegisterCreator("CInstMidiSetPort", Create<CInstMidiSetPort>);
    RegisterCreator("CInstMidiStringToSysex", Create<CInstMidiStringToSysex>);
    RegisterCreator("CInstMidiSysexToString", Create<CInstMidiSysexToString>);
    RegisterCreator("CInstMidiToInt", Create<CInstMidiToInt>);
    RegisterCreator("CInstMidiVstOutput", Create<CInstMidiVstOutput>);
    RegisterCreator("CInstSFZ", Create<CInstSFZ>);
    RegisterCreator("CInstMidiToVoices", Create<CInstMidiToVoices>);
    RegisterCreator("CInstVoicesToPoly", Create<CInstVoicesToPoly>);
    RegisterCreator("CInstMidiToMultiVoice", Create<CInstMidiToMultiVoice>);
    RegisterCreator("CInstFPMultiVoices", Create<CInstFPMultiVoices>);
    RegisterCreator("CInstVoiceFilterLayer", Create<CInstVoiceFilterLayer>);
    RegisterCreator("CInstModMatrix", Create<CInstModMatrix>);
    RegisterCreator("CInstPresetFloatArray", Create<CInstPresetFloatArray>);
    RegisterCreator("CInstPresetString", Create<CInstPresetString>);
    RegisterCreator("CInstPresetToPlainText", Create<CInstPresetToPlainText>);
    RegisterCreator("CInstPresetFromPlainText", Create<CInstPresetFromPlainText>);
    RegisterCreator("CInstPresetShowOrder", Create<CInstPresetShowOrder>);
    RegisterCreator("CInstPresetSave", Create<CInstPresetSave>);
    RegisterCreator("CInstPresetLoad", Create<CInstPresetLoad>);
    RegisterCreator("CInstWaveFileArray", Create<CInstWaveFileArray>);
    RegisterCreator("CInstWaveLoad", Create<CInstWaveLoad>);
    RegisterCreator("CInstWaveSave", Create<CInstWaveSave>);
}

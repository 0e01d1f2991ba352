// The MIDI devices of the ALSA sequencer: the ports of other programs, listed
// once when the backend is made. libasound is opened on first use.
#pragma once

#include <memory>
#include <string>

#include "platform/midi/MidiDevices.h"

// One sequencer client for the process, named "Tessark". Null when the
// sequencer does not open; `problem` then says why.
std::shared_ptr<MidiBackend> OpenAlsaSeqMidiBackend(std::string& problem);

// The script classes Midi, Frame and Registry, and the conversions that other
// Ruby code makes with them. Everything here runs on the Ruby thread.
#pragma once

#include <cstdint>

#include "engine/MidiMessage.h"
#include "platform/ruby/RubyLibrary.h"
#include "ruby/ScriptDumpTexts.h"

void SetupMidiFrameClasses();
void SetupRegistryClass();

// A new Midi object owning a copy of the message.
RubyValue NewRubyMidi(const MidiMessage& message);
// The message a Midi object holds; null for any other value.
const MidiMessage* RubyMidiOf(RubyValue value);

// A new Frame object owning a copy of the samples.
RubyValue NewRubyFrame(const float* samples, int32_t count);
// The record of a Frame object; null for any other value.
FrameRecord* RubyFrameOf(RubyValue value);

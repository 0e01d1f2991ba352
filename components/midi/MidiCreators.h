#pragma once

// Registers the creators of the MIDI and voice components of this family.
void RegisterMidiCreators();

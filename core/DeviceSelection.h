// What the loader needs of device components that it puts in place of host
// components: they live in later libraries and are found by dynamic_cast.
#pragma once

// A component that lists MIDI input devices as options.
class IMidiInputSelector {
public:
    virtual ~IMidiInputSelector() = default;
    virtual bool IsMidiInputSelected(int option) = 0;
    virtual void SelectMidiInput(int option) = 0;
};

// A component whose options (devices) are switched on and off.
class IOptionToggle {
public:
    virtual ~IOptionToggle() = default;
    virtual void ToggleOption(int option) = 0;
};

#pragma once

// While a window that shows a schematic is being made, the audio devices'
// errors wait in their queues: a box at that moment would stand alone on the
// screen, in front of a window that is not there yet, and hold up its making.
// When the last hold ends, the waiting errors are posted to the GUI run loop,
// so they are shown once the loop runs, with the window up and working.
class DeviceErrorHold {
public:
    DeviceErrorHold();
    ~DeviceErrorHold();
    DeviceErrorHold(const DeviceErrorHold&) = delete;
    DeviceErrorHold& operator=(const DeviceErrorHold&) = delete;
};

bool AreDeviceErrorsHeld();

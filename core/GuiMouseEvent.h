// GuiMouseEvent: a mouse event on a front panel, handed down the view chain.
#pragma once

#include <string>
#include <vector>

struct GuiMouseEvent {
    enum Kind : int {
        kLeftDown = 0,
        kLeftUp = 1,
        kLeftUpCaptured = 2,
        kMove = 3,
        kMoveCaptured = 4,
        kRightDown = 5,
        kRightUp = 6,
        kLeftDoubleClick = 7,
        kRightDoubleClick = 8,
        kWheel = 9,
        kWheelCaptured = 10,
        kFileDragOver = 11,
        kFileDragLeave = 12,
        kFileDrop = 13,
    };

    int kind = kLeftDown;
    // Grid units relative to whoever holds the record.
    float x = 0.0f;
    float y = 0.0f;
    float zoom = 8.0f;
    // Wheel notches (the delta / 120; finer wheels give fractions).
    float wheel = 0.0f;
    std::vector<std::string> files;
    // A component used the event (reported back to the window).
    bool handled = false;
    // A component asks that the event go to no further link.
    bool stop = false;
};

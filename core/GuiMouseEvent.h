// GuiMouseEvent: a mouse event on a front panel, handed down the view chain.
#pragma once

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
        kDragEnter = 11,
        kDragOver = 12,
        kDrop = 13,
    };

    int kind = kLeftDown;
    float x = 0.0f;
    float y = 0.0f;
    // Set by the component that used the event; stops its passing on.
    bool handled = false;
};

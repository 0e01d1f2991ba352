// Sets one pixel of a bitmap.
#pragma once

#include "core/Inst.h"

// 376: in 0 the bitmap, in 1 x, in 2 y, in 3 the colour; a trigger at in 4
// sets the pixel. Nothing is sent: later pulls of the bitmap see the change.
class CInstSetPixel : public CInst {
public:
    using CInst::CInst;

    void L2R_TriggerId(uint32_t id, int pin) override;
};

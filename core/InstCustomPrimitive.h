// CInstCustomPrimitive: a primitive whose behaviour is a built-in module. It
// loads a "MODULE" resource into itself when constructed and from then on
// shows and links like a primitive, its pins at fixed places on its symbol.
#pragma once

#include <cstdint>

#include "core/InstCustom.h"

class CInstCustomPrimitive : public CInstCustom {
public:
    CInstCustomPrimitive(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y,
                         uint16_t resourceId);

    // The module's pin rebuild, then inputs at (0, 2i + 3) and outputs at
    // (trunc(symbol width) - 2, 2i + 3).
    void ArrangePorts() override;
    bool IsResizable() override { return false; }
    // Its size is its symbol's: the module's size rules do not apply.
    void SetSize(float, float) override {}
    bool IsModule() override { return false; }
    // Drawn as the class draws itself; a repaint's clip does not change it.
    void Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom, const Gdiplus::RectF*) override {
        Draw(graphics, x, y, zoom);
    }
    using CInstCustom::Draw;
};

// Brushes of any kind made by one flat call (clones, hatches, gradients from
// points), whose settings are made through the flat functions.
#pragma once

#include <memory>

#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/GdiplusFlatFills.h"

namespace Gdiplus {

class AnyBrush : public Brush {
public:
    template <typename Create>
    explicit AnyBrush(Create create) {
        if (Keep(EnsureGdiplusStarted()) == Ok)
            Adopt(create);
    }
};

// Style 0 to 52 of GDI+'s hatch patterns, foreground over background.
class HatchBrush : public Brush {
public:
    HatchBrush(int style, ARGB foreground, ARGB background);
};

// A copy of the same kind with its own native brush; one without a brush
// when copying fails.
std::unique_ptr<Brush> CloneBrush(const Brush& brush);

}  // namespace Gdiplus

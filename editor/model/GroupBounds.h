// The union of a group's component bounds, shared by moving and by making
// modules.
#pragma once

#include <algorithm>
#include <optional>
#include <vector>

#include "core/Inst.h"
#include "editor/InstHandle.h"
#include "platform/gdiplus/Gdiplus.h"

// Sheet pixels at the zoom; nothing when the list holds no component.
inline std::optional<Gdiplus::RectF> GroupBounds(const std::vector<CInstHandle>& components, float zoom) {
    std::optional<Gdiplus::RectF> group;
    for (const CInstHandle& component : components) {
        if (component.IsEmpty())
            continue;
        const Gdiplus::RectF bounds = component.Get()->GetBoundsRect(zoom);
        if (!group) {
            group = bounds;
            continue;
        }
        const float right = std::max(group->X + group->Width, bounds.X + bounds.Width);
        const float bottom = std::max(group->Y + group->Height, bounds.Y + bounds.Height);
        group->X = std::min(group->X, bounds.X);
        group->Y = std::min(group->Y, bounds.Y);
        group->Width = right - group->X;
        group->Height = bottom - group->Y;
    }
    return group;
}

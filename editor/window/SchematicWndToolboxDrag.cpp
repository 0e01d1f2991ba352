// Moving modules out of the schematic onto the toolbox's item list: while
// the pointer is over the list the selection goes back to its press place
// and a picture of the selected modules follows the pointer; releasing there
// adds the modules to the toolbox and records no move.
#include <algorithm>
#include <cmath>

#include "core/InstCustom.h"
#include "editor/SchematicWnd.h"
#include "editor/toolbox/ToolboxWnd.h"
#include "platform/gdiplus/Gdiplus.h"

using Gdiplus::PointF;
using Gdiplus::RectF;

// The rectangle is in screen coordinates; an empty one means there is no list to drop on.
void CSchematicWnd::SetToolboxItemScreenRect(const RECT& rect) { m_toolboxItemRect = rect; }

bool CSchematicWnd::IsOverToolboxItems(int x, int y) const {
    const RECT& r = m_toolboxItemRect;
    if (m_toolbox == nullptr || r.right <= r.left || r.bottom <= r.top || !m_window.IsCreated())
        return false;
    POINT screen{x, y};
    PointerPosition pointer;
    // The pointer's screen and client positions differ by the window's place on the screen. Adding
    // that difference converts the event's own x, y, which may be older than the queried pointer.
    if (m_window.Backend().QueryPointer(m_window.Handle(), pointer)) {
        screen.x += pointer.screenX - pointer.clientX;
        screen.y += pointer.screenY - pointer.clientY;
    }
    return screen.x >= r.left && screen.x < r.right && screen.y >= r.top && screen.y < r.bottom;
}

bool CSchematicWnd::DragListHasModule() const {
    return std::any_of(m_gesture.dragList.begin(), m_gesture.dragList.end(),
                       [](const CInstHandle& component) { return component.IsModule(); });
}

// Returns true while the list has the drag, so that the caller can leave out the ordinary move. A
// selection without any module is never taken.
bool CSchematicWnd::MoveOverToolbox(int x, int y) {
    if (!IsOverToolboxItems(x, y) || !DragListHasModule()) {
        if (m_dragImageWindow.IsCreated())
            m_dragImageWindow.Show(false);
        // Cleared on leaving, so that coming back over the list undoes whatever the selection has
        // moved in between.
        m_gesture.putBack = false;
        return false;
    }
    if (!m_gesture.putBack) {
        // The units moved so far are taken back once per entry: a drag of 5, -2 is undone by -5,
        // 2. Zeroing the counts keeps them in step with the restored place; otherwise the next
        // undoing would move the selection too far.
        m_modifier.MoveComponentsByUnits(m_gesture.dragList, -m_gesture.unitsX, -m_gesture.unitsY);
        m_gesture.unitsX = 0;
        m_gesture.unitsY = 0;
        m_gesture.putBack = true;
        Repaint();
    }
    ShowDragImage(x, y);
    return true;
}

// The selected modules at the current zoom, on a bitmap the size of their
// bounds and one square more, made once per drag.
void CSchematicWnd::ShowDragImage(int x, int y) {
    const float z = m_modifier.GetZoom();
    std::vector<CInstHandle> modules;
    for (const CInstHandle& component : m_gesture.dragList)
        if (component.IsModule())
            modules.push_back(component);
    // Only the modules are measured and drawn; other components in the drag list stay out of the
    // picture.
    const RectF bounds = m_modifier.GetBounds(modules, false, false, false);
    const int width = static_cast<int>(std::ceil(bounds.Width + z));
    const int height = static_cast<int>(std::ceil(bounds.Height + z));
    if (width <= 0 || height <= 0)
        return;
    if (!m_dragImageWindow.IsCreated() && !m_dragImageWindow.CreatePopup(WindowBounds{0, 0, width, height}))
        return;
    POINT screen{x, y};
    PointerPosition pointer;
    if (m_window.Backend().QueryPointer(m_window.Handle(), pointer)) {
        screen.x += pointer.screenX - pointer.clientX;
        screen.y += pointer.screenY - pointer.clientY;
    }
    // The distance from the modules' corner to the press point stays constant under the pointer.
    // With the press at 130, bounds at 100 and the pointer at screen 500, the window's left edge
    // is 500 - 30 = 470. This relies on the selection being back at its press place.
    const PointF grab{m_gesture.press.X - bounds.X, m_gesture.press.Y - bounds.Y};
    m_dragImageWindow.SetBounds(WindowBounds{screen.x - static_cast<int>(std::lround(grab.X)),
                                             screen.y - static_cast<int>(std::lround(grab.Y)), width, height});
    // Later moves only shift the window and present the same bitmap again.
    if (!m_dragImagePainted) {
        if (Gdiplus::Bitmap* surface = m_dragImageWindow.Surface()) {
            Gdiplus::Graphics graphics(*surface);
            graphics.Clear(0);
            std::vector<CInst*> include;
            for (const CInstHandle& module : modules)
                include.push_back(module.Get());
            // Brings the modules' corner to half a square inside the bitmap, which spreads the
            // extra square evenly around them.
            graphics.TranslateTransform(z / 2 - bounds.X, z / 2 - bounds.Y);
            if (CInstCustom* shown = m_modifier.GetShownModule())
                shown->GetContents().Draw(graphics, z, include, {}, nullptr);
        }
        m_dragImagePainted = true;
    }
    m_dragImageWindow.Present(WindowBounds{0, 0, width, height});
    m_dragImageWindow.Show(true);
}

// Clearing the flag makes the next drag paint its own modules on a new window.
void CSchematicWnd::EndDragImage() {
    if (m_dragImageWindow.IsCreated())
        m_dragImageWindow.Destroy();
    m_dragImagePainted = false;
}

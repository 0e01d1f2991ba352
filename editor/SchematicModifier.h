// CSchematicModifier: what the schematic window draws of the module it shows.
// The sheet (the area around it, the sheet colour, the grid and the border)
// and the shown module's contents; the selection overlay comes with the editor.
#pragma once

#include "editor/InstHandle.h"
#include "platform/gdiplus/GdiplusFwd.h"

class CInstCustom;
class CSynth;

namespace Gdiplus {
class Graphics;
}

class CSchematicModifier {
public:
    static constexpr Gdiplus::ARGB kOutsideColour = 0xFFD8D8D8;
    static constexpr Gdiplus::ARGB kSheetColour = 0xFFD7D7D7;
    static constexpr Gdiplus::ARGB kGridColour = 0xFFCDCDCD;
    static constexpr Gdiplus::ARGB kGridFifthColour = 0xFFC0C0C0;
    static constexpr Gdiplus::ARGB kBorderColour = 0x32A4A4A4;
    // The sheet is this many grid units square.
    static constexpr float kSheetUnits = 1024.0f;

    void SetEngine(CSynth* engine) { m_engine = engine; }
    CSynth* GetEngine() const { return m_engine; }
    // The engine's viewed module; null without an engine.
    CInstCustom* GetShownModule() const;
    // Pixels per grid unit of the shown module (8 without one).
    float GetZoom() const;
    // Sheet pixels at the window's top left corner.
    Gdiplus::PointF GetViewOrigin() const;

    // The base layer of a full repaint, for a view rectangle.
    void DrawSheetView(Gdiplus::Graphics& graphics, const Gdiplus::RectF& view, bool flag);
    // The base layer of a partial repaint: the outside and the border keep
    // the authoring look in every run mode.
    void RedrawArea(Gdiplus::Graphics& graphics, const Gdiplus::RectF& view, bool pinLabels);
    // The sheet part of a component's area (the component itself comes later).
    void RedrawComponentArea(Gdiplus::Graphics& graphics, const Gdiplus::RectF& view, const CInstHandle& component);
    void DrawGrid(Gdiplus::Graphics& graphics, const Gdiplus::RectF& view, const Gdiplus::PointF& origin);

private:
    void DrawSheet(Gdiplus::Graphics& graphics, const Gdiplus::RectF& view, bool exportedLook);
    void DrawBorder(Gdiplus::Graphics& graphics);

    CSynth* m_engine = nullptr;
};

// Run mode 1 or the global override: the look of an exported application.
bool IsExportedLook();

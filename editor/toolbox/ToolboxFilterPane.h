// The toolbox's filter pane above the list: the filter buttons in a first
// group, the tag buttons wrapping in rows below, an add element and a text
// field that takes a row of its own when the first row has no room for it.
#pragma once

#include <functional>
#include <vector>

#include "drawing/OffscreenCache.h"
#include "editor/toolbox/Button.h"

class CToolboxFilterPane {
public:
    CToolboxFilterPane();

    void SetClientSize(float width, float height);
    // The pane does not own its elements.
    void AddFilterButton(CGraphicsObj* button) { m_filterButtons.push_back(button); }
    void AddTagButton(CGraphicsObj* button) { m_tagButtons.push_back(button); }
    CGraphicsObj& GetAddElement() { return m_add; }
    CGraphicsObj& GetTextField() { return m_textField; }

    // A negative width lays out for the client width.
    void Layout(float width);
    Gdiplus::PointF PlaceButton(CGraphicsObj& button, Gdiplus::PointF position, float margin, float usable);
    int GetNeededHeight() const { return m_neededHeight; }
    void ResetButtons(bool repaint = true);
    // Draws the back buffer, painting it first when it holds no picture.
    void Paint(Gdiplus::Graphics& g);
    // Drops the back buffer and paints on the surface when the pane is shown.
    void Repaint();
    void SetSurface(Gdiplus::Bitmap* surface, std::function<void()> present = {});
    void SetVisible(bool visible) { m_visible = visible; }
    Gdiplus::Bitmap* GetBackBuffer() const { return m_backBuffer.GetBitmap(); }
    int GetRepaintCount() const { return m_repaints; }
    // The visible button of either group at a client point; null for none.
    CGraphicsObj* ButtonAt(float x, float y) const;

    // The left margin and the width left for buttons at a pane width.
    static float Margin(float width);

private:
    void PaintContent(Gdiplus::Graphics& g);

    std::vector<CGraphicsObj*> m_filterButtons;
    std::vector<CGraphicsObj*> m_tagButtons;
    CGOPaneElement m_add;
    CGOPaneElement m_textField;
    float m_width = 0.0f;
    float m_height = 0.0f;
    int m_neededHeight = 0;
    OffscreenCache m_backBuffer;
    Gdiplus::Bitmap* m_surface = nullptr;
    std::function<void()> m_present;
    bool m_visible = true;
    int m_repaints = 0;
};

// The toolbox's filter pane above the list: the filter buttons in a first
// group, the tag buttons wrapping in rows below, an add element and a text
// field that takes a row of its own when the first row has no room for it.
#pragma once

#include <vector>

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
    void ResetButtons();
    void Paint(Gdiplus::Graphics& g);

    // The left margin and the width left for buttons at a pane width.
    static float Margin(float width);

private:
    std::vector<CGraphicsObj*> m_filterButtons;
    std::vector<CGraphicsObj*> m_tagButtons;
    CGOPaneElement m_add;
    CGOPaneElement m_textField;
    float m_width = 0.0f;
    float m_height = 0.0f;
    int m_neededHeight = 0;
};

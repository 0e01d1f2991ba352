// The toolbox's tag bar: a column of tag buttons at the left of the list,
// wrapping into more columns when the pane is not high enough.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "drawing/OffscreenCache.h"
#include "editor/toolbox/Button.h"
#include "platform/mfc/String.h"

class CToolboxWnd;

// A button with a text: a tag, or "---" for a separator.
class CGOTagButton : public CGOButton {
public:
    CGOTagButton(const CString& text);
    const CString& GetText() const { return m_text; }
    // The mark a tag button carries besides its on/off state.
    void SetMarked(bool marked) { m_marked = marked; }
    bool IsMarked() const { return m_marked; }
    void DrawContent(Gdiplus::Graphics& g, float zoom, const Gdiplus::PointF& offset) override;

private:
    CString m_text;
    bool m_marked = false;
};

class CToolboxTagBar {
public:
    explicit CToolboxTagBar(CToolboxWnd* toolbox);

    // The window's client size; 0 x 0 while there is no window.
    void SetClientSize(float width, float height);
    void SetHasWindow(bool hasWindow) { m_hasWindow = hasWindow; }
    // Called when the preferred width changed and the toolbox must lay out again.
    void SetRelayoutRequest(std::function<void()> request) { m_relayout = std::move(request); }

    CGOTagButton* AddButton(const CString& text);
    void ClearButtons();
    const std::vector<std::unique_ptr<CGOTagButton>>& GetButtons() const { return m_buttons; }
    CGraphicsObj& GetExtraElement() { return m_extra; }
    void SetTopButton(const CGOTagButton* button) { m_topButton = button; }
    void SetFullHeightButton(const CGOTagButton* button) { m_fullHeightButton = button; }
    void SetColumnWidth(float width) { m_columnWidth = width; }

    float GetButtonHeight() const;
    Gdiplus::RectF GetContentRect() const;
    int GetPreferredWidth() const;
    void LayoutButtons(bool relayout, bool force);
    void ResetButtons();
    void Paint(Gdiplus::Graphics& g);
    // Paints again into a fresh back buffer and shows it on the surface.
    void Repaint();
    // What Repaint shows the picture on, and how the surface reaches the
    // screen; null shows nothing.
    void SetSurface(Gdiplus::Bitmap* surface, std::function<void()> present = {});
    Gdiplus::Bitmap* GetBackBuffer() const { return m_backBuffer.GetBitmap(); }
    int GetRepaintCount() const { return m_repaints; }
    // The tag button at a client point; null for none.
    CGOTagButton* ButtonAt(float x, float y) const;

private:
    bool IsShown() const;

    CToolboxWnd* m_toolbox;
    std::vector<std::unique_ptr<CGOTagButton>> m_buttons;
    const CGOTagButton* m_topButton = nullptr;
    const CGOTagButton* m_fullHeightButton = nullptr;
    CGOPaneElement m_extra;
    float m_columnWidth = 100.0f;
    float m_width = 0.0f;
    float m_height = 0.0f;
    bool m_hasWindow = false;
    std::function<void()> m_relayout;
    OffscreenCache m_backBuffer;
    Gdiplus::Bitmap* m_surface = nullptr;
    std::function<void()> m_present;
    int m_repaints = 0;
};

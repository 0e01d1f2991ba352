// The toolbox's search bar: a window along the top with the search text, an
// edit control that appears when the bar is clicked, and a clear element that
// empties the search.
#pragma once

#include <functional>
#include <memory>

#include "editor/toolbox/Button.h"
#include "platform/mfc/String.h"
#include "platform/win/EditControl.h"
#include "platform/win/Window.h"

class CToolboxSearchBar {
public:
    static constexpr int kEditControlId = 1001;

    explicit CToolboxSearchBar(WindowBackend& backend = DefaultWindowBackend());
    ~CToolboxSearchBar();
    CToolboxSearchBar(const CToolboxSearchBar&) = delete;
    CToolboxSearchBar& operator=(const CToolboxSearchBar&) = delete;

    bool Create(NativeWindowId parent, const WindowBounds& bounds);
    void SetBounds(const WindowBounds& bounds);
    // The edit control first, then the bar's window.
    void Destroy();
    // Called with the search text whenever the user changes it.
    void SetTextHandler(std::function<void(const CString&)> handler) { m_onText = std::move(handler); }

    // Shows the edit control with the search text and gives it the focus.
    void BeginEditing();
    // Empties the search without telling the text handler.
    void Reset();

    const CString& GetSearchText() const { return m_text; }
    bool IsEmpty() const { return m_empty; }
    bool IsEditing() const { return m_editing; }
    CGraphicsObj& GetClearElement() { return m_clear; }
    PlatformWindow& Window() { return m_window; }
    EditControl* GetEditControl() const;
    int GetRedrawCount() const { return m_redraws; }
    void Redraw();

private:
    class SearchEdit;

    void OnMessage(const WindowMessage& message);
    void OnEditChanged();
    void PlaceChildren();

    WindowBackend& m_backend;
    PlatformWindow m_window;
    std::unique_ptr<SearchEdit> m_edit;
    CGOPaneElement m_clear;
    CString m_text;
    bool m_empty = true;
    bool m_editing = false;
    bool m_resetting = false;
    int m_redraws = 0;
    std::function<void(const CString&)> m_onText;
};

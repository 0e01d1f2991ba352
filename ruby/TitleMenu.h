// A popup menu whose first row is a bold title that cannot be chosen; the
// Ruby component's snippet menu is one. Its separators are drawn by the
// menu too, as etched lines.
#pragma once

#include <memory>

#include "platform/mfc/String.h"
#include "platform/win/Menu.h"

class CTitleMenu {
public:
    CTitleMenu();
    ~CTitleMenu();
    CTitleMenu(const CTitleMenu&) = delete;
    CTitleMenu& operator=(const CTitleMenu&) = delete;

    HMENU GetSafeHmenu() const { return m_menu; }
    // The menu is the caller's from now on (a menu bar takes it over).
    HMENU Detach();

    void AddTitle(const CString& title);
    // The title given by a string-resource id; a missing string gives an
    // empty title row.
    void AddTitle(UINT titleId);
    // A disabled separator that the title menu draws.
    void AppendSeparator();
    const CString& GetTitle() const { return m_title; }

    // The owner-drawn rows: a title row (with text) and a separator (without).
    class Item : public MenuItemPainter {
    public:
        explicit Item(CString title) : m_title(std::move(title)) {}
        void Measure(Gdiplus::Graphics& graphics, int& width, int& height) const override;
        void Draw(Gdiplus::Graphics& graphics, const WindowBounds& rect) const override;

    private:
        CString m_title;
    };

private:
    HMENU m_menu = nullptr;
    CString m_title;
};

// An in-place edit window: a single text field shown over a component or a
// label that takes the keyboard and the mouse until editing ends, then
// reports once and goes away. The editor's label edit and the edit fields of
// the component families derive from it.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/mfc/String.h"
#include "platform/win/EditControl.h"

class CInPlaceEdit : public EditControl {
public:
    // The notification code the parent gets when editing ends.
    static constexpr int kEndNotification = 1;
    // The I-beam cursor.
    static constexpr int kIBeamCursor = 32513;

    explicit CInPlaceEdit(WindowBackend& backend = DefaultWindowBackend());
    ~CInPlaceEdit() override;

    // The window, set up as on creation: not ended, "Arial" as high as the
    // client area, the background colour, the I-beam cursor.
    bool Create(uint32_t style, const WindowBounds& bounds, NativeWindowId parent, int controlId);

    // Ends editing: once, the final text is taken and the parent told;
    // then the window goes. Nothing without a window.
    virtual void EndEdit(bool byTab, bool byClickOutside);
    void SetBackColour(uint32_t colour);
    void SetTextColour(uint32_t colour);
    // Height in pixels, rounded; 0 (or not a number) is the client area's
    // height. Style 1 is bold, 2 italic.
    void SetEditFont(const CString& face, int style, float height);

    // The parent's WM_NOTIFY (control id, code), called in process.
    void SetNotifyHandler(std::function<void(int controlId, int code)> handler) { m_notify = std::move(handler); }

    bool IsEnded() const { return m_ended; }
    const CString& GetFinalText() const { return m_finalText; }
    const CString& GetStartingText() const { return m_startingText; }
    uint32_t GetBackColour() const { return m_backColour; }
    uint32_t GetTextColour() const { return m_textColour; }

protected:
    void WindowProc(const WindowMessage& message) override;
    // After the window was made (the end of WM_CREATE).
    virtual void OnCreated() {}

private:
    bool IsInsideClient(int x, int y) const;

    bool m_ended = false;
    uint32_t m_backColour = 0xFFFFFF;
    uint32_t m_textColour = 0x000000;
    CString m_finalText;
    CString m_startingText;
    std::function<void(int, int)> m_notify;
};

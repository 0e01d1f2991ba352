// GUI work a script asks for: recorded on the Ruby thread, run on the GUI
// thread from the engine's GUI queue. An item whose owner has been disposed
// since does nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/TimedEvent.h"
#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/mfc/String.h"

class CInstRubyEdit;

// The owner that an item may still call: null when it has none or it was
// disposed.
CInstRubyEdit* LiveRubyOwner(CInstRubyEdit* owner);

class CTimedEventMessageBox : public CTimedEventBase {
public:
    CTimedEventMessageBox();
    int GetKind() const override;
    const char* GetName() const override;
    void Execute() override;

    int32_t m_id = 0;
    CString m_text;
    CString m_caption;
    int32_t m_type = 0;
    CInstRubyEdit* m_owner = nullptr;
    // Whether the script hears the answer (messageBoxFinished).
    bool m_report = true;
};

class CTimedEventShowCursor : public CTimedEventBase {
public:
    CTimedEventShowCursor(double time, bool show);
    int GetKind() const override;
    const char* GetName() const override;
    void Execute() override;

    int32_t m_show;
};

class CTimedEventCreateDropList : public CTimedEventBase {
public:
    CTimedEventCreateDropList();
    int GetKind() const override;
    const char* GetName() const override;
    void Execute() override;

    int32_t m_pin = 0;
    int32_t m_id = 0;
    float m_x = 0.0f;
    float m_y = 0.0f;
    CString m_items;
    int32_t m_checked = -1;
    std::vector<int32_t> m_disabled;
    CString m_options;
    CInstRubyEdit* m_owner = nullptr;
};

class CTimedEventCreateEdit : public CTimedEventBase {
public:
    CTimedEventCreateEdit();
    // The font is the item's whether it runs or not.
    ~CTimedEventCreateEdit() override;
    int GetKind() const override;
    const char* GetName() const override;
    void Execute() override;

    int32_t m_pin = 0;
    int32_t m_id = 0;
    Gdiplus::RectF m_area{};
    CString m_text;
    std::unique_ptr<Gdiplus::Font> m_font;
    uint32_t m_textColour = 0xFF000000u;
    uint32_t m_backColour = 0xFF000000u;
    bool m_multiLine = false;
    bool m_password = false;
    CInstRubyEdit* m_owner = nullptr;
};

// The view items name their View input by index on the target component,
// so an input removed meanwhile is never reached.
class CTimedEventSetViewSize : public CTimedEventBase {
public:
    CTimedEventSetViewSize(double time, CInstRubyEdit* owner, int viewPin, uint32_t triggerId, float width,
                           float height);
    int GetKind() const override;
    const char* GetName() const override;
    void Execute() override;

    int32_t m_viewPin;
    uint32_t m_triggerId;
    float m_width;
    float m_height;
};

class CTimedEventSetShowInParent : public CTimedEventBase {
public:
    CTimedEventSetShowInParent(double time, CInstRubyEdit* owner, int viewPin, uint32_t triggerId, bool show);
    int GetKind() const override;
    const char* GetName() const override;
    void Execute() override;

    int32_t m_viewPin;
    uint32_t m_triggerId;
    uint8_t m_show;
};

class CTimedEventRefreshRubyEditor : public CTimedEventBase {
public:
    explicit CTimedEventRefreshRubyEditor(CInstRubyEdit* component);
    int GetKind() const override;
    const char* GetName() const override;
    void Execute() override;
};

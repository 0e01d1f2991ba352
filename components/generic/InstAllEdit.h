// CInstAllEdit: the edit box holding one String, Float, Int or Boolean value,
// which it also keeps as text, so that it answers colours, pens, fonts,
// formats, areas and arrays through the value text forms. Float and Int
// boxes carry a drag handle; the Boolean box toggles on a press.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "components/generic/InstEditBase.h"
#include "platform/mfc/String.h"

class CInstAllEdit : public CInstEditBase {
public:
    static constexpr uint16_t kCheckBoxResource = 4003;

    // Ids 117, 118 and 119 become 88, 11 and 29; 11 is Float, 29 Int, 406
    // Boolean, every other id String.
    CInstAllEdit(short id, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstAllEdit() override;

    CString GetHelpText() override;
    CString GetTitle() override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    void Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) override;
    void OnGuiMouse(GuiMouseEvent* event) override;
    GuiItem* GetGuiItemAt(const Gdiplus::PointF& point) override;
    void SetInputType(int pin, int type) override;
    void SetOutputType(int pin, int type) override;
    void OnEditChanged(uint32_t id, uint8_t tag) override;
    void CreateEditor() override;
    bool IsOutputTypeSettable(int pin) override;
    bool IsInputTypeSettable(int pin) override;
    std::vector<int32_t> GetInputTypeChoices(int pin) override;
    std::vector<int32_t> GetOutputTypeChoices(int pin) override;
    bool QueueMidiAsEvent(const MidiMessage& message, int pin, int extra) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    Gdiplus::RectF* R2L_GetArea(uint32_t id, int pin) override;
    Gdiplus::StringFormat* R2L_GetStringFormat(uint32_t id, int pin) override;
    Gdiplus::ARGB* R2L_GetColor(uint32_t id, int pin, int extra) override;
    Gdiplus::Pen* R2L_GetPen(uint32_t id, double zoom, int pin) override;
    Gdiplus::Font* R2L_GetFont(uint32_t id, double zoom, int pin) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t id, int pin) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t id, int pin) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
    void L2R_Midi(uint32_t id, const MidiMessage& message, int pin) override;
    // The text-changed step (ApplyEditText), then the base's trigger.
    void SendTextTrigger() override;

    // Switches the value type (1, 2, 3 or 15; others are ignored): the id,
    // the pins and the value follow; no trigger goes out.
    void SetValueType(int type);
    // The display text becomes the value (numbers through the expression
    // evaluator, an Int truncated toward zero) and is refreshed from it;
    // unless suppressed, a shown editor is told.
    void ApplyEditText();

    // The drag handle in grid units relative to the symbol.
    Gdiplus::RectF GetDragHandle() const;

    int GetValueType() const { return m_valueType; }
    float GetFloatValue() const { return m_floatValue; }
    int32_t GetIntValue() const { return m_intValue; }
    bool GetBoolValue() const { return m_boolValue; }
    const CString& GetTextValue() const { return m_textValue; }
    bool IsDragging() const { return m_dragging; }
    float GetDragStep() const { return m_dragStep; }

private:
    void RefreshDisplayText();
    void ReadInput(uint32_t id);
    // Steps 1 to 4 of a value pull: whether the field must be read again.
    bool PullReadsInput(uint32_t id);
    bool HasDragHandle() const;
    void Toggle();
    void DragTo(float x, float y);
    // A fresh id out of output 0, and to a shown editor.
    void FireFresh();
    void RedrawIfShown();
    void DrawDragHandle(Gdiplus::Graphics& graphics, float x, float y, float zoom);

    int32_t m_valueType = 20;
    float m_floatValue = 0.0f;
    bool m_boolValue = false;
    int32_t m_intValue = 0;
    CString m_textValue;
    Gdiplus::RectF m_area{};
    Gdiplus::ARGB m_colour = 0xFF000000;
    std::unique_ptr<Gdiplus::Pen> m_pen;
    std::unique_ptr<Gdiplus::Font> m_font;
    std::unique_ptr<Gdiplus::StringFormat> m_stringFormat;
    std::unique_ptr<std::vector<float>> m_floatArray;
    std::unique_ptr<std::vector<int32_t>> m_intArray;
    std::unique_ptr<std::vector<CString>> m_stringArray;
    bool m_floatArrayStale = true;
    bool m_intArrayStale = true;
    bool m_stringArrayStale = true;
    bool m_dragging = false;
    float m_dragStep = 0.0f;
    float m_dragStartValue = 0.0f;
    Gdiplus::PointF m_dragStartPoint{};
};

#pragma once
// The multi-line text box of the schematic: shows its text in its symbol, takes
// new text from its input or from MIDI, and offers the text on its output in
// whatever type the linked input asks for.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Inst.h"
#include "editor/MultiLineEditor.h"
#include "engine/EngineListeners.h"
#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/Pen.h"
#include "platform/gdiplus/StringFormat.h"

class CInstMultiLineEdit : public CInst, public ITimerCallback, public IEmbeddedEditor {
public:
    static constexpr short kId = 236;
    // The retired id: the same class and pins, only the stored data differ.
    static constexpr short kOldId = 25;
    static constexpr float kMinWidth = 1.0f;
    static constexpr float kMinHeight = 2.0f;

    CInstMultiLineEdit(short id, CSynth* synth, CInstCustom* parent, short x, short y);
    ~CInstMultiLineEdit() override;

    // CInst
    void L2R_TriggerId(uint32_t id, int pin) override;
    void L2R_Midi(uint32_t id, const MidiMessage& message, int pin) override;
    bool QueueMidiAsEvent(const MidiMessage& message, int pin, int extra) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    Gdiplus::RectF* R2L_GetArea(uint32_t id, int pin) override;
    Gdiplus::ARGB* R2L_GetColor(uint32_t id, int pin, int extra) override;
    Gdiplus::Pen* R2L_GetPen(uint32_t id, double zoom, int pin) override;
    Gdiplus::Font* R2L_GetFont(uint32_t id, double zoom, int pin) override;
    Gdiplus::StringFormat* R2L_GetStringFormat(uint32_t id, int pin) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t id, int pin) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t id, int pin) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t id, int pin) override;
    void Draw(Gdiplus::Graphics& graphics, float x, float y, float zoom) override;
    Gdiplus::RectF GetBoundsRect(float zoom) override;
    bool IsResizable() override { return true; }
    void SetSize(float width, float height) override;
    GuiItem* GetGuiItemAt(const Gdiplus::PointF& point) override;
    void OnGuiMouse(GuiMouseEvent* event) override;
    CStateData* GetData() override;
    void SetData(CStateData* state) override;
    void OnUnplug() override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;

    // IEmbeddedEditor
    CMultiLineEditorParser* GetParser() override { return nullptr; }
    float GetFontHeight() override;
    void OnTextChanged() override;
    void OnEditEnded(CMultiLineStateData& startState, CMultiLineStateData& presentState) override;

    // ITimerCallback
    uint8_t OnTimerCallback() override;

    // A new text and the event id its output trigger carries; the same text
    // again does nothing.
    void SetText(const CString& text, uint32_t id);
    // The live editor over the text area; a press at positive coordinates
    // (module grid units) places its caret.
    void OpenEditor(const Gdiplus::PointF& point);

    // The colour a text names: "(a:r:g:b)" or a colour name, else opaque white.
    static Gdiplus::ARGB ColourOfText(const CString& text);
    // The Boolean a text names: TRUE, YES, T, Y or ON in any case.
    static bool BooleanOfText(const CString& text);

    const CMultiLineStateData& GetState() const { return m_state; }
    CMultiLineEditor& GetDrawEditor() { return m_drawEditor; }
    CMultiLineEditor& GetEditEditor() { return m_editEditor; }
    short GetTypeId() const { return m_typeId; }
    float GetTextWidth() const { return m_width; }
    float GetTextHeight() const { return m_height; }
    bool IsRedrawPending() const { return m_redrawPending; }

private:
    void MarkArraysDirty();
    void RequestRedraw();
    void CancelDeferredRedraw();
    std::vector<CString> ListParts() const;

    short m_typeId;
    float m_width = 10.0f;
    float m_height = 14.0f;
    CMultiLineStateData m_state;
    CMultiLineEditor m_editEditor;
    CMultiLineEditor m_drawEditor;
    bool m_reloadDrawState = false;
    Gdiplus::ARGB m_colour = 0xFF000000;
    Gdiplus::RectF m_area{};
    std::unique_ptr<Gdiplus::Pen> m_pen;
    std::unique_ptr<Gdiplus::Font> m_font;
    std::unique_ptr<Gdiplus::StringFormat> m_stringFormat;
    std::unique_ptr<std::vector<float>> m_floatArray;
    std::unique_ptr<std::vector<int32_t>> m_intArray;
    std::unique_ptr<std::vector<CString>> m_stringArray;
    bool m_floatArrayDirty = true;
    bool m_intArrayDirty = true;
    bool m_stringArrayDirty = true;
    bool m_redrawPending = false;
    // The engine the deferred redraw is registered with.
    CSynth* m_redrawEngine = nullptr;
    int32_t m_guiItem = -1;
};

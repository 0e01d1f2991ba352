/*
 * Runs an edit box that holds one value as a string, float, integer or Boolean and keeps its text
 * in step with it. New values arrive by input trigger, typed text, the property panel, a mouse
 * drag or a click; they go into the field of the current type, and the text is rebuilt from that
 * field. Triggers then tell the output and, where it was not the source, the panel, and receivers
 * pull the value back. The id last sent is remembered, so that those pulls and echoes do not read
 * the input again or run in circles.
 */
#include "components/generic/InstAllEdit.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/PrimitiveCatalogue.h"
#include "catalogue/PrimitiveSymbol.h"
#include "components/generic/ValueTextForms.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/GuiMouseEvent.h"
#include "core/InstCustom.h"
#include "core/PropertyPanel.h"
#include "editor/SchematicWnd.h"
#include "engine/MidiMessage.h"
#include "engine/Synth.h"
#include "platform/crt/Arithmetic.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Pen.h"
#include "platform/gdiplus/StringFormat.h"
#include "platform/mfc/Archive.h"
#include "platform/win/StringTable.h"
#include "platform/win/WindowInput.h"

using namespace Gdiplus;

namespace {

// One id for each type a box can start with. The string box is also the fallback for an unknown id
// or type.
constexpr short kAllEditStringBoxId = 88;
constexpr short kFloatBoxId = 11;
constexpr short kIntBoxId = 29;
constexpr short kBooleanBoxId = 406;
constexpr float kBooleanFieldWidth = 6.0f;
// Pointer movement is measured in steps of this many pixels.
constexpr float kDragPixels = 8.0f;

// Turns 117, 118 and 119 into 88, 11 and 29, so that the constructor's switch has one id per type
// to deal with. Other ids pass unchanged.
short CurrentId(short id) {
    switch (id) {
        case 117:
            return kAllEditStringBoxId;
        case 118:
            return kFloatBoxId;
        case 119:
            return kIntBoxId;
        default:
            return id;
    }
}

// Serves to find the symbol for a type. Whatever is not Float, Int or Boolean gets the string box.
short IdOfType(int type) {
    switch (type) {
        case ConnectorType::Float:
            return kFloatBoxId;
        case ConnectorType::Int:
            return kIntBoxId;
        case ConnectorType::Boolean:
            return kBooleanBoxId;
        default:
            return kAllEditStringBoxId;
    }
}

// SetValueType ignores a type that fails this test, Template included, so a box cannot be made
// undecided.
bool IsValueType(int type) {
    return type == ConnectorType::String || type == ConnectorType::Float || type == ConnectorType::Int ||
           type == ConnectorType::Boolean;
}

// GetKeyState sets the high bit while the key is down; its low bit is a toggle state and is masked
// out.
bool KeyHeld(int key) {
    return (GetKeyState(key) & 0x8000) != 0;
}

// Whole-number powers of ten, exact for the small exponents the drag uses.
double PowerOfTen(int exponent) {
    // The loop stops after 12 factors, so larger exponents still give 1e12. A negative exponent
    // gives the reciprocal: -3 gives 1 / 1000.
    double result = 1.0;
    for (int i = 0; i < std::abs(exponent) && i < 12; ++i)
        result *= 10.0;
    return exponent < 0 ? 1.0 / result : result;
}

// The arguments h and v are the pointer's distance from the start in steps of 8 pixels; the result
// is the change in value per vertical step. Moving right makes the step coarser, moving left
// finer.
double FloatDragStep(double h, double v, bool control) {
    // Up to one step of vertical movement gives 0, so a small slip while pressing leaves the value
    // alone.
    if (std::fabs(v) <= 1.0)
        return 0.0;
    if (control) {
        // Integer division turns four horizontal steps into one power of ten: h = 9 gives n = 2
        // and a step of 100, h = -9 gives n = -2 and a step of 1 / 100. The limits are 100000 and
        // one millionth.
        const int n = DoubleToInt32(std::trunc(h)) / 4;
        if (h > 0.0)
            return std::min(PowerOfTen(n), 100000.0);
        if (h == 0.0)
            return 1.0;
        return 1.0 / std::min(PowerOfTen(-n), 1000000.0);
    }
    if (h > 0.0)
        return h;
    if (h == 0.0)
        return 0.0;
    // To the left the step shrinks smoothly, by a factor of ten for every ten steps: h = -10 gives
    // 0.1 and h = -20 gives 0.01.
    return 1.0 / std::pow(10.0, std::fabs(h) / 10.0);
}

double IntDragStep(double h, double v, bool control) {
    if (std::fabs(v) <= 1.0)
        return 0.0;
    if (h <= 0.0)
        return 1.0;
    if (control)
        return std::min(PowerOfTen(DoubleToInt32(std::trunc(h)) / 4), 100000.0);
    return std::min(std::pow(10.0, h / 4.0), 100000.0);
}

}  // namespace

CInstAllEdit::CInstAllEdit(short id, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInstEditBase(CurrentId(id), synth, parent, x, y) {
    switch (GetPrimitiveId()) {
        case kFloatBoxId:
            SetValueType(ConnectorType::Float);
            break;
        case kIntBoxId:
            SetValueType(ConnectorType::Int);
            break;
        case kBooleanBoxId:
            m_width = kBooleanFieldWidth;
            SetValueType(ConnectorType::Boolean);
            break;
        default:
            SetValueType(ConnectorType::String);
            break;
    }
}

CInstAllEdit::~CInstAllEdit() = default;

CString CInstAllEdit::GetHelpText() {
    // Goes by the current value type and not by the primitive id, so the text follows a retype.
    switch (m_valueType) {
        case ConnectorType::Float:
            return LoadResourceString(20106);
        case ConnectorType::Int:
            return LoadResourceString(20107);
        case ConnectorType::Boolean:
            return LoadResourceString(20108);
        default:
            return LoadResourceString(20109);
    }
}

CString CInstAllEdit::GetTitle() {
    switch (m_valueType) {
        case ConnectorType::Float:
            return LoadResourceString(20102);
        case ConnectorType::Int:
            return LoadResourceString(20103);
        case ConnectorType::Boolean:
            return LoadResourceString(20104);
        default:
            return LoadResourceString(20105);
    }
}

// Carries the shown text over into the new type. With the text 3.7, a change to Int parses it as 3
// and then rebuilds the text from that 3.
void CInstAllEdit::SetValueType(int type) {
    if (type == m_valueType || !IsValueType(type))
        return;
    m_symbol = GetPrimitiveSymbol(IdOfType(type));
    m_valueType = type;
    // The new type has to be in place by now, because the text is parsed by it. The flag keeps
    // ApplyEditText from triggering the panel while the pins still have their old type.
    m_suppressTrigger = true;
    SendTextTrigger();
    m_suppressTrigger = false;
    m_textValue = m_text;
    if (!m_inputs.empty())
        m_inputs[0]->SetType(type);
    if (!m_outputs.empty())
        m_outputs[0]->SetType(type);
}

// The pin index is ignored: the box has one value type, so a choice on either pin retypes both.
void CInstAllEdit::SetInputType(int, int type) {
    SetValueType(type);
}

void CInstAllEdit::SetOutputType(int, int type) {
    SetValueType(type);
}

bool CInstAllEdit::IsOutputTypeSettable(int) {
    return true;
}

bool CInstAllEdit::IsInputTypeSettable(int) {
    return true;
}

std::vector<int32_t> CInstAllEdit::GetInputTypeChoices(int pin) {
    if (pin != 0)
        return {};
    return {ConnectorType::Float, ConnectorType::Int, ConnectorType::String, ConnectorType::Boolean};
}

std::vector<int32_t> CInstAllEdit::GetOutputTypeChoices(int) {
    return {ConnectorType::Float, ConnectorType::Int, ConnectorType::String, ConnectorType::Boolean};
}

bool CInstAllEdit::QueueMidiAsEvent(const MidiMessage&, int, int) {
    return true;
}

// Rebuilds the text from the value of the current type, so a number is shown in its formatted form
// and not as it was typed. The other direction is ApplyEditText.
void CInstAllEdit::RefreshDisplayText() {
    switch (m_valueType) {
        case ConnectorType::Float:
            m_text = FormatEditFloat(m_floatValue);
            break;
        case ConnectorType::Int:
            m_text = FormatEditInt(m_intValue);
            break;
        case ConnectorType::Boolean:
            m_text = FormatEditBoolean(m_boolValue);
            break;
        default:
            if (m_textValue != m_text) {
                m_text = m_textValue;
                m_floatArrayStale = m_intArrayStale = m_stringArrayStale = true;
            }
            break;
    }
}

// Updates the value and leaves the text as it is; L2R_TriggerId refreshes it afterwards.
void CInstAllEdit::ReadInput(uint32_t id) {
    if (m_inputs.empty())
        return;
    CConnectorIn& input = *m_inputs[0];
    switch (m_valueType) {
        case ConnectorType::Float:
            m_floatValue = input.GetFloat(id);
            break;
        case ConnectorType::Int:
            m_intValue = input.GetInt(id);
            break;
        case ConnectorType::Boolean:
            m_boolValue = input.GetBoolean(id);
            break;
        default: {
            CString text = input.GetString(id);
            // Comparing first spares the three array forms another parse when the same text
            // arrives again.
            if (text != m_textValue) {
                m_textValue = text;
                m_floatArrayStale = m_intArrayStale = m_stringArrayStale = true;
            }
            break;
        }
    }
}

void CInstAllEdit::ApplyEditText() {
    switch (m_valueType) {
        case ConnectorType::Float:
            m_floatValue = ParseEditFloat(m_text);
            break;
        case ConnectorType::Int:
            // Truncated toward zero; NaN and out-of-range give the defined value.
            m_intValue = ParseEditInt(m_text);
            break;
        case ConnectorType::Boolean:
            m_boolValue = ParseEditBoolean(m_text);
            break;
        default:
            if (m_text != m_textValue) {
                m_textValue = m_text;
                m_floatArrayStale = m_intArrayStale = m_stringArrayStale = true;
            }
            break;
    }
    // Shows what the parser made of the text, which can differ from what was typed.
    RefreshDisplayText();
    // The panel hears of the new value unless a retype is under way.
    if (!m_suppressTrigger && m_panelShown && m_panel)
        m_panel->SendTrigger(NewTriggerId(), 0);
}

void CInstAllEdit::SendTextTrigger() {
    // Parsing comes before the base call, so that a pull made during it gets the value of the new
    // text.
    ApplyEditText();
    CInstEditBase::SendTextTrigger();
}

// Decides whether a pull reads the link or answers with the kept value. Say trigger 7 arrives:
// L2R_TriggerId reads the input and records 7, so pulls with 7 get the kept value. A pull with 8
// while triggers are being passed on reads the link once, and an immediate repeat with 8 does not.
bool CInstAllEdit::PullReadsInput(uint32_t id) {
    const auto pull = static_cast<int32_t>(id);
    if (pull == m_pullId)
        return false;
    // Recorded before the other tests and before any read. If reading the input leads back to this
    // box with the same id, the second visit answers with the kept value and the loop ends.
    m_pullId = pull;
    // After a drag or toggle the value is newer than the linked input. Without the test for the
    // last sent id, the receivers' pulls could read the link and overwrite what the user just set.
    if (pull == m_lastSentId || !InTriggerFanOut())
        return false;
    return !m_inputs.empty() && m_inputs[0]->GetLinkCount() > 0;
}

bool CInstAllEdit::R2L_GetBoolean(uint32_t id, int) {
    if (PullReadsInput(id)) {
        m_boolValue = m_inputs[0]->GetBoolean(id);
        // Keeps the shown text equal to the value handed out.
        RefreshDisplayText();
    }
    return m_boolValue;
}

int32_t CInstAllEdit::R2L_GetInt(uint32_t id, int) {
    if (PullReadsInput(id)) {
        m_intValue = m_inputs[0]->GetInt(id);
        RefreshDisplayText();
    }
    return m_intValue;
}

float CInstAllEdit::R2L_GetFloat(uint32_t id, int) {
    if (PullReadsInput(id)) {
        m_floatValue = m_inputs[0]->GetFloat(id);
        RefreshDisplayText();
    }
    return m_floatValue;
}

CString CInstAllEdit::R2L_GetString(uint32_t id, int) {
    if (PullReadsInput(id)) {
        CString text = m_inputs[0]->GetString(id);
        if (text != m_textValue) {
            m_textValue = text;
            m_floatArrayStale = m_intArrayStale = m_stringArrayStale = true;
        }
        RefreshDisplayText();
    }
    return m_textValue;
}

RectF* CInstAllEdit::R2L_GetArea(uint32_t id, int pin) {
    // The result is a pointer to a member, so the next pull of an area overwrites what an earlier
    // caller was given.
    m_area = ParseAreaText(R2L_GetString(id, pin));
    return &m_area;
}

ARGB* CInstAllEdit::R2L_GetColor(uint32_t id, int pin, int) {
    m_colour = ParseColourText(R2L_GetString(id, pin));
    return &m_colour;
}

// The box owns the pen and replaces it on the next pull, so a caller must neither free the pointer
// nor keep it.
Pen* CInstAllEdit::R2L_GetPen(uint32_t id, double zoom, int pin) {
    const CString text = R2L_GetString(id, pin);
    m_pen = ParsePenText(text, static_cast<float>(zoom), m_colour);
    return m_pen.get();
}

Font* CInstAllEdit::R2L_GetFont(uint32_t id, double zoom, int pin) {
    const CString text = R2L_GetString(id, pin);
    // Parsed on each pull and not kept like the arrays, because the zoom goes into the font and
    // can differ from pull to pull.
    m_font = ParseFontText(text, static_cast<float>(zoom));
    return m_font.get();
}

StringFormat* CInstAllEdit::R2L_GetStringFormat(uint32_t id, int pin) {
    const CString text = R2L_GetString(id, pin);
    m_stringFormat = ParseStringFormatText(text);
    return m_stringFormat.get();
}

std::vector<float>* CInstAllEdit::R2L_GetFloatArray(uint32_t, int) {
    // Parsed on demand and reused until the text changes. The input is not pulled here; the array
    // comes from the text that the last read or edit left.
    if (m_floatArrayStale) {
        m_floatArray = ParseFloatArrayText(m_textValue);
        m_floatArrayStale = false;
    }
    return m_floatArray.get();
}

std::vector<int32_t>* CInstAllEdit::R2L_GetIntArray(uint32_t, int) {
    // Each array form has its own stale flag, so asking for one does not parse the others.
    if (m_intArrayStale) {
        m_intArray = ParseIntArrayText(m_textValue);
        m_intArrayStale = false;
    }
    return m_intArray.get();
}

std::vector<CString>* CInstAllEdit::R2L_GetStringArray(uint32_t, int) {
    if (m_stringArrayStale) {
        m_stringArray = ParseStringArrayText(m_textValue);
        m_stringArrayStale = false;
    }
    return m_stringArray.get();
}

void CInstAllEdit::L2R_TriggerId(uint32_t id, int) {
    // Recorded before anything is sent. Receivers that pull with this id then get the value just
    // read, and OnEditChanged ignores the same id coming back from the panel.
    m_lastSentId = static_cast<int32_t>(id);
    ReadInput(id);
    RefreshDisplayText();
    if (!m_outputs.empty())
        m_outputs[0]->SendTrigger(id);
    if (m_panelShown && m_panel)
        m_panel->SendTrigger(id, 0);
    CSynth* engine = GetSynth();
    // Skips the redraw when the box lies in a module that is not on view, or when its width is 1
    // or less.
    if (engine && engine->m_viewedModule == m_parent && m_width > 1.0f)
        RequestRedraw();
}

void CInstAllEdit::L2R_Midi(uint32_t id, const MidiMessage& message, int) {
    // A message without a text form changes no value, but its trigger still goes on to the output.
    if (const std::optional<CString> text = MidiMessageToText(message)) {
        m_text = *text;
        ReadInput(id);
    }
    if (!m_outputs.empty())
        m_outputs[0]->SendTrigger(id);
    RedrawIfShown();
}

void CInstAllEdit::RedrawIfShown() {
    CSynth* engine = GetSynth();
    if (engine && engine->m_viewedModule == m_parent)
        engine->RedrawSchematic(this, false, nullptr, false, false);
}

void CInstAllEdit::OnEditChanged(uint32_t id, uint8_t) {
    // An id this box sent itself is an echo. Without this test the box and the panel could go on
    // triggering each other.
    if (!m_panel || static_cast<int32_t>(id) == m_lastSentId)
        return;
    m_lastSentId = static_cast<int32_t>(id);
    switch (m_valueType) {
        case ConnectorType::Float:
            m_floatValue = m_panel->GetFloat(id);
            break;
        case ConnectorType::Int:
            m_intValue = m_panel->GetInt(id);
            break;
        case ConnectorType::Boolean:
            m_boolValue = m_panel->GetBoolean(id);
            break;
        default: {
            CString text = m_panel->GetString(id);
            if (text != m_textValue) {
                m_textValue = text;
                m_floatArrayStale = m_intArrayStale = m_stringArrayStale = true;
            }
            break;
        }
    }
    RefreshDisplayText();
    // The trigger goes to the output and not to the panel, since the value came from there.
    if (!m_outputs.empty())
        m_outputs[0]->SendTrigger(id);
    RedrawIfShown();
}

void CInstAllEdit::CreateEditor() {
    if (m_valueType == ConnectorType::Boolean)
        CreateEditorFrom(kCheckBoxResource);
    else
        CInstEditBase::CreateEditor();
}

bool CInstAllEdit::HasDragHandle() const {
    return m_valueType == ConnectorType::Float || m_valueType == ConnectorType::Int;
}

// In coordinates relative to the box: a strip 1 wide that starts at its right edge. Without an
// edit area the result is empty, and an empty rectangle contains no point in the tests that use
// it.
RectF CInstAllEdit::GetDragHandle() const {
    RectF area;
    if (!GetEditArea(area))
        return {};
    return {m_width, area.Y, 1.0f, area.Height};
}

GuiItem* CInstAllEdit::GetGuiItemAt(const PointF& point) {
    if (HasDragHandle()) {
        const RectF handle = GetDragHandle();
        // The point is already relative to the box, whereas OnGuiMouse has to subtract m_x and m_y
        // first. The right and bottom edges lie outside the handle.
        if (handle.Width > 0.0f && point.X >= handle.X && point.X < handle.X + handle.Width && point.Y >= handle.Y &&
            point.Y < handle.Y + handle.Height) {
            m_editItem = 0;
            return reinterpret_cast<GuiItem*>(&m_editItem);
        }
    }
    return CInstEditBase::GetGuiItemAt(point);
}

// Sends the kept value under a new id after the user changed it on the box itself. The id is
// stored before the first trigger, because PullReadsInput compares with it when the receivers
// pull.
void CInstAllEdit::FireFresh() {
    m_lastSentId = static_cast<int32_t>(NewTriggerId());
    if (!m_outputs.empty())
        m_outputs[0]->SendTrigger(static_cast<uint32_t>(m_lastSentId));
    if (m_panelShown && m_panel)
        m_panel->SendTrigger(static_cast<uint32_t>(m_lastSentId), 0);
}

void CInstAllEdit::Toggle() {
    // Taken before the flip, because NotifyEditChange needs both the old and the new text.
    const CString before = m_text;
    m_boolValue = !m_boolValue;
    m_text = FormatEditBoolean(m_boolValue);
    FireFresh();
    CSynth* engine = GetSynth();
    if (engine && engine->m_schematicWindow)
        NotifyEditChange(engine->m_schematicWindow->GetWnd(), before, m_text, false, false);
}

void CInstAllEdit::OnGuiMouse(GuiMouseEvent* event) {
    if (!event)
        return;
    if (m_valueType == ConnectorType::Boolean) {
        if (event->kind == GuiMouseEvent::kLeftDown)
            Toggle();
        return;
    }
    if (!HasDragHandle()) {
        CInstEditBase::OnGuiMouse(event);
        return;
    }
    CSynth* engine = GetSynth();
    switch (event->kind) {
        case GuiMouseEvent::kLeftDown: {
            // A press during a running drag, or while a component already holds the mouse, is
            // ignored.
            if (m_dragging || (engine && engine->m_mouseCaptureInst))
                return;
            const RectF handle = GetDragHandle();
            const float hx = event->x - m_x;
            const float hy = event->y - m_y;
            if (!(hx >= handle.X && hx < handle.X + handle.Width && hy >= handle.Y && hy < handle.Y + handle.Height)) {
                CInstEditBase::OnGuiMouse(event);
                return;
            }
            if (engine)
                engine->CaptureMouse();
            m_dragging = true;
            // With the step at 0, Shift held from the very beginning keeps it at 0. The start
            // value and point saved below stay unchanged through the drag; each move is worked out
            // from them, so rounding errors do not add up.
            m_dragStep = 0.0f;
            m_dragStartValue = m_valueType == ConnectorType::Float ? m_floatValue : static_cast<float>(m_intValue);
            m_dragStartPoint = {event->x, event->y};
            return;
        }
        case GuiMouseEvent::kMoveCaptured:
            if (m_dragging)
                DragTo(event->x, event->y);
            return;
        case GuiMouseEvent::kLeftUpCaptured:
            if (!m_dragging)
                return;
            // Cleared before the last DragTo, so that the redraw it asks for shows the handle in
            // its resting colours.
            m_dragging = false;
            if (engine)
                engine->ReleaseMouseCapture();
            DragTo(event->x, event->y);
            return;
        default:
            return;
    }
}

void CInstAllEdit::DragTo(float x, float y) {
    // Without a parent the zoom falls back to 8, which makes one unit of movement count as one
    // step.
    const float zoom = m_parent ? m_parent->m_zoom : kDragPixels;
    // Turns schematic units into pixels and then into steps of 8 pixels: 3 units at zoom 16 are 48
    // pixels, or 6 steps.
    const double h = double{x - m_dragStartPoint.X} * zoom / kDragPixels;
    const double v = double{y - m_dragStartPoint.Y} * zoom / kDragPixels;
    const bool control = KeyHeld(VK_CONTROL);
    double step = m_valueType == ConnectorType::Float ? FloatDragStep(h, v, control) : IntDragStep(h, v, control);
    // Shift freezes the step last used, so sideways movement no longer alters it while the value
    // still follows the vertical movement.
    if (KeyHeld(VK_SHIFT))
        step = m_dragStep;
    m_dragStep = static_cast<float>(step);
    const double rows = std::trunc(v);
    if (m_valueType == ConnectorType::Float) {
        // Y grows downward, so subtracting makes an upward drag raise the value. With v = -3.4 the
        // rows are -3, and a step of 2 gives the start value plus 6.
        m_floatValue = static_cast<float>(double{m_dragStartValue} - rows * step);
        RefreshDisplayText();
    } else {
        const int32_t change = DoubleToInt32(rows * step - 0.5);
        m_intValue = DoubleToInt32(double{m_dragStartValue} - change);
        m_text = FormatEditInt(m_intValue);
    }
    CSynth* engine = GetSynth();
    if (engine)
        engine->RedrawSchematic(this, false, nullptr, false, false);
    FireFresh();
    if (engine)
        engine->RefreshSchematicNavigator(false);
}

void CInstAllEdit::Draw(Graphics& graphics, float x, float y, float zoom) {
    // The base draws first, so that the handle lies on top.
    CInstEditBase::Draw(graphics, x, y, zoom);
    if (HasDragHandle())
        DrawDragHandle(graphics, x, y, zoom);
}

void CInstAllEdit::DrawDragHandle(Graphics& graphics, float x, float y, float zoom) {
    const RectF handle = GetDragHandle();
    if (handle.Width <= 0.0f)
        return;
    // Moves the handle to the place of the box and then scales it: at zoom 8 its width of 1
    // becomes 8 pixels.
    const RectF r{(handle.X + x) * zoom, (handle.Y + y) * zoom, handle.Width * zoom, handle.Height * zoom};
    graphics.FillRectangle(LinearGradientBrush(r, 0xFF808080, 0xFFE7E7E7, 270.0f, false), r);
    Pen outline(m_dragging ? 0xFF4080E6 : 0xFF808080, zoom * 0.125f);
    graphics.DrawRectangle(outline, r);
    outline.SetColor(m_dragging ? 0xFF4080E6 : 0xFF404040);
    const float u = r.X + r.Width / 2.0f;
    const float height = r.Height;
    // Up to this zoom the handle is at most 5 pixels wide, so a single line, inset by a tenth of
    // the height at both ends, takes the place of the arrows.
    if (zoom <= 5.0f) {
        graphics.DrawLine(outline, u, r.Y + height / 10.0f, u, r.Y + height - height / 10.0f);
        return;
    }
    Pen dark(m_dragging ? 0xFF4080E6 : 0xFF404040, zoom * 0.3f);
    Pen light(0xFFFFFFFF, zoom * 0.3f);
    Pen lighter(0xFFE1E1E1, zoom * 0.3f);
    for (Pen* pen : {&dark, &light, &lighter})
        pen->SetEndCap(LineCapArrowAnchor);
    // Paths, so that the arrow heads come out where the library leaves them off.
    const auto arrow = [&graphics](const Pen& pen, float x1, float y1, float x2, float y2) {
        GraphicsPath path;
        path.AddLine(x1, y1, x2, y2);
        graphics.DrawPath(pen, path);
    };
    // Each arrow runs from a fifth to a tenth of the height away from its end, so that its head
    // points outward; a height of 50 gives a line from 10 to 5 below the top. The pale pair lies 1
    // pixel to the left and is drawn first, so the dark pair covers it where they meet.
    arrow(light, u - 1.0f, r.Y + height / 5.0f, u - 1.0f, r.Y + height / 10.0f);
    arrow(lighter, u - 1.0f, r.Y + height - height / 5.0f, u - 1.0f, r.Y + height - height / 10.0f);
    graphics.DrawLine(outline, u, r.Y + height / 5.0f, u, r.Y + height - height / 5.0f);
    arrow(dark, u, r.Y + height / 5.0f, u, r.Y + height / 10.0f);
    arrow(dark, u, r.Y + height - height / 5.0f, u, r.Y + height - height / 10.0f);
}

// The edit-base record, then the value by type.
void CInstAllEdit::SaveBinData(CArchive& ar) {
    CInstEditBase::SaveBinData(ar);
    // Only the value of the current type is stored, without a mark of its own to say which type it
    // is.
    switch (m_valueType) {
        case ConnectorType::Float:
            ar << m_floatValue;
            break;
        case ConnectorType::Int:
            ar << m_intValue;
            break;
        case ConnectorType::Boolean:
            ar << static_cast<uint8_t>(m_boolValue ? 1 : 0);
            break;
        default:
            ar << m_textValue;
            break;
    }
}

void CInstAllEdit::LoadBinData(CArchive& ar, short version) {
    CInstEditBase::LoadBinData(ar, version);
    // The base record has to be read first, and the type in force after it decides what is read
    // next. Reading another type than was saved would shift the rest of the archive.
    switch (m_valueType) {
        case ConnectorType::Float:
            ar >> m_floatValue;
            break;
        case ConnectorType::Int:
            ar >> m_intValue;
            break;
        case ConnectorType::Boolean: {
            uint8_t value = 0;
            ar >> value;
            m_boolValue = value != 0;
            break;
        }
        default:
            ar >> m_textValue;
            // Marked without comparing, so that arrays parsed from an earlier text are not handed
            // out after the load.
            m_floatArrayStale = m_intArrayStale = m_stringArrayStale = true;
            break;
    }
    // The text is rebuilt from the loaded value, so that both agree before anything is shown or
    // pulled.
    RefreshDisplayText();
}

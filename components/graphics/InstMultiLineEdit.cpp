/*
 * Holds one multi-line text in a box on the schematic and converts it on request to a string,
 * boolean, area, colour, pen, font, string format or array. Text arrives by trigger, MIDI message,
 * typing, state object or archive and ends up in m_state, which the conversions parse. The arrays
 * are cached behind dirty flags, so a path that replaces the text must raise them. One editor
 * opens over the box for typing while a second one draws the symbol, and each has to be loaded
 * from m_state. A redraw may wait for a timer callback, which has to be cancelled before the box
 * goes away.
 */
#include "components/graphics/InstMultiLineEdit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "base/StringHelpers.h"
#include "components/generic/ValueTextForms.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/GuiMouseEvent.h"
#include "core/InstCustom.h"
#include "core/SymbolSwitches.h"
#include "drawing/DrawingHelpers.h"
#include "drawing/LabelBox.h"
#include "editor/SchematicWnd.h"
#include "engine/EngineServices.h"
#include "engine/MidiMessage.h"
#include "engine/Synth.h"
#include "engine/Ticker.h"
#include "platform/crt/Parse.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exceptions.h"

using namespace Gdiplus;

namespace {

constexpr ARGB kBodyColour = 0xFF006000;
constexpr ARGB kTextAreaColour = 0xFFFFFFFF;
constexpr ARGB kShadowColour = 0x80808080;
constexpr ARGB kOpaqueWhite = 0xFFFFFFFF;
// The first format version with stored line flags, and the first with them as pairs.
constexpr short kLineFlagArrayVersion = 144;
constexpr short kLineFlagPairsVersion = 153;
// Pin positions are whole grid units in shorts: sizes stay far below their range.
constexpr float kLargestSize = 30000.0f;

struct NamedColour {
    std::string_view name;
    ARGB colour;
};

// ColourOfText upper-cases its text before comparing, so a name with a lower-case letter here
// would never match. The array size must equal the number of entries: a spare slot would have an
// empty name, which an empty text would match, giving colour 0 instead of white.
constexpr std::array<NamedColour, 14> kNamedColours{{
    {"BLACK", 0xFF000000},
    {"TBLACK", 0x80000000},
    {"WHITE", 0xFFFFFFFF},
    {"TWHITE", 0x80FFFFFF},
    {"RED", 0xFFFF0000},
    {"TRED", 0x80FF0000},
    {"GREEN", 0xFF00FF00},
    {"TGREEN", 0x8000FF00},
    {"BLUE", 0xFF0000FF},
    {"TBLUE", 0x800000FF},
    {"YELLOW", 0xFFFFFF00},
    {"TYELLOW", 0x80FFFF00},
    {"GREY", 0xFF808080},
    {"TGREY", 0x80808080},
}};

// Refuses a count before a loop relies on it. Dividing the bytes left, rather than multiplying the
// count, cannot overflow: with 20 bytes left and 8-byte entries the quotient is 2, so a count of 3
// throws. entrySize must not be zero.
void CheckCount(CArchive& ar, std::int32_t count, std::uint64_t entrySize) {
    if (count < 0)
        AfxThrowArchiveException(CArchiveException::badIndex);
    if (static_cast<std::uint64_t>(count) > ar.GetBytesLeft() / entrySize)
        AfxThrowArchiveException(CArchiveException::endOfFile);
}

float ReadSize(CArchive& ar) {
    float value = 0.0f;
    ar >> value;
    // The negated comparison also refuses NaN, for which a plain "greater than" test would be
    // false. Small and negative sizes pass here and are raised to the minimum by SetSize.
    if (!(std::fabs(value) <= kLargestSize))
        AfxThrowArchiveException(CArchiveException::badSchema);
    return value;
}

}  // namespace

// The base is given kId in either case; m_typeId alone remembers the old id, and LoadBinData reads
// it to choose the stored layout.
CInstMultiLineEdit::CInstMultiLineEdit(short id, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(kId, synth, parent, x, y), m_typeId(id == kOldId ? kOldId : kId), m_editEditor(this), m_drawEditor(this) {
    SetSize(m_width + 4.0f, m_height + 2.0f);
}

CInstMultiLineEdit::~CInstMultiLineEdit() {
    // Deleted while a redraw waits: the engine must not call back a freed box.
    CancelDeferredRedraw();
    // Both editors were given this box at construction and, being members, are destroyed only
    // after this body ends, so they are told here that their owner is going.
    m_editEditor.OwnerGone();
    m_drawEditor.OwnerGone();
}

// ---------------------------------------------------------------------------
// Text in.

void CInstMultiLineEdit::SetText(const CString& text, uint32_t id) {
    // While the edit editor exists, incoming text is dropped, not kept for later. Equal text stops
    // here too, so sending the same string again causes neither a trigger nor a redraw.
    if (m_editEditor.IsCreated() || text == m_state.text)
        return;
    m_state.text = text;
    // Flags and scroll position refer to lines of the old text and mean nothing for the new one.
    m_state.lineFlags.clear();
    m_state.topLine = 0;
    // Draw does the loading, so several changes between two paints cost a single load.
    m_reloadDrawState = true;
    MarkArraysDirty();
    // Sent after the state and the dirty flags are up to date, so that a receiver reading back
    // during the call gets the new text.
    if (!m_outputs.empty())
        m_outputs[0]->SendTrigger(id);
    RequestRedraw();
}

// Draws at once or registers for one timer callback, depending on g_deferRedraw. If another module
// is being viewed nothing happens, and the reload flag set by SetText makes the new text appear
// when the box is next drawn.
void CInstMultiLineEdit::RequestRedraw() {
    CSynth* engine = GetSynth();
    if (engine == nullptr || engine->m_viewedModule != m_parent)
        return;
    if (g_deferRedraw.load() == 0) {
        engine->RedrawSchematic(this, false, nullptr, false, false);
        return;
    }
    // One registration serves all changes made before the callback runs, since the drawing uses
    // the state as it is by then.
    if (m_redrawPending || engine->GetServices() == nullptr)
        return;
    m_redrawPending = true;
    // Kept so that a cancel goes to the engine that took the registration, whatever GetSynth()
    // returns by then.
    m_redrawEngine = engine;
    engine->GetServices()->AddTimerCallback(this);
}

void CInstMultiLineEdit::CancelDeferredRedraw() {
    if (!m_redrawPending)
        return;
    m_redrawPending = false;
    if (m_redrawEngine != nullptr && m_redrawEngine->GetServices() != nullptr)
        m_redrawEngine->GetServices()->RemoveTimerCallback(this);
    m_redrawEngine = nullptr;
}

uint8_t CInstMultiLineEdit::OnTimerCallback() {
    CSynth* engine = GetSynth();
    // Tested again because the viewed module may have changed since the redraw was requested.
    if (engine != nullptr && engine->m_viewedModule == m_parent)
        engine->RedrawSchematic(this, false, nullptr, false, false);
    // From here the registration counts as over: the next change registers afresh, and a later
    // cancel does nothing.
    m_redrawPending = false;
    m_redrawEngine = nullptr;
    return 1;
}

// A box deleted mid-edit: its editor closes and records nothing.
void CInstMultiLineEdit::OnUnplug() {
    CancelDeferredRedraw();
    m_editEditor.CloseQuietly();
    CInst::OnUnplug();
}

// Whichever pin was triggered, the text is read from the first input.
void CInstMultiLineEdit::L2R_TriggerId(uint32_t id, int) {
    if (!m_inputs.empty())
        SetText(m_inputs[0]->GetString(id), id);
}

void CInstMultiLineEdit::L2R_Midi(uint32_t, const MidiMessage& message, int) {
    if (const std::optional<CString> text = MidiMessageToText(message))
        SetText(*text, NewTriggerId());
}

bool CInstMultiLineEdit::QueueMidiAsEvent(const MidiMessage&, int, int) {
    return true;
}

// Each array getter clears only its own flag, so a change of text has to raise all three.
void CInstMultiLineEdit::MarkArraysDirty() {
    m_floatArrayDirty = true;
    m_intArrayDirty = true;
    m_stringArrayDirty = true;
}

// ---------------------------------------------------------------------------
// Conversions.

CString CInstMultiLineEdit::R2L_GetString(uint32_t, int) {
    return m_state.text;
}

// Case does not matter, but the whole text must match: "yes" is true, while "1", "YES!" and the
// empty text are false.
bool CInstMultiLineEdit::BooleanOfText(const CString& text) {
    CString upper = text;
    upper.MakeUpper();
    return upper == "TRUE" || upper == "YES" || upper == "T" || upper == "Y" || upper == "ON";
}

// Takes a name or four numbers in brackets, alpha first. Each number moves the earlier ones up by
// 8 bits, so "(255:0:128:64)" gives 0xFF008040. Clamping to 0..255 keeps a number from spilling
// into its neighbour. An unknown name or a wrong number of parts gives opaque white.
ARGB CInstMultiLineEdit::ColourOfText(const CString& text) {
    CString upper = text;
    upper.MakeUpper();
    std::string_view view = upper.View();
    if (view.empty() || view.front() != '(') {
        for (const NamedColour& named : kNamedColours)
            if (view == named.name)
                return named.colour;
        return kOpaqueWhite;
    }
    view.remove_prefix(1);
    // A missing closing bracket is accepted, and so are several.
    while (!view.empty() && view.back() == ')')
        view.remove_suffix(1);
    std::vector<CString> parts;
    SplitString(CString(view), parts, ":", false, false);
    if (parts.size() != 4)
        return kOpaqueWhite;
    ARGB colour = 0;
    for (const CString& part : parts)
        colour = colour << 8 | static_cast<ARGB>(std::clamp(CrtAtol(part.GetString()), 0, 255));
    return colour;
}

bool CInstMultiLineEdit::R2L_GetBoolean(uint32_t, int) {
    return BooleanOfText(m_state.text);
}

// The result lives in a member that the next call overwrites, so callers must neither free it nor
// rely on it for long.
RectF* CInstMultiLineEdit::R2L_GetArea(uint32_t, int) {
    m_area = ParseAreaText(m_state.text);
    return &m_area;
}

// R2L_GetPen writes to m_colour as well, so a pen request can change the value behind a pointer
// returned here.
ARGB* CInstMultiLineEdit::R2L_GetColor(uint32_t, int, int) {
    m_colour = ColourOfText(m_state.text);
    return &m_colour;
}

std::vector<CString> CInstMultiLineEdit::ListParts() const {
    std::vector<CString> parts;
    SplitString(m_state.text, parts, ",", true, true);
    return parts;
}

// Reads "colour,width,dash", where missing later parts keep their defaults: "RED,0.5" at zoom 10
// gives a solid red pen of width 5. Colours use colons inside their brackets, so splitting at
// commas leaves them whole.
Pen* CInstMultiLineEdit::R2L_GetPen(uint32_t, double zoom, int) {
    const auto scale = static_cast<float>(zoom);
    float width = 0.2f * scale;
    DashStyle dash = DashStyleSolid;
    const std::vector<CString> parts = ListParts();
    if (!parts.empty())
        m_colour = ColourOfText(parts[0]);
    if (parts.size() > 1)
        width = static_cast<float>(CrtAtof(parts[1].GetString())) * scale;
    if (parts.size() > 2)
        dash = DashStyleFromText(parts[2]);
    // Frees the previous pen, so a pointer from an earlier call is no longer valid.
    m_pen.reset();
    m_pen = std::make_unique<Pen>(m_colour, width, UnitWorld);
    m_pen->SetDashStyle(dash);
    return m_pen.get();
}

Font* CInstMultiLineEdit::R2L_GetFont(uint32_t, double zoom, int) {
    // A family alone is not enough: one part keeps every default.
    const bool named = ListParts().size() >= 2;
    m_font.reset();
    m_font = ParseFontText(named ? m_state.text : CString(), static_cast<float>(zoom));
    return m_font.get();
}

StringFormat* CInstMultiLineEdit::R2L_GetStringFormat(uint32_t, int) {
    m_stringFormat.reset();
    m_stringFormat = ParseStringFormatText(m_state.text);
    return m_stringFormat.get();
}

// Parses on the first request after a change of text; later requests return the same vector, so
// anything one reader writes into it is seen by the next.
std::vector<float>* CInstMultiLineEdit::R2L_GetFloatArray(uint32_t, int) {
    if (m_floatArrayDirty) {
        m_floatArray = ParseFloatArrayText(m_state.text);
        m_floatArrayDirty = false;
    }
    return m_floatArray.get();
}

std::vector<int32_t>* CInstMultiLineEdit::R2L_GetIntArray(uint32_t, int) {
    if (m_intArrayDirty) {
        m_intArray = ParseIntArrayText(m_state.text);
        m_intArrayDirty = false;
    }
    return m_intArray.get();
}

std::vector<CString>* CInstMultiLineEdit::R2L_GetStringArray(uint32_t, int) {
    if (m_stringArrayDirty) {
        m_stringArray = ParseStringArrayText(m_state.text);
        m_stringArrayDirty = false;
    }
    return m_stringArray.get();
}

// ---------------------------------------------------------------------------
// Symbol.

void CInstMultiLineEdit::Draw(Graphics& graphics, float x, float y, float zoom) {
    // The negated test catches NaN along with zero and negative zoom.
    if (!(zoom > 0.0f) || !std::isfinite(zoom))
        return;
    if (m_reloadDrawState) {
        m_reloadDrawState = false;
        m_drawEditor.LoadState(m_state);
    }
    if (SymbolShadowSwitch.load(std::memory_order_relaxed)) {
        // The body's rectangle moved 0.4 units right and down; painted first, it stays visible
        // only along those two edges.
        const RectF shadow{(x + 0.4f) * zoom, y * zoom, (m_width + 2.0f) * zoom, (m_height + 0.8f) * zoom};
        graphics.FillRectangle(SolidBrush(kShadowColour), shadow);
        DrawPins(graphics, x, y, zoom, true);
    }
    const RectF body{x * zoom, (y - 0.4f) * zoom, (m_width + 2.0f) * zoom, (m_height + 0.8f) * zoom};
    graphics.FillRectangle(SolidBrush(kBodyColour), body);
    DrawPins(graphics, x, y, zoom, false);
    const RectF textArea{(x + 1.0f) * zoom, y * zoom, m_width * zoom, m_height * zoom};
    graphics.FillRectangle(SolidBrush(kTextAreaColour), textArea);
    m_drawEditor.DrawToGraphics(graphics, DevicePixelsOfArea(graphics, textArea), zoom);
    if (GetSynth() != nullptr)
        DrawEditorScrollMarks(graphics, textArea, zoom, m_drawEditor.CanScrollDown(), m_drawEditor.GetTopLine() > 0);
    DrawLabelBox(graphics, GetLabel(), PointF{x, y - 1.5f}, m_width + 4.0f, zoom);
}

// Reaches one unit past the body at the left and right and one past the text area above and below,
// which takes in the shadow as well.
RectF CInstMultiLineEdit::GetBoundsRect(float zoom) {
    return ScaleRect(RectF{static_cast<float>(m_x) - 1.0f, static_cast<float>(m_y) - 1.0f, m_width + 4.0f,
                           m_height + 2.0f},
                     zoom, true);
}

// Takes the outer size and stores that of the text area, 4 less in width and 2 less in height: 24
// by 12 becomes 20 by 10 unless a minimum is larger. Callers holding m_width and m_height must add
// the margins back.
void CInstMultiLineEdit::SetSize(float width, float height) {
    // NaN falls to the minimum; the largest sizes keep pin positions in range.
    m_width = width - 4.0f >= kMinWidth ? std::min(width - 4.0f, kLargestSize) : kMinWidth;
    m_height = height - 2.0f >= kMinHeight ? std::min(height - 2.0f, kLargestSize) : kMinHeight;
    // The body's right edge rounded down to a whole unit: a width of 20.7 puts the outputs at
    // column 22.
    const auto column = static_cast<short>(static_cast<int>(m_width) + 2);
    for (int i = 0; i < GetOutputCount(); ++i) {
        m_outputs[i]->SetIndex(i);
        m_outputs[i]->m_x = column;
    }
}

GuiItem* CInstMultiLineEdit::GetGuiItemAt(const PointF& point) {
    // The point is relative to the box. The text area starts one unit in, as Draw paints it, and
    // its right and lower edges no longer belong to it.
    if (point.X < 1.0f || point.X >= m_width + 1.0f || point.Y < 0.0f || point.Y >= m_height)
        return nullptr;
    // The editor hands the item back unread: the text area is the one item.
    m_guiItem = 1;
    return reinterpret_cast<GuiItem*>(&m_guiItem);
}

void CInstMultiLineEdit::OnGuiMouse(GuiMouseEvent* event) {
    if (event != nullptr && event->kind == GuiMouseEvent::kLeftDown)
        OpenEditor(PointF{event->x, event->y});
}

void CInstMultiLineEdit::OpenEditor(const PointF& point) {
    m_editEditor.OpenOver(*this, m_width, m_height, m_state, point, false);
}

// ---------------------------------------------------------------------------
// Editor callbacks and state.

float CInstMultiLineEdit::GetFontHeight() {
    // Two grid units at the parent's zoom, so 16 at zoom 8; without a parent the zoom counts as 1.
    return 2.0f * (m_parent != nullptr ? m_parent->m_zoom : 1.0f);
}

// Stores each edit directly, because SetText turns text away while the editor exists. The drawing
// editor is not touched until OnEditEnded.
void CInstMultiLineEdit::OnTextChanged() {
    m_editEditor.SaveState(m_state);
    MarkArraysDirty();
    if (GetSynth() != nullptr && !m_outputs.empty())
        m_outputs[0]->SendTrigger(NewTriggerId());
}

void CInstMultiLineEdit::OnEditEnded(CMultiLineStateData& startState, CMultiLineStateData& presentState) {
    m_drawEditor.LoadState(presentState);
    // Hidden now but destroyed last, because SendCodeChange is still given the window's handle.
    m_editEditor.Window().Show(false);
    if (CSynth* engine = GetSynth())
        CSchematicWnd::SendCodeChange(engine->m_schematicWindow, m_editEditor.Handle(), this, true, startState,
                                      presentState);
    m_editEditor.DestroyView();
}

CStateData* CInstMultiLineEdit::GetData() {
    // The box keeps no pointer to this copy, so freeing it falls to the caller.
    return new CMultiLineStateData(m_state);
}

void CInstMultiLineEdit::SetData(CStateData* state) {
    // The cast gives null both for a null state and for one of another type, and either leaves the
    // box as it is.
    const auto* text = dynamic_cast<CMultiLineStateData*>(state);
    if (text == nullptr)
        return;
    m_state.CopyFrom(*text);
    m_editEditor.LoadState(m_state);
    m_drawEditor.LoadState(m_state);
    MarkArraysDirty();
    // Unlike SetText, this triggers even when the text is the same as before.
    if (!m_outputs.empty())
        m_outputs[0]->SendTrigger(NewTriggerId());
}

// Width, height, text; then the line flags as pairs (line, flags). Stored
// between versions 144 and 152 they were one value per line from line 0.
void CInstMultiLineEdit::LoadBinData(CArchive& ar, short version) {
    // Everything is read into locals first, so an exception on a short or refused archive leaves
    // the present text, flags and size untouched.
    CMultiLineStateData loaded;
    float width = m_width;
    float height = m_height;
    // The old type stored nothing but its text, so the box keeps its present size.
    if (m_typeId == kOldId) {
        ar >> loaded.text;
    } else {
        width = ReadSize(ar);
        height = ReadSize(ar);
        ar >> loaded.text;
        if (version >= kLineFlagArrayVersion) {
            std::int32_t count = 0;
            ar >> count;
            const bool pairs = version >= kLineFlagPairsVersion;
            CheckCount(ar, count, pairs ? 2 * sizeof(std::int32_t) : sizeof(std::int32_t));
            for (std::int32_t i = 0; i < count; ++i) {
                std::int32_t line = i;
                std::int32_t flags = 0;
                if (pairs)
                    ar >> line;
                ar >> flags;
                if (pairs || flags != 0)
                    loaded.lineFlags[line] = flags;
            }
        }
    }
    m_state = std::move(loaded);
    SetSize(width + 4.0f, height + 2.0f);
    MarkArraysDirty();
    m_drawEditor.LoadState(m_state);
}

void CInstMultiLineEdit::SaveBinData(CArchive& ar) {
    ar << m_width << m_height << m_state.text;
    CSynth* engine = GetSynth();
    // Formats before 144 end after the text. Without an engine there is no version to ask for, and
    // the flags are written.
    if (engine != nullptr && engine->m_formatVersion < kLineFlagArrayVersion)
        return;
    // The count has to come first, because LoadBinData checks it against the bytes left before
    // reading any entry.
    ar << static_cast<std::int32_t>(m_state.lineFlags.size());
    for (const auto& [line, flags] : m_state.lineFlags)
        ar << line << flags;
}

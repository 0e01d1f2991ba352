// The Ruby component between front panels and its script: view traffic
// relayed through its View inputs, the script's view and mouse methods, and
// Area and array pulls from its output snapshots.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/Preferences.h"
#include "catalogue/ConnectorTypes.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/GuiMouseEvent.h"
#include "platform/crt/Format.h"
#include "platform/crt/Parse.h"
#include "ruby/InstRubyEdit.h"
#include "ruby/InstRubyEditGui.h"
#include "ruby/RubyHost.h"
#include "ruby/RubyWorkItems.h"

namespace {

// Position carries meaning here: QueryDefinedViewMethods gives entry i the value 1 << i, so
// isInMousePoint is 1, mouseCursor 2 and viewSize, at index 19, 524288. The bit constants handed
// to CallViewMethod have to follow the same order. Inserting or moving a name shifts the bits of
// those after it and makes the wrong methods look defined.
constexpr const char* kViewMethodNames[] = {
    "isInMousePoint",
    "mouseCursor",
    "mouseTooltip",
    "mouseLDown",
    "mouseLUp",
    "mouseLUpCaptured",
    "mouseMove",
    "mouseMoveCaptured",
    "mouseRDown",
    "mouseRUp",
    "mouseLDouble",
    "mouseRDouble",
    "mouseWheel",
    "mouseWheelCaptured",
    "mouseDragOver",
    "mouseDragLeave",
    "mouseDrop",
    "mouseEnter",
    "mouseLeave",
    "viewSize",
};

// Names must be in lower case, because RubyCursorId lowers the script's text before comparing.
// Several names may share one id, as hidden, none and null do.
struct CursorName {
    const char* name;
    int id;
};
constexpr CursorName kCursorNames[] = {
    {"ibeam", 1},
    {"pointer", 2},
    {"handpointer", 3},
    {"move", 4},
    {"pointeradd", 5},
    {"pointerdel", 6},
    {"smallpointer", 7},
    {"resizeew", 8},
    {"resizens", 9},
    {"handopen", 10},
    {"handclosed", 11},
    {"crosshair", 12},
    {"deny", 13},
    {"hidden", 14},
    {"none", 14},
    {"null", 14},
};

// A method's answer counts as yes when it is true or the Integer 1.
bool IsYes(const RubyValueRecord& answer) {
    return (answer.type == ConnectorType::Boolean && answer.payload.b) ||
           (answer.type == ConnectorType::Int && answer.payload.i == 1);
}

// Copies one Ruby element into an engine value, so that later readers need no Ruby call. False,
// nil and types not tested here, such as symbols or nested arrays, all end as a default
// ScriptValue and cannot be told apart afterwards.
ScriptValue ElementOf(RubyValue element) {
    if (element == kRubyTrue) {
        return ScriptValue::FromBool(true);
    }
    if (RubyIsFloat(element)) {
        return ScriptValue::FromFloat(Ruby().rb_num2dbl(element));
    }
    if (RubyIsInteger(element)) {
        return ScriptValue::FromInteger(RubyToInt(element));
    }
    if (RubyIsString(element)) {
        return ScriptValue::FromText(RubyToText(element));
    }
    return ScriptValue();
}

}  // namespace

// Copies a Ruby array into an immutable engine-side array of the kind the R2L_Get... pulls read.
// It calls into Ruby throughout, so it must run where Ruby calls are allowed. A null result means
// there is no array to give, which differs from an empty one.
std::shared_ptr<const ScriptValue::Array> SnapshotArrayElements(RubyValue value, int pinType) {
    if (pinType != ConnectorType::Area && pinType != ConnectorType::FloatArray &&
        pinType != ConnectorType::IntArray && pinType != ConnectorType::StringArray) {
        return nullptr;
    }
    if (value == kRubyNil || !RubyIsArray(value)) {
        // Nil yields null, which the pulls pass on as nullptr. Any other value that is not an
        // array, such as 5, yields an empty array, which they turn into an empty list or an area
        // of four zeros.
        return value == kRubyNil ? nullptr : std::make_shared<const ScriptValue::Array>();
    }
    // The size comes from a Ruby method call, so the answer is checked before use: anything but a
    // Fixnum counts as 0.
    const RubyValue size = Ruby().rb_funcallv(value, Ruby().rb_intern("size"), 0, nullptr);
    long count = RubyIsFixnum(size) ? static_cast<long>(RubyFixnumValue(size)) : 0;
    if (pinType == ConnectorType::Area) {
        // An area has four numbers, so an array of six is cut to its first four. A shorter one
        // keeps its length, and R2L_GetArea fills the rest with zeros.
        count = std::min(count, 4L);
    }
    auto elements = std::make_shared<ScriptValue::Array>();
    // A negative count would become a huge size_t, hence the floor of 0. The loop below then
    // copies nothing.
    elements->reserve(static_cast<size_t>(std::max(count, 0L)));
    for (long i = 0; i < count; ++i) {
        elements->push_back(ElementOf(Ruby().rb_ary_entry(value, i)));
    }
    return elements;
}

// Asks the script object which view methods it has with a single evaluation, instead of one call
// per name. Inside instance_eval, respond_to? addresses the script object, and each hit adds its
// own bit. A script with just mouseLDown (index 3) and viewSize (index 19) gives 8 + 524288 =
// 524296.
uint32_t QueryDefinedViewMethods() {
    std::string names;
    for (const char* name : kViewMethodNames) {
        names += std::string(":") + name + ",";
    }
    RubyValue answer = kRubyNil;
    const std::string text = "$intern_this.instance_eval do \n [" + names +
                             "].each_with_index.sum { |n, i| respond_to?(n) ? 1 << i : 0 } \n end";
    // A failed evaluation reads as no methods defined. The Ruby error is cleared so that it does
    // not stay pending for whatever Ruby code runs next.
    if (!RubyEvalCode(text, &answer) || !RubyIsFixnum(answer)) {
        Ruby().rb_set_errinfo(kRubyNil);
        return 0;
    }
    // The mask has room for 32 names; a longer table would lose the upper bits in this cast.
    return static_cast<uint32_t>(RubyFixnumValue(answer));
}

// Integers pass through without a range check, while text is looked up regardless of case, so
// "HandPointer" gives 3. Unknown names and other types give 0.
int RubyCursorId(const RubyValueRecord& answer) {
    if (answer.type == ConnectorType::Int) {
        return answer.payload.i;
    }
    if (answer.type != ConnectorType::String) {
        return 0;
    }
    std::string text(answer.text.GetString(), static_cast<size_t>(answer.text.GetLength()));
    for (char& c : text) {
        // The detour through unsigned char is required: tolower is undefined for negative values,
        // which bytes above 127 have where char is signed.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const CursorName& row : kCursorNames) {
        if (text == row.name) {
            return row.id;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Area and array pulls.

bool CInstRubyEdit::OutputIs(int output, int type) const {
    // The range test has to come first, as it guards the index into m_outputs. The pulls also rely
    // on it before they use the pin in HolderFor, where a negative number would become an enormous
    // size.
    return output >= 0 && output < const_cast<CInstRubyEdit*>(this)->GetOutputCount() &&
           m_outputs[static_cast<size_t>(output)]->GetType() == type;
}

// The caller must hold m_arrayHolderMutex and pass an output number that is not negative. The list
// grows on demand, and the slot comes back empty, ready for one result.
CInstRubyEdit::ArrayHolder& CInstRubyEdit::HolderFor(int output) {
    if (m_arrayHolders.size() <= static_cast<size_t>(output)) {
        m_arrayHolders.resize(static_cast<size_t>(output) + 1);
    }
    // A new request frees what this thread's last one handed out; another
    // thread may still be reading its own.
    ArrayHolder& holder = m_arrayHolders[static_cast<size_t>(output)].ForThisThread();
    holder = ArrayHolder();
    return holder;
}

// The returned rectangle belongs to this thread's holder and lasts until the same thread pulls the
// same output again. Missing or non-numeric elements stay 0, so [10, 20.5] gives X 10, Y 20.5 and
// no width or height.
Gdiplus::RectF* CInstRubyEdit::R2L_GetArea(uint32_t, int pin) {
    if (!OutputIs(pin, ConnectorType::Area)) {
        return nullptr;
    }
    const RubyOutputSnapshot snapshot = GetOutputSnapshot(pin);
    if (snapshot.elements == nullptr) {
        return nullptr;
    }
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (size_t i = 0; i < 4 && i < snapshot.elements->size(); ++i) {
        const ScriptValue& element = (*snapshot.elements)[i];
        if (element.Is(ScriptValue::Kind::Float)) {
            values[i] = static_cast<float>(element.AsFloat());
        } else if (element.Is(ScriptValue::Kind::Integer)) {
            values[i] = static_cast<float>(element.AsInteger());
        }
    }
    // The lock is taken only after the conversion is done, so other threads wait just for the
    // holder to be found and filled.
    std::lock_guard lock(m_arrayHolderMutex);
    ArrayHolder& holder = HolderFor(pin);
    holder.area = Gdiplus::RectF{values[0], values[1], values[2], values[3]};
    return &holder.area;
}

// Produces exactly one float per element, so indexes match the script's array: ["2.5", true, nil,
// 3] becomes 2.5, 1, 0, 3. The vector stays owned by the holder, under the same lifetime as in
// R2L_GetArea.
std::vector<float>* CInstRubyEdit::R2L_GetFloatArray(uint32_t, int pin) {
    if (!OutputIs(pin, ConnectorType::FloatArray)) {
        return nullptr;
    }
    const RubyOutputSnapshot snapshot = GetOutputSnapshot(pin);
    if (snapshot.elements == nullptr) {
        return nullptr;
    }
    std::vector<float> values;
    values.reserve(snapshot.elements->size());
    for (const ScriptValue& element : *snapshot.elements) {
        switch (element.GetKind()) {
            case ScriptValue::Kind::Float:
                values.push_back(static_cast<float>(element.AsFloat()));
                break;
            case ScriptValue::Kind::Integer:
                values.push_back(static_cast<float>(element.AsInteger()));
                break;
            case ScriptValue::Kind::Text:
                values.push_back(static_cast<float>(CrtAtof(element.AsText().GetString())));
                break;
            case ScriptValue::Kind::True:
                values.push_back(1.0f);
                break;
            default:
                values.push_back(0.0f);
                break;
        }
    }
    std::lock_guard lock(m_arrayHolderMutex);
    ArrayHolder& holder = HolderFor(pin);
    holder.floats = std::move(values);
    return &holder.floats;
}

// Follows the pattern of R2L_GetFloatArray, with one integer per element and 0 for whatever has no
// number.
std::vector<int32_t>* CInstRubyEdit::R2L_GetIntArray(uint32_t, int pin) {
    if (!OutputIs(pin, ConnectorType::IntArray)) {
        return nullptr;
    }
    const RubyOutputSnapshot snapshot = GetOutputSnapshot(pin);
    if (snapshot.elements == nullptr) {
        return nullptr;
    }
    std::vector<int32_t> values;
    values.reserve(snapshot.elements->size());
    for (const ScriptValue& element : *snapshot.elements) {
        switch (element.GetKind()) {
            case ScriptValue::Kind::Float: {
                const double value = element.AsFloat();
                // Converting NaN or an out-of-range double to int32_t is undefined, so non-finite
                // values become 0 and the rest are truncated and clamped first. For example, -2.7
                // gives -2 and 1e12 gives 2147483647.
                values.push_back(std::isfinite(value) ? static_cast<int32_t>(std::clamp(
                                                            std::trunc(value), double{INT32_MIN}, double{INT32_MAX}))
                                                      : 0);
                break;
            }
            case ScriptValue::Kind::Integer:
                values.push_back(static_cast<int32_t>(element.AsInteger()));
                break;
            case ScriptValue::Kind::Text:
                values.push_back(CrtAtol(element.AsText().GetString()));
                break;
            case ScriptValue::Kind::True:
                values.push_back(1);
                break;
            default:
                values.push_back(0);
                break;
        }
    }
    std::lock_guard lock(m_arrayHolderMutex);
    ArrayHolder& holder = HolderFor(pin);
    holder.ints = std::move(values);
    return &holder.ints;
}

std::vector<CString>* CInstRubyEdit::R2L_GetStringArray(uint32_t, int pin) {
    if (!OutputIs(pin, ConnectorType::StringArray)) {
        return nullptr;
    }
    const RubyOutputSnapshot snapshot = GetOutputSnapshot(pin);
    if (snapshot.elements == nullptr) {
        return nullptr;
    }
    // Read once before the loop, so that all elements of one result use the same format.
    const bool exact = GetPreferences().m_displayExactFloats;
    std::vector<CString> values;
    values.reserve(snapshot.elements->size());
    for (const ScriptValue& element : *snapshot.elements) {
        switch (element.GetKind()) {
            case ScriptValue::Kind::Float: {
                // Narrowing to float first makes the text show the precision a float pin would
                // carry. 1.23456789 prints as 1.2345679 with the exact setting and as 1.23457
                // without it.
                const double value = static_cast<float>(element.AsFloat());
                values.push_back(CString(CrtFormat(exact ? "%.8g" : "%g", value)));
                break;
            }
            case ScriptValue::Kind::Integer:
                values.push_back(CString(CrtFormat("%d", static_cast<int32_t>(element.AsInteger()))));
                break;
            case ScriptValue::Kind::Text:
                values.push_back(element.AsText());
                break;
            case ScriptValue::Kind::True:
                values.push_back(CString("True"));
                break;
            // False lands here too, since ElementOf does not keep it apart from nil; it therefore
            // shows as empty text, not as "False".
            default:
                values.push_back(CString());
                break;
        }
    }
    std::lock_guard lock(m_arrayHolderMutex);
    ArrayHolder& holder = HolderFor(pin);
    holder.strings = std::move(values);
    return &holder.strings;
}

// ---------------------------------------------------------------------------
// View relays.

void CInstRubyEdit::R2L_CaptureMouse(uint32_t id, CLink*, int) {
    // Requests travelling from right to left go to every View input, whichever output they came in
    // on; the pin number is ignored.
    for (auto& input : m_inputs) {
        if (input->GetType() == ConnectorType::View) {
            input->R2L_CaptureMouse(id);
        }
    }
}

void CInstRubyEdit::R2L_ReleaseMouse(uint32_t id, int) {
    for (auto& input : m_inputs) {
        if (input->GetType() == ConnectorType::View) {
            input->R2L_ReleaseMouse(id);
        }
    }
}

void CInstRubyEdit::R2L_Redraw(uint32_t id, int) {
    for (auto& input : m_inputs) {
        if (input->GetType() == ConnectorType::View) {
            input->R2L_Redraw(id);
        }
    }
}

void CInstRubyEdit::R2L_RedrawArea(uint32_t id, const Gdiplus::RectF& area, int) {
    for (auto& input : m_inputs) {
        if (input->GetType() == ConnectorType::View) {
            // The area is passed on without any offset, so views on the output side share the
            // coordinates of the View inputs.
            input->R2L_RedrawArea(id, area);
        }
    }
}

Gdiplus::RectF* CInstRubyEdit::R2L_GetViewArea(uint32_t id, int) {
    // A query can return just one answer, so the first View input decides, even if its answer is
    // null; later ones are not asked. R2L_GetViewTarget and R2L_GetWndArea choose in the same way.
    for (auto& input : m_inputs) {
        if (input->GetType() == ConnectorType::View) {
            return input->R2L_GetViewArea(id);
        }
    }
    return nullptr;
}

CInstModuleGui* CInstRubyEdit::R2L_GetViewTarget(uint32_t id, int) {
    for (auto& input : m_inputs) {
        if (input->GetType() == ConnectorType::View) {
            return input->R2L_GetViewTarget(id);
        }
    }
    return nullptr;
}

CSchematicControlArea* CInstRubyEdit::R2L_GetWndArea(uint32_t id, const Gdiplus::RectF* area, float zoom, int) {
    for (auto& input : m_inputs) {
        if (input->GetType() == ConnectorType::View) {
            return input->R2L_GetWndArea(id, area, zoom);
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// View and mouse events.

bool CInstRubyEdit::CallViewMethod(uint32_t bit, const char* name, std::vector<RubyValueRecord> arguments,
                                   RubyValueRecord* result) {
    // A method the script does not define would not be called anyway: no post.
    if ((m_viewMethods & bit) == 0 || m_halted || m_disposed) {
        // The result record is left untouched here, so callers may read it only after a true
        // return. A mask of 0 stops all view calls.
        return false;
    }
    return CallMethod(name, std::move(arguments), result);
}

// Builds the pin reference that view methods receive as their first argument. A pin outside the
// inputs keeps its number but gets an empty name, which avoids indexing past m_inputs.
static RubyValueRecord PinRecord(CInstRubyEdit& component, int pin) {
    const CString name =
        pin >= 0 && pin < component.GetInputCount() ? component.m_inputs[static_cast<size_t>(pin)]->m_name : CString();
    return RubyValueRecord::PinReference(pin, name);
}

// The script hears of the new size before the views on the output side do. Without a known area
// viewSize is skipped, yet the outputs are still notified.
void CInstRubyEdit::L2R_ViewAreaChanged(uint32_t id, int pin) {
    if (pin >= 0 && pin < GetInputCount()) {
        RememberViewArea(pin);
        if (const std::optional<Gdiplus::RectF> area = GetViewAreaOf(pin)) {
            CallViewMethod(kViewSize, "viewSize",
                           {PinRecord(*this, pin), RubyValueRecord::Float(area->X), RubyValueRecord::Float(area->Y),
                            RubyValueRecord::Float(area->Width), RubyValueRecord::Float(area->Height)});
        }
    }
    for (auto& output : m_outputs) {
        if (output->GetType() == ConnectorType::View) {
            output->L2R_ViewAreaChanged(id);
        }
    }
}

// The point is measured from the view's own corner, so the area's X and Y play no part. The far
// edges are excluded: a view 100 wide accepts 99.9 but not 100. A bad pin or an unknown area
// counts as outside.
bool CInstRubyEdit::IsInsideView(int pin, const Gdiplus::PointF& point) {
    if (pin < 0 || pin >= GetInputCount()) {
        return false;
    }
    RememberViewArea(pin);
    const std::optional<Gdiplus::RectF> area = GetViewAreaOf(pin);
    return area && point.X >= 0.0f && point.X < area->Width && point.Y >= 0.0f && point.Y < area->Height;
}

MousePositionInfo* CInstRubyEdit::L2R_GetMousePositionInfo(uint32_t id, const Gdiplus::PointF& point, int pin) {
    // Views on the outputs are asked from last to first, and the first one to answer wins; the
    // script's own hit test runs only if none does.
    for (auto output = m_outputs.rbegin(); output != m_outputs.rend(); ++output) {
        if ((*output)->GetType() != ConnectorType::View) {
            continue;
        }
        if (MousePositionInfo* answer = (*output)->L2R_GetMousePositionInfo(id, point)) {
            return answer;
        }
    }
    const std::vector<RubyValueRecord> arguments{PinRecord(*this, pin), RubyValueRecord::Float(point.X),
                                                 RubyValueRecord::Float(point.Y)};
    RubyValueRecord inside;
    if (!CallViewMethod(kIsInMousePoint, "isInMousePoint", arguments, &inside)) {
        return nullptr;
    }
    // This test is looser than IsYes: any integer except 0 is a hit, so 2 counts here but would
    // not mark an event as handled.
    const bool yes = (inside.type == ConnectorType::Boolean && inside.payload.b) ||
                     (inside.type == ConnectorType::Int && inside.payload.i != 0);
    if (!yes) {
        return nullptr;
    }
    // m_mouseInfo is one shared member, reused for each answer, so the pointer returned below
    // shows new contents after the next hit. Cursor and tooltip are reset each time; otherwise a
    // script that stops answering would keep showing the old ones.
    m_mouseInfo.m_owner = this;
    m_mouseInfo.m_cursor = 0;
    RubyValueRecord cursor;
    if (CallViewMethod(kMouseCursor, "mouseCursor", arguments, &cursor)) {
        m_mouseInfo.m_cursor = RubyCursorId(cursor);
    }
    RubyValueRecord tooltip;
    m_mouseInfo.m_toolTip = CString();
    if (CallViewMethod(kMouseTooltip, "mouseTooltip", arguments, &tooltip) &&
        tooltip.type == ConnectorType::String) {
        m_mouseInfo.m_toolTip = tooltip.text;
    }
    return &m_mouseInfo;
}

void CInstRubyEdit::TrackMouseEnterLeave(uint32_t, const Gdiplus::PointF& point, int pin) {
    // An unknown view area leaves m_mouseInside as it was, so no enter or leave is reported on a
    // guess.
    if (pin < 0 || pin >= GetInputCount() || !GetViewAreaOf(pin)) {
        return;
    }
    const bool inside = IsInsideView(pin, point);
    // Only a change of side is reported: ten moves inside the view cause one mouseEnter, and the
    // first move outside causes one mouseLeave.
    if (inside == m_mouseInside) {
        return;
    }
    m_mouseInside = inside;
    if (inside) {
        CallViewMethod(kMouseEnter, "mouseEnter", {PinRecord(*this, pin)});
    } else {
        CallViewMethod(kMouseLeave, "mouseLeave", {PinRecord(*this, pin)});
    }
}

// Views on the outputs see the event first, and all of them get it even if one handles it. The
// script's turn comes only if it is still unhandled. File drags then take their own branch, and
// the other kinds go through kRoutes.
void CInstRubyEdit::L2R_Mouse(uint32_t id, GuiMouseEvent* event, int pin) {
    if (event == nullptr) {
        return;
    }
    for (auto& output : m_outputs) {
        if (output->GetType() == ConnectorType::View) {
            output->L2R_Mouse(id, event);
        }
    }
    if (event->handled || !m_hasScriptObject || m_halted || m_disposed) {
        return;
    }
    const Gdiplus::PointF point{event->x, event->y};
    RubyValueRecord answer;
    // The range test needs the file kinds to stay consecutive, from kFileDragOver to kFileDrop.
    if (event->kind >= GuiMouseEvent::kFileDragOver && event->kind <= GuiMouseEvent::kFileDrop) {
        const bool inside = IsInsideView(pin, point);
        RubyValueRecord files = RubyValueRecord::Value(kRubyNil);
        ScriptValue::Array list;
        for (const std::string& file : event->files) {
            list.push_back(ScriptValue::FromText(CString(file)));
        }
        // The file list travels as an engine array beside a nil Ruby value, so no Ruby array has
        // to be built at this point.
        files.engineValue = std::make_shared<const ScriptValue>(ScriptValue::FromArray(std::move(list)));
        const std::vector<RubyValueRecord> arguments{PinRecord(*this, pin), RubyValueRecord::Float(point.X),
                                                     RubyValueRecord::Float(point.Y), files};
        switch (event->kind) {
            case GuiMouseEvent::kFileDrop:
                // A drop outside the view is not offered to the script, but the drag still ends,
                // so the flag is cleared either way.
                if (inside && CallViewMethod(kMouseDrop, "mouseDrop", arguments, &answer) && IsYes(answer)) {
                    event->handled = true;
                }
                m_dragOverActive = false;
                break;
            case GuiMouseEvent::kFileDragLeave:
                // Leaving is reported without the inside test, since the pointer may already be
                // beyond the view.
                if (CallViewMethod(kMouseDragLeave, "mouseDragLeave", arguments, &answer) && IsYes(answer)) {
                    event->handled = true;
                }
                m_dragOverActive = false;
                break;
            default:
                if (inside) {
                    if (CallViewMethod(kMouseDragOver, "mouseDragOver", arguments, &answer) && IsYes(answer)) {
                        event->handled = true;
                    }
                    // The event was unhandled on arrival, so the flag records whether the script
                    // accepted this drag. Only an accepted drag gets a mouseDragLeave when it
                    // moves out of the view, and clearing the flag keeps that to a single call.
                    m_dragOverActive = event->handled;
                } else if (m_dragOverActive) {
                    CallViewMethod(kMouseDragLeave, "mouseDragLeave", arguments, &answer);
                    m_dragOverActive = false;
                }
                break;
        }
        return;
    }
    struct Route {
        uint32_t bit;
        const char* name;
        // Set for the captured kinds, which skip the hit test: during a capture the pointer may be
        // outside the view, and the script still needs the event.
        bool always;
    };
    // Indexed directly by event->kind, so the rows must keep the order of the GuiMouseEvent kinds
    // and end with kWheelCaptured.
    static constexpr Route kRoutes[] = {
        {kMouseLDown, "mouseLDown", false},
        {kMouseLUp, "mouseLUp", false},
        {kMouseLUpCaptured, "mouseLUpCaptured", true},
        {kMouseMove, "mouseMove", false},
        {kMouseMoveCaptured, "mouseMoveCaptured", true},
        {kMouseRDown, "mouseRDown", false},
        {kMouseRUp, "mouseRUp", false},
        {kMouseLDouble, "mouseLDouble", false},
        {kMouseRDouble, "mouseRDouble", false},
        {kMouseWheel, "mouseWheel", false},
        {kMouseWheelCaptured, "mouseWheelCaptured", true},
    };
    // Guards the table index below; any other kind is dropped.
    if (event->kind < 0 || event->kind > GuiMouseEvent::kWheelCaptured) {
        return;
    }
    const Route& route = kRoutes[event->kind];
    // Runs before the mask test, so that a script defining mouseEnter or mouseLeave but no
    // mouseMove still gets them.
    if (event->kind == GuiMouseEvent::kMove || event->kind == GuiMouseEvent::kMoveCaptured) {
        TrackMouseEnterLeave(id, point, pin);
    }
    // Leaving early also spares the hit test, which can itself call three script methods.
    if ((m_viewMethods & route.bit) == 0) {
        return;
    }
    // Only whether there is an answer matters here, and one from a view on the outputs counts as
    // well. The call still has its full effect, including the script's cursor and tooltip methods.
    if (!route.always && L2R_GetMousePositionInfo(id, point, pin) == nullptr) {
        return;
    }
    std::vector<RubyValueRecord> arguments{PinRecord(*this, pin), RubyValueRecord::Float(point.X),
                                           RubyValueRecord::Float(point.Y)};
    if (event->kind == GuiMouseEvent::kWheel || event->kind == GuiMouseEvent::kWheelCaptured) {
        // Wheel methods take a fourth argument, the wheel amount; the other routes pass just pin,
        // x and y.
        arguments.push_back(RubyValueRecord::Float(event->wheel));
    }
    // A failed call or any answer but yes leaves the event unhandled, so its sender can still act
    // on it.
    if (CallViewMethod(route.bit, route.name, std::move(arguments), &answer) && IsYes(answer)) {
        event->handled = true;
    }
}

void CInstRubyEdit::L2R_GetGuiItems(uint32_t id, std::vector<GuiItemRef*>& items, int) {
    // The component contributes no items of its own; each View output is handed the same list to
    // work on. L2R_GetWirelessOuts does likewise.
    for (auto& output : m_outputs) {
        if (output->GetType() == ConnectorType::View) {
            output->L2R_GetGuiItems(id, items);
        }
    }
}

void CInstRubyEdit::L2R_GetWirelessOuts(uint32_t id, std::vector<CInstWirelessOut*>& outputs, int) {
    for (auto& output : m_outputs) {
        if (output->GetType() == ConnectorType::View) {
            output->L2R_GetWirelessOuts(id, outputs);
        }
    }
}

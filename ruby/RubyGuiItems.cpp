/*
 * Carries out window, cursor and panel work when the engine's GUI queue calls Execute on an item.
 * Items that open a message box, list or edit box find their component in m_owner, while the view
 * and editor items use the target given to the base class. Except for the cursor item, each passes
 * that pointer through LiveRubyOwner first and returns quietly on null. The two view items then
 * look up the panel behind a View input, change it and ask for a redraw.
 */
#include "ruby/RubyGuiItems.h"

#include "core/ConnectorIn.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "engine/Synth.h"
#include "platform/win/CursorServices.h"
#include "ruby/InstRubyEdit.h"

namespace {

constexpr int kGuiKind = 1;
constexpr int kRefreshKind = 22;

// The panel a View input of the owner leads to; null when there is none.
CInstModuleGui* ViewTargetOf(CInst* target, int pin, uint32_t id) {
    // The cast relies on the view items' constructors, which take a CInstRubyEdit and pass it on
    // as the target.
    auto* owner = LiveRubyOwner(static_cast<CInstRubyEdit*>(target));
    // The index is checked when the item runs, not when it was recorded: with two inputs left, 0
    // and 1 pass while -1 and 2 give null.
    if (owner == nullptr || pin < 0 || pin >= owner->GetInputCount()) {
        return nullptr;
    }
    return owner->m_inputs[static_cast<size_t>(pin)]->R2L_GetViewTarget(id);
}

// The whole view is redrawn only when the panel's module lies in the module
// shown in the editor.
void RedrawViewAround(CInstModuleGui& gui) {
    CInstCustom* module = gui.GetParent();
    CSynth* engine = module != nullptr ? module->GetSynth() : nullptr;
    // The viewed module has to be the direct parent of the panel's module. A panel nested one
    // level deeper, or one whose own module is open, causes no redraw here.
    if (engine != nullptr && engine->m_viewedModule != nullptr && module->GetParent() == engine->m_viewedModule) {
        engine->AddRedrawArea(nullptr, Gdiplus::RectF{}, true);
    }
}

}  // namespace

CInstRubyEdit* LiveRubyOwner(CInstRubyEdit* owner) {
    return owner != nullptr && !owner->IsDisposed() ? owner : nullptr;
}

// The base target stays null, so the poster has to fill in m_owner; without it Execute does
// nothing.
CTimedEventMessageBox::CTimedEventMessageBox() : CTimedEventBase(nullptr, 0.0) {}
int CTimedEventMessageBox::GetKind() const { return kGuiKind; }
const char* CTimedEventMessageBox::GetName() const { return "MessageBox"; }
void CTimedEventMessageBox::Execute() {
    if (CInstRubyEdit* owner = LiveRubyOwner(m_owner)) {
        owner->ShowMessageBox(m_id, m_text, m_caption, static_cast<unsigned>(m_type), m_report);
    }
}

CTimedEventShowCursor::CTimedEventShowCursor(double time, bool show)
    : CTimedEventBase(nullptr, time), m_show(show ? 1 : 0) {}
int CTimedEventShowCursor::GetKind() const { return kGuiKind; }
const char* CTimedEventShowCursor::GetName() const { return "ShowCursor"; }
// Needs no component, so nothing is checked before the call.
void CTimedEventShowCursor::Execute() { ShowCursor(m_show != 0); }

CTimedEventCreateDropList::CTimedEventCreateDropList() : CTimedEventBase(nullptr, 0.0) {}
int CTimedEventCreateDropList::GetKind() const { return kGuiKind; }
const char* CTimedEventCreateDropList::GetName() const { return "CreateDropList"; }
void CTimedEventCreateDropList::Execute() {
    if (CInstRubyEdit* owner = LiveRubyOwner(m_owner)) {
        owner->ShowDropList(m_pin, m_id, Gdiplus::PointF{m_x, m_y}, m_items, m_checked, m_options, m_disabled);
    }
}

CTimedEventCreateEdit::CTimedEventCreateEdit() : CTimedEventBase(nullptr, 0.0) {}
CTimedEventCreateEdit::~CTimedEventCreateEdit() = default;
int CTimedEventCreateEdit::GetKind() const { return kGuiKind; }
const char* CTimedEventCreateEdit::GetName() const { return "CreateEdit"; }
void CTimedEventCreateEdit::Execute() {
    if (CInstRubyEdit* owner = LiveRubyOwner(m_owner)) {
        owner->ShowEditBox(m_pin, m_id, m_area, m_text, m_font.get(), m_textColour, m_backColour, m_multiLine,
                           m_password);
    }
    // ShowEditBox was lent a bare pointer, so it must be finished with the font when it returns.
    // The font goes even when the owner was gone.
    m_font.reset();
}

CTimedEventSetViewSize::CTimedEventSetViewSize(double time, CInstRubyEdit* owner, int viewPin, uint32_t triggerId,
                                               float width, float height)
    : CTimedEventBase(owner, time), m_viewPin(viewPin), m_triggerId(triggerId), m_width(width), m_height(height) {}
int CTimedEventSetViewSize::GetKind() const { return kGuiKind; }
const char* CTimedEventSetViewSize::GetName() const { return "SetViewSize"; }
void CTimedEventSetViewSize::Execute() {
    CInstModuleGui* gui = ViewTargetOf(m_target, m_viewPin, m_triggerId);
    if (gui == nullptr) {
        return;
    }
    // Starts from the present rectangle so that only the size changes and the panel keeps its
    // position.
    PanelRect rect = gui->GetGuiRect();
    rect.width = m_width;
    rect.height = m_height;
    gui->SetGuiRect(false, rect);
    // A panel without inputs has nothing to send the redraw through, and indexing its first input
    // would read past the end.
    if (gui->GetInputCount() > 0) {
        gui->m_inputs[0]->R2L_Redraw(m_triggerId);
    }
    RedrawViewAround(*gui);
}

CTimedEventSetShowInParent::CTimedEventSetShowInParent(double time, CInstRubyEdit* owner, int viewPin,
                                                       uint32_t triggerId, bool show)
    : CTimedEventBase(owner, time), m_viewPin(viewPin), m_triggerId(triggerId), m_show(show ? 1 : 0) {}
int CTimedEventSetShowInParent::GetKind() const { return kGuiKind; }
const char* CTimedEventSetShowInParent::GetName() const { return "SetShowInParent"; }
void CTimedEventSetShowInParent::Execute() {
    CInstModuleGui* gui = ViewTargetOf(m_target, m_viewPin, m_triggerId);
    if (gui == nullptr) {
        return;
    }
    // Only the flag changes here; the redraw after it makes the change visible in the surrounding
    // view.
    gui->m_drawFlag = m_show != 0;
    RedrawViewAround(*gui);
}

CTimedEventRefreshRubyEditor::CTimedEventRefreshRubyEditor(CInstRubyEdit* component)
    : CTimedEventBase(component, 0.0) {}
int CTimedEventRefreshRubyEditor::GetKind() const { return kRefreshKind; }
const char* CTimedEventRefreshRubyEditor::GetName() const { return "RunRuby"; }
void CTimedEventRefreshRubyEditor::Execute() {
    if (CInstRubyEdit* owner = LiveRubyOwner(static_cast<CInstRubyEdit*>(m_target))) {
        owner->RefreshEditors();
    }
}

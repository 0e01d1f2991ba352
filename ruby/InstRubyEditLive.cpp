// The Ruby component's live code editor: opened over the code area by a
// press, re-running the code on every change, one undo step when it closes.
#include <algorithm>
#include <cmath>

#include "core/InstCustom.h"
#include "editor/SchematicWnd.h"
#include "engine/Synth.h"
#include "ruby/InstRubyEdit.h"

using Gdiplus::PointF;
using Gdiplus::RectF;

namespace {

int RoundPixel(float value) {
    return std::isfinite(value) ? static_cast<int>(std::lround(std::clamp(value, -1.0e6f, 1.0e6f))) : 0;
}

}  // namespace

void CInstRubyEdit::OpenLiveEditor(const PointF& point) {
    if (m_liveEditor.IsCreated() || m_parent == nullptr || m_disposed) {
        return;
    }
    CSynth* engine = GetSynth();
    CSchematicWnd* window = engine != nullptr ? engine->m_schematicWindow : nullptr;
    if (window == nullptr || !window->Window().IsCreated()) {
        return;
    }
    const float zoom = m_parent->m_zoom;
    const RectF area = GetEditorRect();
    const int left = RoundPixel((static_cast<float>(m_x) + area.X) * zoom - m_parent->m_viewX);
    const int top = RoundPixel((static_cast<float>(m_y) + area.Y) * zoom - m_parent->m_viewY);
    const int width = RoundPixel(area.Width * zoom);
    const int height = RoundPixel(area.Height * zoom);
    if (m_panelHeight < 2.0f) {
        m_decorations = false;
    }
    CMultiLineStateData state;
    state.text = m_code;
    state.lineFlags = m_lineFlags;
    state.topLine = m_viewEditor.GetTopLine();
    m_liveEditor.LoadState(state);
    m_liveEditor.Recolour();
    const WindowBounds bounds{left + 1, top + 1, std::max(0, width - 2), std::max(0, height - 2)};
    if (!m_liveEditor.OpenWindow(bounds, window->GetWnd())) {
        m_decorations = true;
        return;
    }
    m_liveEditor.SetFocus();
    m_editorErrorFrame = !GetStatusText().IsEmpty();
    if (point.X > 0.0f && point.Y > 0.0f && m_liveEditor.IsCreated()) {
        m_liveEditor.PressAt(RoundPixel((point.X - static_cast<float>(m_x) - 1.0f) * zoom),
                             RoundPixel((point.Y - static_cast<float>(m_y)) * zoom));
    }
    RedrawSymbol();
}

void CInstRubyEdit::OnTextChanged() {
    if (!m_liveEditor.IsCreated() || m_disposed) {
        return;
    }
    CMultiLineStateData state;
    m_liveEditor.SaveState(state);
    m_code = state.text;
    m_lineFlags = state.lineFlags;
    Restart();
    m_liveEditor.Recolour();
    RefreshPanel();
}

void CInstRubyEdit::OnEditEnded(CMultiLineStateData& startState, CMultiLineStateData& presentState) {
    m_viewEditor.LoadState(presentState);
    m_viewEditorReady = false;
    m_liveEditor.Window().Show(false);
    if (CSynth* engine = GetSynth()) {
        CSchematicWnd::SendCodeChange(engine->m_schematicWindow, m_liveEditor.Handle(), this, true, startState,
                                      presentState);
    }
    m_decorations = true;
    m_editorErrorFrame = false;
    m_liveEditor.DestroyView();
    RedrawSymbol();
}

CStateData* CInstRubyEdit::GetData() {
    auto* state = new CMultiLineStateData;
    state->text = m_code;
    state->lineFlags = m_lineFlags;
    state->topLine = m_viewEditor.GetTopLine();
    return state;
}

void CInstRubyEdit::SetData(CStateData* state) {
    const auto* code = dynamic_cast<const CMultiLineStateData*>(state);
    if (code == nullptr || m_disposed) {
        return;
    }
    m_code = code->text;
    m_lineFlags = code->lineFlags;
    m_viewEditor.LoadState(*code);
    m_viewEditorReady = false;
    if (m_liveEditor.IsCreated()) {
        m_liveEditor.LoadState(*code);
    }
    Restart();
    RefreshPanel();
}

// A component deleted mid-edit: its editor closes and records nothing.
void CInstRubyEdit::OnUnplug() {
    m_liveEditor.CloseQuietly();
    m_decorations = true;
    CInst::OnUnplug();
}

// The Ruby component's live code editor: opened over the code area by a
// press, re-running the code on every change, one undo step when it closes.
#include <algorithm>
#include <cmath>

#include "core/InstCustom.h"
#include "editor/SchematicWnd.h"
#include "engine/Synth.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/win/Clock.h"
#include "platform/win/RunLoop.h"
#include "ruby/InstRubyEdit.h"

using Gdiplus::PointF;
using Gdiplus::RectF;

namespace {

// Opens a live editor window over the code area, feeds what is typed back into m_code and restarts
// the script with it. Each change passes from OnTextChanged to RunEditedCode, at once or as a task
// posted to the GUI run loop, and closing goes through OnEditEnded, which hands the start and end
// states to the schematic window. GetData and SetData carry the same code, line flags and top line
// out of and into the component. Opening and closing also start a slide of the "+" button, whose
// frames a run loop timer draws straight onto the schematic window.
int RoundPixel(float value) {
    return std::isfinite(value) ? static_cast<int>(std::lround(std::clamp(value, -1.0e6f, 1.0e6f))) : 0;
}

}  // namespace

// The point is in schematic grid units. If either coordinate is zero or less, the editor opens
// without a press being passed on, which is how OpenLiveEditorAtSnippet calls it.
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
    // Grid units become window pixels: with m_x 10, area.X 1, zoom 8 and a view offset of 20, the
    // left edge is (10 + 1) * 8 - 20 = 68.
    const int left = RoundPixel((static_cast<float>(m_x) + area.X) * zoom - m_parent->m_viewX);
    const int top = RoundPixel((static_cast<float>(m_y) + area.Y) * zoom - m_parent->m_viewY);
    const int width = RoundPixel(area.Width * zoom);
    const int height = RoundPixel(area.Height * zoom);
    // The ON/OFF tab is two units high, so over a lower panel it would reach into the code area
    // where the editor window now lies.
    if (m_panelHeight < 2.0f) {
        m_decorations = false;
    }
    CMultiLineStateData state;
    state.text = m_code;
    state.lineFlags = m_lineFlags;
    state.topLine = m_viewEditor.GetTopLine();
    m_liveEditor.LoadState(state);
    m_liveEditor.Recolour();
    // The window sits one pixel inside the code area on each side; the clamp keeps a tiny zoom
    // from giving a negative size.
    const WindowBounds bounds{left + 1, top + 1, std::max(0, width - 2), std::max(0, height - 2)};
    if (!m_liveEditor.OpenWindow(bounds, window->GetWnd())) {
        m_decorations = true;
        return;
    }
    // This has to follow OpenWindow: the slide's first frame calls Draw for its background, and
    // Draw leaves the button out once the live editor exists.
    StartButtonSlide(true);
    m_liveEditor.SetFocus();
    m_editorErrorFrame = !GetStatusText().IsEmpty();
    if (point.X > 0.0f && point.Y > 0.0f && m_liveEditor.IsCreated()) {
        // The press is relative to the editor, which starts one unit right of the component but
        // level with its top, so 1 is taken from X alone.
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
    // On the GUI thread the re-run waits for the keys already queued: edits
    // made meanwhile share it, and it runs the newest code.
    RunLoop* loop = FindGuiRunLoop();
    if (loop == nullptr || !loop->IsGuiThread()) {
        RunEditedCode();
        return;
    }
    if (m_rerunPending) {
        return;
    }
    m_rerunPending = true;
    // The task holds a raw this, so it tests the weak pointer before touching any member. A run
    // that has happened meanwhile has cleared m_rerunPending, and the task then does nothing.
    const std::weak_ptr<int> alive = m_rerunAlive;
    if (!loop->Post([this, alive] {
            if (!alive.expired() && m_rerunPending) {
                RunEditedCode();
            }
        })) {
        // A refused post must run here: otherwise m_rerunPending would stay set and later changes
        // would return early, waiting for a run that is not queued.
        RunEditedCode();
    }
}

void CInstRubyEdit::RunEditedCode() {
    // Cleared before the restart, so that a change arriving from here on can queue a run of its
    // own.
    m_rerunPending = false;
    if (m_disposed) {
        return;
    }
    ++m_editedCodeRuns;
    Restart();
    if (m_liveEditor.IsCreated()) {
        m_liveEditor.Recolour();
    }
    RefreshPanel();
}

// The window is hidden first but destroyed only after SendCodeChange, which is still given its
// handle. The closing slide comes last, once the live editor is gone.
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
    StartButtonSlide(false);
}

// The caller receives a newly allocated state that nothing here keeps. Its scroll position is that
// of the drawn editor, not of the live one.
CStateData* CInstRubyEdit::GetData() {
    auto* state = new CMultiLineStateData;
    state->text = m_code;
    state->lineFlags = m_lineFlags;
    state->topLine = m_viewEditor.GetTopLine();
    return state;
}

void CInstRubyEdit::SetData(CStateData* state) {
    // A null state or one of another type gives a null pointer here and changes nothing.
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
    // This run covers an edit still waiting for its own.
    m_rerunPending = false;
    Restart();
    RefreshPanel();
}

// A component deleted mid-edit: its editor closes and records nothing.
void CInstRubyEdit::OnUnplug() {
    // The slide's timer callback holds a raw this, so the slide is ended before the component
    // leaves the schematic.
    EndButtonSlide();
    m_liveEditor.CloseQuietly();
    m_decorations = true;
    CSynth* engine = GetSynth();
    if (engine != nullptr && engine->m_tearingDown == 0) {
        // Nothing the script scheduled fires while it is out of the schematic.
        engine->RemoveEventsFor(this, false);
    }
    CInst::OnUnplug();
    if (engine != nullptr && m_parent != nullptr) {
        m_parent->ClearErrorFlag();
    }
}

// Back in the schematic (an undone delete): its error shows again and the
// code starts over.
void CInstRubyEdit::OnReplug() {
    if (m_parent != nullptr && !GetStatusText().IsEmpty()) {
        m_parent->RaiseErrorFlag();
    }
    Restart();
}

void CInstRubyEdit::OpenLiveEditorAtSnippet(bool hadCode, int codeLineFeeds, int insertedLineFeeds) {
    CSynth* engine = GetSynth();
    if (engine != nullptr && engine->m_schematicWindow != nullptr) {
        engine->m_schematicWindow->SetHintValue(kSnippetHintValue);
    }
    OpenLiveEditor(PointF{0.0f, 0.0f});
    if (!hadCode || !m_liveEditor.IsCreated()) {
        return;
    }
    const int visible = m_liveEditor.LinesThatFit();
    const int first = codeLineFeeds + 2;
    const int top = visible >= insertedLineFeeds ? first + insertedLineFeeds - visible : first;
    const size_t caret = m_liveEditor.LineStart(std::max(0, std::min(first, m_liveEditor.LineCount() - 1)));
    m_liveEditor.SetSelection(caret, caret);
    m_liveEditor.SetTopLine(std::max(0, top));
}

// The button slide ----------------------------------------------------------

void CInstRubyEdit::StartButtonSlide(bool opening) {
    EndButtonSlide();
    RunLoop* loop = FindGuiRunLoop();
    CSynth* engine = GetSynth();
    if (loop == nullptr || !loop->IsGuiThread() || m_parent == nullptr || m_height <= 2.0f || engine == nullptr ||
        engine->m_schematicWindow == nullptr || !(m_parent->m_zoom > 0.0f)) {
        return;
    }
    m_buttonSlide.opening = opening;
    m_buttonSlide.frames = 0;
    m_buttonSlide.start = timeGetTime();
    // The serial lets EndButtonSlide tell whether the loop it finds is still the one that issued
    // this timer id.
    m_buttonSlide.loopSerial = loop->Serial();
    m_buttonSlide.timer = loop->SetTimer(0, kButtonSlideFrameMs, [this](uintptr_t, uint32_t) { NextButtonSlideFrame(); });
    NextButtonSlideFrame();
}

// A false from DrawButtonSlideFrame means that the slide is complete or that it cannot be drawn;
// both end the timer.
void CInstRubyEdit::NextButtonSlideFrame() {
    if (DrawButtonSlideFrame()) {
        return;
    }
    const bool closed = !m_buttonSlide.opening;
    EndButtonSlide();
    // The button is back in the symbol's own drawing.
    if (closed) {
        RedrawSymbol();
    }
}

bool CInstRubyEdit::DrawButtonSlideFrame() {
    CSynth* engine = GetSynth();
    CSchematicWnd* window = engine != nullptr ? engine->m_schematicWindow : nullptr;
    if (window == nullptr || !window->Window().IsCreated() || m_parent == nullptr) {
        return false;
    }
    // Unsigned subtraction stays right when the millisecond clock wraps: from 0xFFFFFFF0 to 0x10
    // is 32.
    const uint32_t elapsed = timeGetTime() - m_buttonSlide.start;
    const float t = std::min(1.0f, static_cast<float>(elapsed) / static_cast<float>(kButtonSlideMs));
    const float zoom = m_parent->m_zoom;
    // The frame ends at the editor's right edge, one pixel above the editor.
    const RectF area = GetEditorRect();
    const int editorLeft = RoundPixel((static_cast<float>(m_x) + area.X) * zoom - m_parent->m_viewX);
    const int editorRight = editorLeft + RoundPixel(area.Width * zoom) - 1;
    const int width = static_cast<int>(4.0f * zoom + 1.0f);
    const int height = static_cast<int>(2.5f * zoom);
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) {
        return false;
    }
    const int left = editorRight - width;
    const int top = RoundPixel(static_cast<float>(m_y) * zoom - m_parent->m_viewY);
    // The component's place in the frame, in grid units as Draw takes it.
    const float x = (static_cast<float>(m_x) * zoom - m_parent->m_viewX - static_cast<float>(left)) / zoom;
    const float y = (static_cast<float>(m_y) * zoom - m_parent->m_viewY - static_cast<float>(top)) / zoom;
    // The symbol is drawn once per slide and reused as the background of each frame;
    // EndButtonSlide drops it, so the next slide draws a new one.
    if (!m_buttonSlide.corner) {
        m_buttonSlide.corner = std::make_unique<Gdiplus::Bitmap>(width, height, Gdiplus::PixelFormat32bppARGB);
        Gdiplus::Graphics corner(*m_buttonSlide.corner);
        Draw(corner, x, y, zoom);
    }
    Gdiplus::Bitmap frame(width, height, Gdiplus::PixelFormat32bppARGB);
    {
        Gdiplus::Graphics graphics(frame);
        graphics.DrawImage(*m_buttonSlide.corner, 0, 0);
        // At zoom 8 the full lift is 26 pixels in a frame 20 pixels high, which carries the button
        // out of sight. Opening runs from 0 to 26, closing from 26 to 0.
        const float raised = (3.0f * zoom + 2.0f) * (m_buttonSlide.opening ? t : 1.0f - t);
        m_buttonSlide.raised = raised;
        DrawMenuButton(graphics, x, y - raised / zoom, zoom, m_halted ? 0xFF606060 : 0xFF600000);
    }
    WindowGraphics target(window->Window(), WindowBounds{left, top, width, height});
    if (Gdiplus::Graphics* graphics = target.Get()) {
        graphics->DrawImage(frame, left, top);
    }
    ++m_buttonSlide.frames;
    return t < 1.0f;
}

void CInstRubyEdit::EndButtonSlide() {
    // A zero timer means no slide is running, so this may be called at any time, as
    // StartButtonSlide and OnUnplug do.
    if (m_buttonSlide.timer == 0) {
        return;
    }
    RunLoop* loop = FindGuiRunLoop();
    if (loop != nullptr && loop->Serial() == m_buttonSlide.loopSerial && loop->IsGuiThread()) {
        loop->KillTimer(m_buttonSlide.timer);
    }
    m_buttonSlide.timer = 0;
    m_buttonSlide.corner.reset();
}

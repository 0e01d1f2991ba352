/*
 * Ties the text view to the component that owns the text: it holds text, line flags and colours
 * together and runs the live window over the component. An edit starts in OnFocusGained, which
 * snapshots the state, and ends in OnFocusLost, which hands that snapshot and the present state to
 * the owner. In between, OnTextEdited passes changes on to the owner, and Recolour has the owner's
 * parser renew the colour table. The flags m_findDialogOpen and m_closingQuietly hold back the end
 * report while the focus moves for other reasons.
 */
#include "editor/MultiLineEditor.h"

#include <algorithm>
#include <cmath>

#include "core/InstCustom.h"
#include "editor/SchematicWnd.h"
#include "engine/Synth.h"

CMultiLineEditor::CMultiLineEditor(IEmbeddedEditor* owner) : m_owner(owner) {}

CMultiLineEditor::~CMultiLineEditor() = default;

// The colours and the resume data describe the old text, so both go with it; the next Recolour
// then finds nothing to resume from and parses the whole text.
void CMultiLineEditor::SetText(const CString& text) {
    ResetText(std::string_view(static_cast<const char*>(text), static_cast<std::size_t>(text.GetLength())));
    m_lineColours.clear();
    m_colourResume.reset();
}

int CMultiLineEditor::GetLineOfOffset(int offset) const {
    if (Text().empty() || offset < 0 || offset > static_cast<int>(Text().size()))
        return -1;
    return LineOf(static_cast<std::size_t>(offset));
}

std::int32_t CMultiLineEditor::GetLineFlags(int line) const { return LineFlags(line); }

void CMultiLineEditor::SetLineFlags(int line, std::int32_t flags) { TextEditView::SetLineFlags(line, flags); }

void CMultiLineEditor::SetErrorMark(int line, int n) {
    if (line < 0) {
        ClearErrorMarks(n);
        return;
    }
    if (line < GetLineCount() && n >= 0 && n < 8)
        MutableLineFlags()[static_cast<std::size_t>(line)] |= std::int32_t{1} << n;
}

void CMultiLineEditor::ClearErrorMarks(int n) {
    if (n >= 8)
        return;
    // Without the test above, n = 8 would clear the first yellow bit.
    ClearMarkBits(n < 0 ? kErrorMarkBits : std::int32_t{1} << n);
}

void CMultiLineEditor::SetYellowMark(int line, int n) {
    if (line < 0)
        ClearYellowMarks(n);
    else if (n >= 0 && n < 8)
        SetMarkBit(line, 8 + n);
}

void CMultiLineEditor::ClearYellowMarks(int n) {
    if (n < 8)
        ClearMarkBits(n < 0 ? kYellowMarkBits : std::int32_t{1} << (8 + n));
}

// Blue has five bits, 16 to 20, because the bookmark bits begin at 21.
void CMultiLineEditor::SetBlueMark(int line, int n) {
    if (line < 0)
        ClearBlueMarks(n);
    else if (n >= 0 && n < 5)
        SetMarkBit(line, 16 + n);
}

void CMultiLineEditor::ClearBlueMarks(int n) {
    if (n < 5)
        ClearMarkBits(n < 0 ? kBlueMarkBits : std::int32_t{1} << (16 + n));
}

// Checks just the upper bound: the callers have already sent negative lines to the clearing
// methods.
void CMultiLineEditor::SetMarkBit(int line, int bit) {
    if (line < GetLineCount())
        MutableLineFlags()[static_cast<std::size_t>(line)] |= std::int32_t{1} << bit;
}

void CMultiLineEditor::ClearMarkBits(std::int32_t bits) {
    for (std::int32_t& flags : MutableLineFlags())
        flags &= ~bits;
}

// Adds to the map without emptying it, which is why SaveState clears it first.
void CMultiLineEditor::CollectLineFlags(std::map<std::int32_t, std::int32_t>& flags) const {
    for (int line = 0; line < GetLineCount(); ++line) {
        if (LineFlags(line) != 0)
            flags[line] = LineFlags(line);
    }
}

void CMultiLineEditor::SaveState(CMultiLineStateData& state) const {
    state.text = GetText();
    state.lineFlags.clear();
    CollectLineFlags(state.lineFlags);
    // A smooth scroll under way counts as arrived.
    state.topLine = ScrollTarget();
}

// The text goes in first, since flags and top line refer to its lines. Lines missing from the
// snapshot end with flags 0. A top line of 50 in a text of 10 lines becomes 9; the clamp's range
// is valid because even an empty text has one line.
void CMultiLineEditor::LoadState(const CMultiLineStateData& state) {
    SetText(state.text);
    std::fill(MutableLineFlags().begin(), MutableLineFlags().end(), 0);
    for (const auto& [line, flags] : state.lineFlags)
        SetLineFlags(line, flags);
    ScrollToLine(std::clamp(state.topLine, 0, GetLineCount() - 1));
}

void CMultiLineEditor::Recolour() {
    if (!m_owner)
        return;
    CMultiLineEditorParser* parser = m_owner->GetParser();
    if (parser == nullptr)
        return;
    const ChangedSpan change = TakeChangedSpan();
    if (change.whole || m_colourResume == nullptr)
        parser->Parse(*this, m_lineColours);
    else
        parser->ParseChange(*this, m_lineColours, change);
    // An owner that colours after the edit's own paint (a script re-run
    // that waits for the keys queued) shows the colours from the change down.
    if (!m_inTextEdit && IsCreated() && change.any)
        InvalidateFrom(change.whole ? TopLine() : std::max(LineOf(change.start), TopLine()));
}

bool CMultiLineEditor::CanScrollDown() const {
    if (IsCreated())
        return TopLine() + LinesThatFit() < GetLineCount();
    return m_moreBelow;
}

bool CMultiLineEditor::OpenWindow(const WindowBounds& bounds, NativeWindowId parent) {
    const float ownerHeight = m_owner ? m_owner->GetFontHeight() : 0.0f;
    const int height = static_cast<int>(std::min(ownerHeight + 0.5f, 100000.0f));
    // The font comes before the margin, whose width is made of character cells. At height 12 the
    // margin needs a window wider than 240 pixels.
    SetFontByName(u"Courier New", height);
    m_marginShown = 20 * height < bounds.width && height < bounds.height;
    UpdateLineNumberDigits();
    m_textLeft = m_marginShown ? GetMarginWidth() : 0;
    SetCellSize(m_charWidth, m_lineHeight);
    // Lets the first focus take a fresh start snapshot.
    m_editing = false;
    return CreateView(bounds, parent);
}

void CMultiLineEditor::PressAt(int x, int y) {
    WindowMessage press{WM_LBUTTONDOWN};
    press.x = x;
    press.y = y;
    SendMessage(press);
}

bool CMultiLineEditor::OpenOver(CInst& owner, float width, float height, const CMultiLineStateData& state,
                                const Gdiplus::PointF& press, bool recolour) {
    if (IsCreated() || owner.m_parent == nullptr)
        return false;
    CSynth* engine = owner.GetSynth();
    CSchematicWnd* window = engine != nullptr ? engine->m_schematicWindow : nullptr;
    if (window == nullptr || !window->Window().IsCreated())
        return false;
    const float zoom = owner.m_parent->m_zoom;
    const float left = static_cast<float>(owner.m_x) + 1.0f;
    const float top = static_cast<float>(owner.m_y);
    const WindowBounds bounds = GridAreaToWindowPixels(Gdiplus::RectF{left, top, width, height}, zoom,
                                                       owner.m_parent->m_viewX, owner.m_parent->m_viewY);
    // Loaded before the window exists, so the view opens with its text and scroll place set. The
    // new state stays even if opening then fails.
    LoadState(state);
    if (recolour)
        Recolour();
    if (!OpenWindow(bounds, window->GetWnd()))
        return false;
    // Focus begins the edit, so the start snapshot holds the state just loaded.
    SetFocus();
    // A press at (0, 0) counts as none given. With m_x = 10 and zoom 8, a press at X = 13 lands
    // (13 - 11) * 8 = 16 pixels into the window.
    if (press.X > 0.0f && press.Y > 0.0f && IsCreated())
        PressAt(static_cast<int>(std::lround((press.X - left) * zoom)), static_cast<int>(std::lround((press.Y - top) * zoom)));
    return true;
}

WindowBounds GridAreaToWindowPixels(const Gdiplus::RectF& area, float zoom, float viewX, float viewY) {
    const auto pixel = [](float value) {
        return std::isfinite(value) ? static_cast<int>(std::lround(std::clamp(value, -1.0e6f, 1.0e6f))) : 0;
    };
    // Edges are rounded, not sizes, so touching areas share an edge. At zoom 4 and no offset, X
    // 1.3 and width 1.3 give edges 5 and 10.
    const int left = pixel(area.X * zoom - viewX);
    const int top = pixel(area.Y * zoom - viewY);
    const int right = pixel((area.X + area.Width) * zoom - viewX);
    const int bottom = pixel((area.Y + area.Height) * zoom - viewY);
    return WindowBounds{left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

void CMultiLineEditor::WindowProc(const WindowMessage& message) {
    const bool inside = message.x >= 0 && message.y >= 0 && message.x < ClientWidth() && message.y < ClientHeight();
    // The captured pointer brings presses outside the window here too. Returning early keeps such
    // a press from moving the caret.
    if ((message.message == WM_LBUTTONDOWN || message.message == WM_RBUTTONDOWN) && !inside && HasFocus()) {
        GiveBackFocus();
        return;
    }
    DefaultProc(message);
    // Captures again after a button release, so that the next outside press still arrives here.
    if (message.message == WM_LBUTTONUP && HasFocus() && !m_findDialogOpen && IsCreated())
        Window().SetCapture();
}

void CMultiLineEditor::OpenFindDialog(bool replace) {
    if (m_findDialogOpen || !IsCreated())
        return;
    // Copied to the stack because the members may be gone when the modal loop returns.
    const std::weak_ptr<int> alive = m_alive;
    // Set before the focus moves to the dialog, so OnFocusLost leaves the edit running.
    m_findDialogOpen = true;
    Window().ReleaseCapture();
    CFindReplaceDlg dialog(replace, *this, alive, m_search);
    dialog.DoModal();
    // The component, and this editor with it, may have gone meanwhile.
    if (alive.expired())
        return;
    m_findDialogOpen = false;
    if (!IsCreated())
        return;
    if (HasFocus())
        Window().SetCapture();
    else
        SetFocus();
}

void CMultiLineEditor::OnFindAgain() {
    if (!m_search.what.empty())
        FindNext(m_search.what, m_search.options);
}

void CMultiLineEditor::OwnerGone() {
    // Cleared before the window closes, so a focus loss during the closing finds no owner to
    // report to.
    m_owner = nullptr;
    DestroyView();
}

void CMultiLineEditor::CloseQuietly() {
    m_closingQuietly = true;
    DestroyView();
    m_closingQuietly = false;
    // OnFocusLost returned early under the quiet flag, so the edit is ended by hand.
    m_editing = false;
}

void CMultiLineEditor::OnFocusGained() {
    // Back from the find dialog the edit goes on from the same start.
    if (!m_editing)
        SaveState(m_startState);
    m_editing = true;
    if (!m_findDialogOpen && IsCreated())
        Window().SetCapture();
}

void CMultiLineEditor::OnFocusLost() {
    if (m_findDialogOpen || m_closingQuietly)
        return;
    if (IsCreated())
        Window().ReleaseCapture();
    m_editing = false;
    CMultiLineStateData present;
    SaveState(present);
    if (m_owner)
        m_owner->OnEditEnded(m_startState, present);
}

int CMultiLineEditor::OnTextEdited(int firstLine) {
    // More digits move the text: everything shown is drawn again.
    if (IsCreated() && m_marginShown && UpdateLineNumberDigits()) {
        m_textLeft = GetMarginWidth();
        firstLine = TopLine();
    }
    if (m_owner) {
        // While this is set, a Recolour called by the owner skips its own invalidation; the view
        // repaints from the returned line.
        m_inTextEdit = true;
        m_owner->OnTextChanged();
        m_inTextEdit = false;
    }
    return firstLine;
}

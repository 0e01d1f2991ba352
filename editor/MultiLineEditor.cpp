#include "editor/MultiLineEditor.h"

#include <algorithm>

CMultiLineEditor::CMultiLineEditor(IEmbeddedEditor* owner) : m_owner(owner) {}

CMultiLineEditor::~CMultiLineEditor() = default;

void CMultiLineEditor::SetText(const CString& text) {
    ResetText(std::string_view(static_cast<const char*>(text), static_cast<std::size_t>(text.GetLength())));
    m_lineColours.clear();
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

void CMultiLineEditor::SetMarkBit(int line, int bit) {
    if (line < GetLineCount())
        MutableLineFlags()[static_cast<std::size_t>(line)] |= std::int32_t{1} << bit;
}

void CMultiLineEditor::ClearMarkBits(std::int32_t bits) {
    for (std::int32_t& flags : MutableLineFlags())
        flags &= ~bits;
}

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
    state.topLine = TopLine();
}

void CMultiLineEditor::LoadState(const CMultiLineStateData& state) {
    SetText(state.text);
    std::fill(MutableLineFlags().begin(), MutableLineFlags().end(), 0);
    for (const auto& [line, flags] : state.lineFlags)
        SetLineFlags(line, flags);
    SetTopLine(std::clamp(state.topLine, 0, GetLineCount() - 1));
}

void CMultiLineEditor::Recolour() {
    if (!m_owner)
        return;
    if (CMultiLineEditorParser* parser = m_owner->GetParser())
        parser->Parse(*this, m_lineColours);
}

bool CMultiLineEditor::CanScrollDown() const {
    if (IsCreated())
        return TopLine() + LinesThatFit() < GetLineCount();
    return m_moreBelow;
}

bool CMultiLineEditor::OpenWindow(const WindowBounds& bounds, NativeWindowId parent) {
    const float ownerHeight = m_owner ? m_owner->GetFontHeight() : 0.0f;
    const int height = static_cast<int>(std::min(ownerHeight + 0.5f, 100000.0f));
    SetFontByName(u"Courier New", height);
    m_marginShown = 20 * height < bounds.width && height < bounds.height;
    UpdateLineNumberDigits();
    m_textLeft = m_marginShown ? GetMarginWidth() : 0;
    SetCellSize(m_charWidth, m_lineHeight);
    return CreateView(bounds, parent);
}

void CMultiLineEditor::OwnerGone() {
    m_owner = nullptr;
    DestroyView();
}

void CMultiLineEditor::OnFocusGained() { SaveState(m_startState); }

void CMultiLineEditor::OnFocusLost() {
    CMultiLineStateData present;
    SaveState(present);
    if (m_owner)
        m_owner->OnEditEnded(m_startState, present);
}

void CMultiLineEditor::OnTextEdited(int firstLine) {
    // More digits move the text: everything shown is drawn again.
    if (IsCreated() && m_marginShown && UpdateLineNumberDigits()) {
        m_textLeft = GetMarginWidth();
        firstLine = TopLine();
    }
    if (m_owner)
        m_owner->OnTextChanged();
    InvalidateFrom(std::max(firstLine, TopLine()));
}

#include "editor/MultiLineEditor.h"

#include <algorithm>

CMultiLineEditor::CMultiLineEditor(IEmbeddedEditor* owner) : m_owner(owner) {}

CMultiLineEditor::~CMultiLineEditor() = default;

void CMultiLineEditor::SetText(const CString& text) {
    m_text = text;
    m_lineStarts.assign(1, 0);
    const char* bytes = m_text;
    const int length = m_text.GetLength();
    for (int i = 0; i < length; ++i) {
        if (bytes[i] == '\r' && i + 1 < length && bytes[i + 1] == '\n')
            ++i;
        if (bytes[i] == '\r' || bytes[i] == '\n')
            m_lineStarts.push_back(i + 1);
    }
    m_lineFlags.assign(m_lineStarts.size(), 0);
    m_lineColours.clear();
    m_topLine = std::min(m_topLine, GetLineCount() - 1);
}

int CMultiLineEditor::GetLineOfOffset(int offset) const {
    if (m_text.IsEmpty() || offset < 0 || offset > m_text.GetLength())
        return -1;
    const auto after = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), offset);
    return static_cast<int>(after - m_lineStarts.begin()) - 1;
}

std::int32_t CMultiLineEditor::GetLineFlags(int line) const {
    if (line < 0 || line >= GetLineCount())
        return 0;
    return m_lineFlags[static_cast<std::size_t>(line)];
}

void CMultiLineEditor::SetLineFlags(int line, std::int32_t flags) {
    if (line >= 0 && line < GetLineCount())
        m_lineFlags[static_cast<std::size_t>(line)] = flags;
}

void CMultiLineEditor::SetErrorMark(int line, int n) {
    if (line < 0) {
        ClearErrorMarks(n);
        return;
    }
    if (line < GetLineCount() && n >= 0 && n < 8)
        m_lineFlags[static_cast<std::size_t>(line)] |= std::int32_t{1} << n;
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
        m_lineFlags[static_cast<std::size_t>(line)] |= std::int32_t{1} << bit;
}

void CMultiLineEditor::ClearMarkBits(std::int32_t bits) {
    for (std::int32_t& flags : m_lineFlags)
        flags &= ~bits;
}

void CMultiLineEditor::CollectLineFlags(std::map<std::int32_t, std::int32_t>& flags) const {
    for (int line = 0; line < GetLineCount(); ++line) {
        if (m_lineFlags[static_cast<std::size_t>(line)] != 0)
            flags[line] = m_lineFlags[static_cast<std::size_t>(line)];
    }
}

void CMultiLineEditor::SaveState(CMultiLineStateData& state) const {
    state.text = GetText();
    state.lineFlags.clear();
    CollectLineFlags(state.lineFlags);
    state.topLine = m_topLine;
}

void CMultiLineEditor::LoadState(const CMultiLineStateData& state) {
    SetText(state.text);
    std::fill(m_lineFlags.begin(), m_lineFlags.end(), 0);
    for (const auto& [line, flags] : state.lineFlags)
        SetLineFlags(line, flags);
    m_topLine = std::clamp(state.topLine, 0, GetLineCount() - 1);
}

void CMultiLineEditor::Recolour() {
    if (!m_owner)
        return;
    if (CMultiLineEditorParser* parser = m_owner->GetParser())
        parser->Parse(*this, m_lineColours);
}

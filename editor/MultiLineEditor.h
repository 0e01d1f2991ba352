#pragma once
// The code editor's model: text, per-line flags and per-line colour ranges. The
// window, the editing kit and the drawing come later onto this same class.

#include "core/StateData.h"
#include "editor/ColourRange.h"
#include "platform/mfc/String.h"

#include <cstdint>
#include <map>
#include <vector>

class CMultiLineEditor;
class CMultiLineStateData;

// Colours an editor's text line by line and may mark the line where it fails.
class CMultiLineEditorParser {
public:
    virtual ~CMultiLineEditorParser() = default;
    virtual void Parse(CMultiLineEditor& editor, LineColourTable& table) = 0;
};

// What an editor asks of the component whose text it edits.
class IEmbeddedEditor {
public:
    virtual ~IEmbeddedEditor() = default;
    virtual CMultiLineEditorParser* GetParser() = 0;
    virtual float GetFontHeight() = 0;
    virtual void OnTextChanged() = 0;
    virtual void OnEditEnded(CMultiLineStateData& startState, CMultiLineStateData& presentState) = 0;
};

// A snapshot of an editor: its text, the flags of the lines that have any, the top line.
class CMultiLineStateData : public CStateData {
public:
    CStateData* Clone() const override { return new CMultiLineStateData(*this); }
    void CopyFrom(const CMultiLineStateData& other) { *this = other; }
    bool operator==(const CMultiLineStateData& other) const {
        return text == other.text && lineFlags == other.lineFlags && topLine == other.topLine;
    }

    CString text;
    std::map<std::int32_t, std::int32_t> lineFlags;
    std::int32_t topLine = 0;
};

// Line-flag bits.
inline constexpr std::int32_t kErrorMarkBits = 0xFF;

class CMultiLineEditor {
public:
    explicit CMultiLineEditor(IEmbeddedEditor* owner);
    virtual ~CMultiLineEditor() = default;
    CMultiLineEditor(const CMultiLineEditor&) = delete;
    CMultiLineEditor& operator=(const CMultiLineEditor&) = delete;

    virtual void SetText(const CString& text);
    virtual CString GetText() const { return m_text; }
    virtual void LoadState(const CMultiLineStateData& state);
    virtual void SaveState(CMultiLineStateData& state) const;
    virtual void Recolour();
    void CollectLineFlags(std::map<std::int32_t, std::int32_t>& flags) const;

    // CR LF, a lone CR and a lone LF each end a line; a text has one line more than line ends.
    int GetLineCount() const { return static_cast<int>(m_lineStarts.size()); }
    // The line holding a character offset (the end of the text counts as the last line);
    // -1 without text or outside it.
    int GetLineOfOffset(int offset) const;
    std::int32_t GetLineFlags(int line) const;
    void SetLineFlags(int line, std::int32_t flags);

    // Bit n of the line's flags; a negative line clears bit n everywhere instead.
    void SetErrorMark(int line, int n);
    // Clears bit n on every line; n < 0 clears bits 0 to 7.
    void ClearErrorMarks(int n);

    int GetTopLine() const { return m_topLine; }
    void SetTopLine(int line) { m_topLine = line; }
    const LineColourTable& GetLineColours() const { return m_lineColours; }
    IEmbeddedEditor* GetOwner() const { return m_owner; }

private:
    IEmbeddedEditor* m_owner;
    CString m_text;
    std::vector<int> m_lineStarts{0};
    std::vector<std::int32_t> m_lineFlags{0};
    LineColourTable m_lineColours;
    CMultiLineStateData m_startState;
    int m_topLine = 0;
};

/*
 * Fills the editor's table of line colours and marks the line where a parse stops. Parse chooses
 * the way by the owner's mode: DSP code and assembler code without a NUL are coloured into
 * regions, which the editor then keeps as its colour resume, and the rest goes through one whole
 * parse without a resume. ParseChange takes the kept regions back, has them redo the changed part
 * and lets UpdateLines splice the lines concerned into the table. The line count kept beside the
 * regions must be that of the table before the update, so it is set after UpdateLines.
 */
#include "dsp/colour/CodeParser.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "asm/assembler/AsmFormatter.h"
#include "dsp/colour/AsmColourRegions.h"
#include "dsp/colour/DspColourRegions.h"
#include "dsp/colour/DspFormatter.h"
#include "platform/win/Diagnostics.h"

namespace {

// The DSP colours kept in the editor, and how many lines the table had.
class DspColourResume : public CColourResume {
public:
    DspColourRegions regions;
    int lineCount = 0;
};

class AsmColourResume : public CColourResume {
public:
    AsmColourRegions regions;
    int lineCount = 0;
};

ColourRangeList LineColours(const CMultiLineEditor& editor, const DspColourRegions& regions, int line) {
    const auto first = static_cast<std::int32_t>(editor.LineStart(line));
    // Ranges include their last offset, so the line's end is lowered by one.
    const auto last = static_cast<std::int32_t>(editor.LineEnd(line)) - 1;
    ColourRangeList source;
    regions.AppendSpansOf(first, last, source);
    return ColourRangeList::FlattenFrom(source, first, last);
}

ColourRangeList LineColours(const CMultiLineEditor& editor, const AsmColourRegions& regions, int line) {
    const auto first = static_cast<std::int32_t>(editor.LineStart(line));
    const auto last = static_cast<std::int32_t>(editor.LineEnd(line)) - 1;
    // Negative for the last line, which AppendSpansOf takes as no limit.
    const std::int32_t next =
        line + 1 < editor.GetLineCount() ? static_cast<std::int32_t>(editor.LineStart(line + 1)) : -1;
    ColourRangeList source;
    regions.AppendSpansOf(first, next, source);
    // The spans reach up to the next line's start, while flattening is given the line's own last
    // offset.
    return ColourRangeList::FlattenFrom(source, first, last);
}

// Lines [firstLine, lastLine] are made again; the lines after them were the
// old table's last ones.
template <typename Resume>
void UpdateLines(const CMultiLineEditor& editor, LineColourTable& table, const Resume& resume, std::size_t from,
                 std::size_t to) {
    const int lineCount = editor.GetLineCount();
    // An empty table stands for a text without colours. Once colours appear, its size no longer
    // equals the kept line count and the whole table is built.
    if (resume.regions.SpanCount() == 0) {
        table.clear();
        return;
    }
    const int firstLine = editor.LineOf(from);
    // The line holding the end of the redone part is included, as it may have both new and kept
    // colours.
    const int lastLine = editor.LineOf(std::min(to, editor.Text().size()));
    const int oldLast = lastLine - (lineCount - resume.lineCount);
    // oldLast may equal firstLine - 1, which erases no line. Below that, or past the old count,
    // the table does not match the change and every line is made again.
    if (static_cast<int>(table.size()) != resume.lineCount || oldLast < firstLine - 1 || oldLast >= resume.lineCount) {
        table.resize(static_cast<std::size_t>(lineCount));
        for (int line = 0; line < lineCount; ++line)
            table[static_cast<std::size_t>(line)] = LineColours(editor, resume.regions, line);
        return;
    }
    std::vector<ColourRangeList> fresh;
    fresh.reserve(static_cast<std::size_t>(lastLine - firstLine + 1));
    for (int line = firstLine; line <= lastLine; ++line)
        fresh.push_back(LineColours(editor, resume.regions, line));
    // The table's size becomes the new line count: the erased lines and the inserted ones differ
    // by as many as the text gained or lost.
    const auto at = table.erase(table.begin() + firstLine, table.begin() + (oldLast + 1));
    table.insert(at, std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
}

// The line the assembler writes where it stops, as a whole colouring does.
void ReportAssemblerStop(const std::string& text, int errorPosition) {
    if (errorPosition < 0)
        return;
    // append throws for a position past the end, hence the min; at the end itself it adds nothing.
    std::string line = "ASM Code Error near: ";
    line.append(text, std::min(static_cast<std::size_t>(errorPosition), text.size()));
    line += "\r\n";
    OutputDebugStringA(line.c_str());
}

bool HoldsNul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

}  // namespace

void CCodeParser::Parse(CMultiLineEditor& editor, LineColourTable& table) {
    // Without an owner the mode is -1, which leads to ParseAssembler: no colours and no error.
    const int mode = m_owner ? m_owner->GetCodeMode() : -1;
    if (mode == 0 && !HoldsNul(editor.Text())) {
        ParseAssemblerRegions(editor, table);
        return;
    }
    if (mode != 1) {
        // Dropped, so that the next change does not resume from regions of an earlier text.
        editor.SetColourResume(nullptr);
        ParseAssembler(editor, table, mode);
        return;
    }
    auto resume = std::make_unique<DspColourResume>();
    resume->regions.ColourAll(editor.Text());
    table.clear();
    // lineCount is still 0 here and the table empty, so all lines are inserted.
    UpdateLines(editor, table, *resume, 0, editor.Text().size());
    resume->lineCount = editor.GetLineCount();
    MarkError(editor, editor.Text(), resume->regions.ErrorPosition());
    // Last, because the move leaves resume empty and the lines above still read it.
    editor.SetColourResume(std::move(resume));
}

void CCodeParser::ParseChange(CMultiLineEditor& editor, LineColourTable& table, const TextEditView::ChangedSpan& change) {
    const int mode = m_owner ? m_owner->GetCodeMode() : -1;
    if (mode == 0) {
        ParseAssemblerChange(editor, table, change);
        return;
    }
    // Null when the editor keeps nothing and also when it keeps assembler regions, as after a
    // change of mode; both lead to a whole colouring.
    auto* resume = dynamic_cast<DspColourResume*>(editor.GetColourResume());
    if (mode != 1 || resume == nullptr || change.whole) {
        Parse(editor, table);
        return;
    }
    const std::string& text = editor.Text();
    // Without a change the colours stand and just the mark is set again.
    if (change.any) {
        const DspColourRegions::Redone redone =
            resume->regions.ColourChange(text, change.start, change.oldEnd, change.newEnd);
        UpdateLines(editor, table, *resume, redone.from, redone.to);
        resume->lineCount = editor.GetLineCount();
    }
    MarkError(editor, text, resume->regions.ErrorPosition());
}

void CCodeParser::ParseAssemblerRegions(CMultiLineEditor& editor, LineColourTable& table) {
    auto resume = std::make_unique<AsmColourResume>();
    resume->regions.ColourAll(editor.Text());
    table.clear();
    UpdateLines(editor, table, *resume, 0, editor.Text().size());
    resume->lineCount = editor.GetLineCount();
    // Needs the regions, so it comes before they are handed to the editor.
    ReportAssemblerStop(editor.Text(), resume->regions.ErrorPosition());
    MarkError(editor, editor.Text(), resume->regions.ErrorPosition());
    editor.SetColourResume(std::move(resume));
}

void CCodeParser::ParseAssemblerChange(CMultiLineEditor& editor, LineColourTable& table,
                                       const TextEditView::ChangedSpan& change) {
    auto* resume = dynamic_cast<AsmColourResume*>(editor.GetColourResume());
    const std::string& text = editor.Text();
    // In mode 0 a text with a NUL goes on from Parse to ParseAssembler, which drops the kept
    // regions.
    if (resume == nullptr || change.whole || HoldsNul(text)) {
        Parse(editor, table);
        return;
    }
    if (change.any) {
        const AsmColourRegions::Redone redone = resume->regions.ColourChange(text, change.start, change.oldEnd, change.newEnd);
        UpdateLines(editor, table, *resume, redone.from, redone.to);
        resume->lineCount = editor.GetLineCount();
        // Written after a change alone, so that a call without one does not repeat the message.
        ReportAssemblerStop(text, resume->regions.ErrorPosition());
    }
    MarkError(editor, text, resume->regions.ErrorPosition());
}

void CCodeParser::ParseAssembler(CMultiLineEditor& editor, LineColourTable& table, int mode) {
    table.clear();
    const CString text = editor.GetText();
    // Built with the length, so that a NUL inside the text does not end it.
    const std::string bytes(static_cast<const char*>(text), static_cast<std::size_t>(text.GetLength()));
    ColourRangeList source;
    int errorPosition = -1;
    // Other modes keep -1 and an empty source: the marks are cleared and the table stays empty.
    if (mode == 0)
        errorPosition = parseAsmCode(text, source);
    MarkError(editor, bytes, errorPosition);
    if (source.GetSize() == 0)
        return;

    // CR LF, a lone CR and a lone LF each end a line.
    const auto length = static_cast<std::int32_t>(bytes.size());
    std::vector<std::pair<std::int32_t, std::int32_t>> lines;
    std::int32_t lineStart = 0;
    // Runs one step past the text to close the last line. For "ab", CR LF, "cd" the lines are 0 to
    // 1 and 4 to 5; an empty line has its last offset one below its first.
    for (std::int32_t i = 0; i <= length; ++i) {
        if (i < length && bytes[static_cast<std::size_t>(i)] != '\r' && bytes[static_cast<std::size_t>(i)] != '\n')
            continue;
        lines.emplace_back(lineStart, i - 1);
        if (i < length && bytes[static_cast<std::size_t>(i)] == '\r' && i + 1 < length &&
            bytes[static_cast<std::size_t>(i) + 1] == '\n')
            ++i;
        lineStart = i + 1;
    }
    // Each range goes only to the lines it reaches, in its order, so that a
    // long text is not walked once per line.
    std::vector<ColourRangeList> perLine(lines.size());
    for (const ColourRange& range : source.Ranges()) {
        // The line before the first one that starts after the range is the line the range begins
        // in.
        const auto after = std::upper_bound(lines.begin(), lines.end(), range.first,
                                            [](std::int32_t offset, const auto& line) { return offset < line.first; });
        auto line = after == lines.begin() ? after : after - 1;
        for (; line != lines.end() && line->first <= range.last; ++line)
            perLine[static_cast<std::size_t>(line - lines.begin())].Append(range.first, range.last, range.colour);
    }
    for (std::size_t i = 0; i < lines.size(); ++i)
        table.push_back(ColourRangeList::FlattenFrom(perLine[i], lines[i].first, lines[i].second));
}

// A negative position clears the owner's error as well as the marks. Otherwise the owner is told
// of an error once a line is found for it.
void CCodeParser::MarkError(CMultiLineEditor& editor, std::string_view text, int errorPosition) {
    // A stale mark from an earlier text would point at the wrong line.
    editor.ClearErrorMarks(-1);
    if (errorPosition < 0) {
        if (m_owner)
            m_owner->ClearError();
        return;
    }
    // Both parses stop before the blanks that lead to the offending token; mark its line.
    const int line = editor.GetLineOfOffset(DspNextTokenOffset(text, errorPosition));
    if (line >= 0) {
        editor.SetErrorMark(line, 0);
        if (m_owner)
            m_owner->SetError();
    }
}

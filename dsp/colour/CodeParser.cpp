#include "dsp/colour/CodeParser.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "asm/assembler/AsmFormatter.h"
#include "dsp/colour/DspFormatter.h"

#include <string>

void CCodeParser::Parse(CMultiLineEditor& editor, LineColourTable& table) {
    table.clear();
    const CString text = editor.GetText();
    const std::string bytes(static_cast<const char*>(text), static_cast<std::size_t>(text.GetLength()));
    ColourRangeList source;
    int errorPosition = -1;
    const int mode = m_owner ? m_owner->GetCodeMode() : -1;
    if (mode == 1) {
        DspSpanList spans;
        errorPosition = parseDspCode(bytes, spans);
        for (const DspColourSpan& span : spans)
            source.Append(span.first, span.last, span.colour);
    } else if (mode == 0) {
        errorPosition = parseAsmCode(text, source);
    }

    // A stale mark from an earlier text would point at the wrong line.
    editor.ClearErrorMarks(-1);
    if (errorPosition < 0) {
        if (m_owner)
            m_owner->ClearError();
    } else {
        // Both parses stop before the blanks that lead to the offending token; mark its line.
        const int line = editor.GetLineOfOffset(DspNextTokenOffset(bytes, errorPosition));
        if (line >= 0) {
            editor.SetErrorMark(line, 0);
            if (m_owner)
                m_owner->SetError();
        }
    }
    if (source.GetSize() == 0)
        return;

    // CR LF, a lone CR and a lone LF each end a line.
    const auto length = static_cast<std::int32_t>(bytes.size());
    std::vector<std::pair<std::int32_t, std::int32_t>> lines;
    std::int32_t lineStart = 0;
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
        const auto after = std::upper_bound(lines.begin(), lines.end(), range.first,
                                            [](std::int32_t offset, const auto& line) { return offset < line.first; });
        auto line = after == lines.begin() ? after : after - 1;
        for (; line != lines.end() && line->first <= range.last; ++line)
            perLine[static_cast<std::size_t>(line - lines.begin())].Append(range.first, range.last, range.colour);
    }
    for (std::size_t i = 0; i < lines.size(); ++i)
        table.push_back(ColourRangeList::FlattenFrom(perLine[i], lines[i].first, lines[i].second));
}

#include "dsp/colour/CodeParser.h"

#include "dsp/colour/DspFormatter.h"

#include <string>

void CCodeParser::Parse(CMultiLineEditor& editor, LineColourTable& table) {
    table.clear();
    const CString text = editor.GetText();
    const std::string bytes(static_cast<const char*>(text), static_cast<std::size_t>(text.GetLength()));
    DspSpanList spans;
    int errorPosition = -1;
    const int mode = m_owner ? m_owner->GetCodeMode() : -1;
    if (mode == 1)
        errorPosition = parseDspCode(bytes, spans);

    // A stale mark from an earlier text would point at the wrong line.
    editor.ClearErrorMarks(-1);
    if (errorPosition < 0) {
        if (m_owner)
            m_owner->ClearError();
    } else {
        // The parse stops before the blanks that lead to the offending token; mark its line.
        const int line = editor.GetLineOfOffset(DspNextTokenOffset(bytes, errorPosition));
        if (line >= 0) {
            editor.SetErrorMark(line, 0);
            if (m_owner)
                m_owner->SetError();
        }
    }
    if (spans.empty())
        return;

    ColourRangeList source;
    for (const DspColourSpan& span : spans)
        source.Append(span.first, span.last, span.colour);
    // CR LF, a lone CR and a lone LF each end a line.
    const auto length = static_cast<std::int32_t>(bytes.size());
    std::int32_t lineStart = 0;
    for (std::int32_t i = 0; i <= length; ++i) {
        if (i < length && bytes[static_cast<std::size_t>(i)] != '\r' && bytes[static_cast<std::size_t>(i)] != '\n')
            continue;
        table.push_back(ColourRangeList::FlattenFrom(source, lineStart, i - 1));
        if (i < length && bytes[static_cast<std::size_t>(i)] == '\r' && i + 1 < length && bytes[static_cast<std::size_t>(i) + 1] == '\n')
            ++i;
        lineStart = i + 1;
    }
}

#pragma once
// The colouring parser of the code component: DSP code in mode 1, assembler code in
// mode 0, line by line, with the stop line marked.

#include <string_view>

#include "editor/MultiLineEditor.h"

// What the parser needs of the component that owns it.
class ICodeParserOwner {
public:
    virtual ~ICodeParserOwner() = default;
    // 0 assembler, 1 DSP code.
    virtual int GetCodeMode() const = 0;
    virtual void SetError() = 0;
    virtual void ClearError() = 0;
};

class CCodeParser : public CMultiLineEditorParser {
public:
    explicit CCodeParser(ICodeParserOwner* owner) : m_owner(owner) {}

    void Parse(CMultiLineEditor& editor, LineColourTable& table) override;
    // DSP and assembler code resume from the colours the editor keeps: only
    // the statements from the change to where the parse meets its last one
    // again are parsed, and only their lines are made again.
    void ParseChange(CMultiLineEditor& editor, LineColourTable& table, const TextEditView::ChangedSpan& change) override;

private:
    // Assembler code resumes the same way from statement starts.
    void ParseAssemblerRegions(CMultiLineEditor& editor, LineColourTable& table);
    void ParseAssemblerChange(CMultiLineEditor& editor, LineColourTable& table,
                              const TextEditView::ChangedSpan& change);
    // The whole text at once: other modes, and a text holding a NUL.
    void ParseAssembler(CMultiLineEditor& editor, LineColourTable& table, int mode);
    void MarkError(CMultiLineEditor& editor, std::string_view text, int errorPosition);

    ICodeParserOwner* m_owner;
};

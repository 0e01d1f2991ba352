#pragma once
// The colouring parser of the code component: DSP code in mode 1, assembler code in
// mode 0, line by line, with the stop line marked.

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

private:
    ICodeParserOwner* m_owner;
};

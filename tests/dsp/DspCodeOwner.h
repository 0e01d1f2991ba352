// The owner of a code editor that holds DSP code (or assembler code, mode
// 0), as the code component is to its editor: it keeps the error flag the
// parser sets.
#pragma once

#include "dsp/colour/CodeParser.h"

class DspCodeOwner : public IEmbeddedEditor, public ICodeParserOwner {
public:
    CMultiLineEditorParser* GetParser() override { return &parser; }
    float GetFontHeight() override { return 16; }
    void OnTextChanged() override {}
    void OnEditEnded(CMultiLineStateData&, CMultiLineStateData&) override {}
    int GetCodeMode() const override { return mode; }
    void SetError() override { error = 1; }
    void ClearError() override { error = 0; }

    // -1 until the parser first sets or clears it.
    int error = -1;
    int mode = 1;
    CCodeParser parser{this};
};

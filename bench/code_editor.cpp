// A keystroke in the live code editor: the edit, the owner's recolouring of
// the text and the repaint of the window from the changed line down, in a
// 10,000-line DSP text.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "dsp/colour/CodeParser.h"
#include "editor/MultiLineEditor.h"
#include "platform/win/WindowBackend.h"

namespace {

class DspOwner : public IEmbeddedEditor, public ICodeParserOwner {
public:
    CMultiLineEditorParser* GetParser() override { return &parser; }
    float GetFontHeight() override { return 12.0f; }
    void OnTextChanged() override { editor->Recolour(); }
    void OnEditEnded(CMultiLineStateData&, CMultiLineStateData&) override {}
    int GetCodeMode() const override { return 1; }
    void SetError() override {}
    void ClearError() override {}

    CCodeParser parser{this};
    CMultiLineEditor* editor = nullptr;
};

void BM_DspKeystroke(benchmark::State& state) {
    HeadlessWindowBackend headless;
    SetWindowBackend(&headless);
    std::string text = "streamin in; streamout out; float g;\r\n";
    for (int line = 1; line < 10000; ++line)
        text += "out = in * (g + 0.5) - abs(in);\r\n";
    DspOwner owner;
    {
        CMultiLineEditor editor(&owner);
        owner.editor = &editor;
        editor.SetText(CString(text.c_str()));
        editor.Recolour();
        editor.OpenWindow({0, 0, 600, 400}, 0x42);
        editor.SetFocus();
        const size_t middle = editor.LineStart(5000) + 6;
        editor.SetSelection(middle, middle);
        editor.SetTopLine(4990);
        for (auto _ : state) {
            editor.TypeCharacter('1');
            editor.DeleteBackward();
        }
        state.SetItemsProcessed(state.iterations() * 2);
        editor.OwnerGone();
    }
    SetWindowBackend(nullptr);
}
BENCHMARK(BM_DspKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace

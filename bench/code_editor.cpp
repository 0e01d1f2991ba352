// A keystroke in the live code editor: the edit, the owner's recolouring of
// the text and the repaint of the window from the changed line down, in a
// 10,000-line DSP text, a 10,000-line assembler text and in a 2,000-line Ruby
// script coloured by its own `parse`.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "base/Preferences.h"
#include "bench/RubyComponent.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "dsp/colour/CodeParser.h"
#include "editor/MultiLineEditor.h"
#include "engine/Synth.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "ruby/InstRubyEdit.h"
#include "ruby/RubyComponentRecord.h"
#include "stream/code/InstStreamCode.h"

namespace {

// Types a digit into the middle of the window at a column and takes it back,
// each a keystroke.
void TypeInTheMiddle(benchmark::State& state, CMultiLineEditor& editor, int line, int column) {
    editor.OpenWindow({0, 0, 600, 400}, 0x42);
    editor.SetFocus();
    const size_t middle = editor.LineStart(line) + static_cast<size_t>(column);
    editor.SetSelection(middle, middle);
    editor.SetTopLine(line - 10);
    for (auto _ : state) {
        editor.TypeCharacter('1');
        editor.DeleteBackward();
    }
    state.SetItemsProcessed(state.iterations() * 2);
    editor.OwnerGone();
}

class DspOwner : public IEmbeddedEditor, public ICodeParserOwner {
public:
    CMultiLineEditorParser* GetParser() override { return &parser; }
    float GetFontHeight() override { return 12.0f; }
    void OnTextChanged() override { editor->Recolour(); }
    void OnEditEnded(CMultiLineStateData&, CMultiLineStateData&) override {}
    int GetCodeMode() const override { return mode; }
    void SetError() override {}
    void ClearError() override {}

    int mode = 1;
    CCodeParser parser{this};
    CMultiLineEditor* editor = nullptr;
};

std::string DspText() {
    std::string text = "streamin in; streamout out; float g;\r\n";
    for (int line = 1; line < 10000; ++line)
        text += "out = in * (g + 0.5) - abs(in);\r\n";
    return text;
}

// A digit typed into line 5000 and taken back, in a text of the code mode.
void TypeIntoCode(benchmark::State& state, int mode, const std::string& text, int column) {
    HeadlessWindowBackend headless;
    SetWindowBackend(&headless);
    DspOwner owner;
    owner.mode = mode;
    {
        CMultiLineEditor editor(&owner);
        owner.editor = &editor;
        editor.SetText(CString(text.c_str()));
        editor.Recolour();
        TypeInTheMiddle(state, editor, 5000, column);
    }
    SetWindowBackend(nullptr);
}

// The colouring of a whole text, without a window: what every keystroke paid
// before colouring resumed near the edit.
void ColourWhole(benchmark::State& state, int mode, const std::string& text) {
    DspOwner owner;
    owner.mode = mode;
    CMultiLineEditor editor(&owner);
    owner.editor = &editor;
    editor.SetText(CString(text.c_str()));
    LineColourTable table;
    for (auto _ : state)
        owner.parser.Parse(editor, table);
}

// Column 18 types into the number "0.5"; column 6 makes the statement, and so
// the rest of the text, an error until the digit is taken back.
void BM_DspKeystroke(benchmark::State& state, int column) {
    TypeIntoCode(state, 1, DspText(), column);
}
BENCHMARK_CAPTURE(BM_DspKeystroke, IntoANumber, 18)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DspKeystroke, BreakingTheRest, 6)->Unit(benchmark::kMillisecond);

void BM_DspWholeColouring(benchmark::State& state) {
    ColourWhole(state, 1, DspText());
}
BENCHMARK(BM_DspWholeColouring)->Unit(benchmark::kMillisecond);

std::string AsmText() {
    std::string text = "streamin in; streamout out; float g;\r\n";
    for (int line = 1; line < 10000; ++line)
        text += "movaps xmm0,in; mulps xmm0,g; mov eax,500; movaps out,xmm0;\r\n";
    return text;
}

// Column 39 types into the number "500"; column 6 makes the mnemonic, and so
// the rest of the text, an error until the digit is taken back.
void BM_AsmKeystroke(benchmark::State& state, int column) {
    TypeIntoCode(state, 0, AsmText(), column);
}
BENCHMARK_CAPTURE(BM_AsmKeystroke, IntoANumber, 39)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AsmKeystroke, BreakingTheRest, 6)->Unit(benchmark::kMillisecond);

void BM_AsmWholeColouring(benchmark::State& state) {
    ColourWhole(state, 0, AsmText());
}
BENCHMARK(BM_AsmWholeColouring)->Unit(benchmark::kMillisecond);

// Eight digits typed into a DSP code component's live editor and taken back,
// compiled as they are typed: with the GUI loop turning only after the burst,
// the keys share one translation and compile of the newest text (Burst); with
// a turn after every key, each key pays its own (EachKey, what every key paid
// before the compile waited for the queued keys).
void BM_DspCodeKeyBurst(benchmark::State& state, bool turnAfterEachKey) {
    HeadlessWindowBackend headless;
    SetWindowBackend(&headless);
    ManualMode manual;
    const bool compileAsYouType = GetPreferences().m_compileAsYouType;
    GetPreferences().m_compileAsYouType = true;
    std::string text = "streamin in; streamout out; float g;\r\n";
    for (int line = 1; line < 200; ++line)
        text += "out = in * (g + 0.5) - abs(in);\r\n";
    {
        RegisterAllCreators();
        CSynth engine;
        auto* code = static_cast<CInstStreamCode*>(CreateInstById(154, &engine, engine.GetRootModule(), 0, 0));
        CMultiLineStateData data;
        data.text = CString(text.c_str());
        code->SetData(&data);
        CMultiLineEditor& editor = code->GetInPlaceEditor();
        editor.OpenWindow({0, 0, 600, 400}, 0x42);
        editor.SetFocus();
        const size_t number = editor.LineStart(100) + 18;
        editor.SetSelection(number, number);
        const auto turn = [&] { manual.Loop().RunPendingTasks(); };
        for (auto _ : state) {
            for (int key = 0; key < 8; ++key) {
                editor.TypeCharacter('1');
                if (turnAfterEachKey)
                    turn();
            }
            for (int key = 0; key < 8; ++key) {
                editor.DeleteBackward();
                if (turnAfterEachKey)
                    turn();
            }
            turn();
        }
        state.SetItemsProcessed(state.iterations() * 16);
        ReleaseInst(code);
    }
    GetPreferences().m_compileAsYouType = compileAsYouType;
    SetWindowBackend(nullptr);
}
BENCHMARK_CAPTURE(BM_DspCodeKeyBurst, Burst, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DspCodeKeyBurst, EachKey, true)->Unit(benchmark::kMillisecond);

class RubyOwner : public IEmbeddedEditor {
public:
    CMultiLineEditorParser* GetParser() override { return parser; }
    float GetFontHeight() override { return 12.0f; }
    void OnTextChanged() override { editor->Recolour(); }
    void OnEditEnded(CMultiLineStateData&, CMultiLineStateData&) override {}

    CMultiLineEditorParser* parser = nullptr;
    CMultiLineEditor* editor = nullptr;
};

void BM_RubyKeystroke(benchmark::State& state) {
    HeadlessWindowBackend headless;
    SetWindowBackend(&headless);
    std::string code =
        "def parse(t, f)\r\n  t.each_line do |l|\r\n    f.newLine\r\n"
        "    l.scan(/\\d+/) { f.addSection($~.begin(0), $~.end(0) - 1, [0, 0, 255]) }\r\n"
        "    f.endLine(l.chomp.size)\r\n  end\r\nend\r\n";
    for (int line = 7; line < 2000; ++line)
        code += "x" + std::to_string(line) + " = " + std::to_string(line * 7) + "\r\n";
    {
        CSynth engine;
        CInstRubyEdit* component = MakeRubyComponent(engine, code.c_str());
        RubyOwner owner;
        owner.parser = &component->GetRubyParser();
        {
            CMultiLineEditor editor(&owner);
            owner.editor = &editor;
            editor.SetText(CString(code.c_str()));
            editor.Recolour();
            TypeInTheMiddle(state, editor, 1000, 6);
        }
        ReleaseInst(component);
    }
    SetWindowBackend(nullptr);
}
BENCHMARK(BM_RubyKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Assembler code is coloured after an edit from the colours kept at statement
// starts: whatever the edit, the editor's lines and error mark equal a
// colouring of the whole new text, and only the statements near the edit are
// parsed again.
#include "asm/assembler/AsmFormatter.h"
#include "dsp/colour/AsmColourRegions.h"
#include "dsp/colour/CodeParser.h"
#include "dsp/colour/DspFormatter.h"

#include <gtest/gtest.h>

#include "tests/dsp/ColourEditChecks.h"
#include "tests/dsp/DspCodeOwner.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace colour_edits;

// One assembly of the whole text.
WholeColouring ColourAsmWhole(const std::string& text) {
    ColourRangeList ranges;
    // The length is passed explicitly, so the text is taken by its size. The error goes on with
    // the ranges, because the editor's error mark is compared as well as its colours.
    const int error = parseAsmCode(CString(text.data(), static_cast<int>(text.size())), ranges);
    return SpreadOverLines(text, ranges.Ranges(), error, LineReach::NextLineStart);
}

void ExpectWholeAsmColouring(const CMultiLineEditor& editor, const DspCodeOwner& code) {
    // The expected colours are worked out from the editor's present text alone, so nothing the
    // editor kept from earlier parses can hide a mistake.
    ExpectColouredAs(editor, code, ColourAsmWhole(editor.Text()));
}

// Declarations, then lines of code with labels every tenth line, jumps back
// to them and forward to the next, a stage and a section of the other
// architecture.
std::string AsmStatements(int count, const char* eol = "\r\n") {
    // The edits below search for parts of this text, such as a[4]; and stage2;, so changing a
    // declaration here means changing those markers too.
    std::string text = std::string("streamin in; streamout out; float g = 0.5; float a[4];") + eol + "stage2;" + eol;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        if (i % 10 == 0)
            text += "l" + n + ": ";
        text += "movaps xmm0,in; addps xmm0,g; mov eax," + n + "; movaps out,xmm0;";
        if (i % 10 == 5)
            text += " jmp l" + std::to_string(i - 5) + "; jmp l" + std::to_string(i + 5) + ";";
        // The section opens and closes on one line, so later lines are in the first architecture
        // again unless an edit changes that.
        if (i == 4)
            text += " x86_32; fld st(0); x86;";
        text += eol;
    }
    text += "l" + std::to_string(count) + ": ret;" + eol;
    return text;
}

// The index i % 4 stays within the four elements of a, and the lines carry no labels, so pasting
// them cannot declare a label twice.
std::string AsmLines(int first, int count) {
    std::string text;
    for (int i = first; i < first + count; ++i)
        text += "mov ecx," + std::to_string(i) + "; movss xmm1,a[" + std::to_string(i % 4) + "];\r\n";
    return text;
}

// Colours are compared after each character, so the half-typed states, most of which do not
// assemble, are tested along with the finished text.
void TypeAsm(CMultiLineEditor& editor, const DspCodeOwner& code, const std::string& typed) {
    for (char c : typed) {
        editor.TypeCharacter(c);
        editor.Recolour();
        ExpectWholeAsmColouring(editor, code);
    }
}

void Check(CMultiLineEditor& editor, const DspCodeOwner& code) {
    editor.Recolour();
    ExpectWholeAsmColouring(editor, code);
}

// Finds the first occurrence, and skip moves the result inside the marker. A missing marker is
// reported but gives 0, so the test carries on. Offsets go stale when text before them changes.
size_t AsmAt(const CMultiLineEditor& editor, const char* marker, size_t skip = 0) {
    const size_t found = editor.Text().find(marker);
    EXPECT_NE(found, std::string::npos) << marker;
    return found == std::string::npos ? 0 : found + skip;
}

TEST(AsmColourEdits, EqualAWholeColouringAfterEveryEdit) {
    DspCodeOwner code;
    code.mode = 0;
    const std::vector<std::pair<const char*, std::function<void(CMultiLineEditor&)>>> cases = {
        {"a number typed and taken back",
         [&](CMultiLineEditor& e) {
             // Offset 9 lies between the 1 and the 2, so typing 34 gives 1342 and deleting one
             // character leaves 132.
             const size_t at = AsmAt(e, "mov eax,12;", 9);
             e.SetSelection(at, at);
             TypeAsm(e, code, "34");
             e.DeleteBackward();
             Check(e, code);
         }},
        {"an instruction typed letter by letter",
         [&](CMultiLineEditor& e) {
             e.SetSelection(e.LineStart(9), e.LineStart(9));
             TypeAsm(e, code, "subps xmm2,g; ");
         }},
        {"a semicolon taken and given back",
         [&](CMultiLineEditor& e) {
             // Without its last semicolon the line's final statement runs on into the next line,
             // so the change reaches beyond the line edited.
             const size_t end = e.LineEnd(9);
             e.SetSelection(end, end);
             e.DeleteBackward();
             Check(e, code);
             TypeAsm(e, code, ";");
         }},
        {"a line end deleted joins two lines",
         [&](CMultiLineEditor& e) {
             const size_t end = e.LineEnd(10);
             e.SetSelection(end, end);
             e.DeleteForward();
             Check(e, code);
             e.InsertLineBreak();
             Check(e, code);
         }},
        {"a block comment opened and closed lines later",
         [&](CMultiLineEditor& e) {
             // Until the closing mark is typed the comment has no end, so the text after it
             // changes colour as well and has to change back once it is closed.
             e.SetSelection(e.LineStart(5), e.LineStart(5));
             TypeAsm(e, code, "/*");
             const size_t close = e.LineStart(12);
             e.SetSelection(close, close);
             TypeAsm(e, code, "*/");
         }},
        {"a paste of many lines, then undone and redone",
         [&](CMultiLineEditor& e) {
             e.SetSelection(e.LineStart(8), e.LineStart(8));
             e.InsertText(AsmLines(100, 60));
             Check(e, code);
             e.Undo();
             Check(e, code);
             e.Redo();
             Check(e, code);
         }},
        {"a selection over several statements replaced",
         [&](CMultiLineEditor& e) {
             e.SetSelection(e.LineStart(3) + 4, e.LineStart(9) + 7);
             TypeAsm(e, code, "x");
         }},
        {"a name declared on the first line, used, and taken back",
         [&](CMultiLineEditor& e) {
             // Offset 4 is the semicolon after a[4]. The three characters typed there are the ones
             // selected and deleted at the end; the use was added further down, so this offset is
             // still right. Deleting them leaves h used without a declaration.
             const size_t semicolon = AsmAt(e, "a[4];", 4);
             e.SetSelection(semicolon, semicolon);
             TypeAsm(e, code, ", h");
             const size_t use = e.LineEnd(14);
             e.SetSelection(use, use);
             TypeAsm(e, code, " movss h,xmm0;");
             e.SetSelection(semicolon, semicolon + 3);
             e.DeleteBackward();
             Check(e, code);
         }},
        {"a label renamed: a jump far before it fails",
         [&](CMultiLineEditor& e) {
             const size_t label = AsmAt(e, "l20:");
             e.SetSelection(label, label + 1);
             TypeAsm(e, code, "m");
             e.SetSelection(label, label + 1);
             TypeAsm(e, code, "l");
         }},
        {"a section of the other architecture opened and closed",
         [&](CMultiLineEditor& e) {
             e.SetSelection(e.LineStart(12), e.LineStart(12));
             TypeAsm(e, code, "x86_32;");
             e.SetSelection(e.LineStart(16), e.LineStart(16));
             TypeAsm(e, code, "x86;");
         }},
        {"a stage changed",
         [&](CMultiLineEditor& e) {
             // Offset 5 is the digit of stage2.
             const size_t stage = AsmAt(e, "stage2;", 5);
             e.SetSelection(stage, stage + 1);
             TypeAsm(e, code, "3");
         }},
        {"a variable declared again differently, then the same",
         [&](CMultiLineEditor& e) {
             const size_t end = e.LineEnd(7);
             e.SetSelection(end, end);
             TypeAsm(e, code, " float g = 0.7;");
             // The line now ends in 0.7; so the two offsets select the 7. Typing 5 makes the value
             // 0.5, the same as the declaration of g on the first line.
             e.SetSelection(e.LineEnd(7) - 2, e.LineEnd(7) - 1);
             TypeAsm(e, code, "5");
         }},
        {"the compatibility directive typed at the start",
         [&](CMultiLineEditor& e) {
             e.SetSelection(0, 0);
             TypeAsm(e, code, "#COMPATIBILITY_3_0_8 ");
         }},
        {"the last line typed",
         [&](CMultiLineEditor& e) {
             e.SetSelection(e.Text().size(), e.Text().size());
             TypeAsm(e, code, "ret;");
             e.InsertLineBreak();
             Check(e, code);
         }},
        {"edits left uncoloured until several have happened",
         [&](CMultiLineEditor& e) {
             // The edits fall near the start, then further down, then between the two, with no
             // recolouring in between. The single Check must therefore take in all three changed
             // places, and they did not come in text order.
             e.SetSelection(e.LineStart(2), e.LineStart(2));
             e.InsertText("mov eax,");
             e.SetSelection(e.LineStart(14), e.LineStart(14));
             e.InsertText("ret;");
             e.SetSelection(e.LineStart(6), e.LineStart(6) + 3);
             e.DeleteBackward();
             Check(e, code);
         }},
    };
    // The three line ends differ in length and in characters, so a position counted with the wrong
    // one would show as shifted colours.
    for (const char* eol : {"\r\n", "\n", "\r"}) {
        for (const auto& [name, edit] : cases) {
            SCOPED_TRACE(name);
            CMultiLineEditor editor(&code);
            editor.SetText(CString(AsmStatements(30, eol).c_str()));
            editor.Recolour();
            // Starting from a text without errors means that an error seen later comes from the
            // edit. It also shows that the generated jumps and declarations fit together.
            ASSERT_EQ(code.error, 0) << "the text assembles";
            ExpectWholeAsmColouring(editor, code);
            edit(editor);
            Check(editor, code);
        }
    }
}

// The parse after an edit stops where it meets the last parse again, or the
// last one that went further than an error: an edit in the middle of a long
// text parses a few statements again.
TEST(AsmColourEdits, OnlyTheStatementsNearAnEditAreParsedAgain) {
    const std::string text = AsmStatements(2000);
    AsmColourRegions start;
    start.ColourAll(text);
    ASSERT_EQ(start.ErrorPosition(), -1);
    // Each of the 2000 lines has at least four statements, so a full colouring counts more than
    // 8000. This proves that the counter works before small counts are taken as a good sign.
    ASSERT_GT(start.StatementsParsed(), 8000u);

    // A step names a marker, an offset in it, how many characters to remove and what to insert:
    // offset 8, 4 and ebx turn mov eax,1000; into mov eax,ebx;. Later steps search the text left
    // by earlier ones, which is why the mending step looks for the doubled comma. Renaming l1200
    // keeps the small figure although jumps elsewhere use it, while a new declared name may matter
    // to any later statement and so gets kAll.
    const std::vector<ReparseCase> cases = {
        {"a digit typed", {{"mov eax,1000;", 8, 0, "7", 6}}},
        {"a number replaced by a register", {{"mov eax,1000;", 8, 4, "ebx", 6}}},
        {"a statement pasted", {{"l1500:", 0, 0, "mov ecx,2;\r\n", 6}}},
        {"a semicolon taken and given back",
         {{"xmm0;\r\nl1200:", 4, 1, "", 6}, {"xmm0\r\nl1200:", 4, 0, ";", 6}}},
        {"an error typed, then more typed before it, then mended",
         {{"mov eax,700;", 8, 0, ",", 6}, {"mov eax,650;", 8, 0, "1", 6}, {"mov eax,,700;", 8, 1, "", 6}}},
        {"a label renamed", {{"l1200:", 0, 1, "m", 6}}},
        {"a declaration added: new names", {{"a[4];", 4, 0, ", h", kAll}}},
    };
    ExpectEditsParseLittle(
        start, text, cases, 2000, [](const AsmColourRegions& r) -> const auto& { return r.Items(); });
}

}  // namespace

// Colouring after an edit resumes from the colours kept at statement ends:
// whatever the edit, the editor's lines and error mark equal a colouring of
// the whole new text, and only the statements near the edit are parsed again.
#include "dsp/colour/CodeParser.h"
#include "dsp/colour/DspColourRegions.h"
#include "dsp/colour/DspFormatter.h"

#include <gtest/gtest.h>

#include "tests/dsp/ColourEditChecks.h"
#include "tests/dsp/DspCodeOwner.h"
#include "tests/dsp/DspCorpus.h"
#include "tests/support/DspWholeColouring.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace colour_edits;

// One parse of the whole text; the editor marks no error in an empty one.
WholeColouring ColourWhole(const std::string& text) {
    DspSpanList spans;
    const int error = ColourWholeDspText(text, spans);
    std::vector<ColourRange> ranges;
    for (const DspColourSpan& span : spans)
        ranges.push_back(ColourRange{span.first, span.last, span.colour});
    // ItsBytes gives a line the ranges that touch its own bytes, which is the DSP rule;
    // NextLineStart is the assembler's and would extend them over the line end.
    return SpreadOverLines(text, ranges, text.empty() ? -1 : error, LineReach::ItsBytes);
}

void ExpectWholeColouring(const CMultiLineEditor& editor, const DspCodeOwner& code) {
    ExpectColouredAs(editor, code, ColourWhole(editor.Text()));
}

std::string Statements(int count, const char* eol = "\r\n") {
    std::string text = std::string("streamin in; streamout out; float g = 0.5, a[4];") + eol;
    for (int i = 0; i < count; ++i)
        text += "out = in * (g + " + std::to_string(i) + ") - abs(in); a[" + std::to_string(i % 4) + "] = g;" + eol;
    return text;
}

// Lines(100, 60) gives the numbers 100 to 159. The line ends are CR LF whatever the text it is
// pasted into uses, so the runs with a lone LF or CR also meet a paste with different line ends.
std::string Lines(int first, int count) {
    std::string text;
    for (int i = first; i < first + count; ++i)
        text += "g = g + " + std::to_string(i) + ";\r\n";
    return text;
}

struct EditCase {
    const char* name;
    std::string text;
    std::function<void(CMultiLineEditor&)> edit;
};

// Each step's colouring is checked; `Type` recolours after every character.
void Type(CMultiLineEditor& editor, const DspCodeOwner& code, const std::string& typed) {
    for (char c : typed) {
        editor.TypeCharacter(c);
        editor.Recolour();
        ExpectWholeColouring(editor, code);
    }
}

// An ASSERT can't be used in a function that returns a value, so a missing marker is reported as a
// failure and the edit goes on at offset 0.
size_t At(const CMultiLineEditor& editor, const char* marker, size_t skip = 0) {
    const size_t found = editor.Text().find(marker);
    EXPECT_NE(found, std::string::npos) << marker;
    return found == std::string::npos ? 0 : found + skip;
}

TEST(DspColourEdits, EqualAWholeColouringAfterEveryEdit) {
    DspCodeOwner code;
    // The edits name lines of Statements(20). They look up line starts again after earlier typing,
    // because offsets behind an insertion have moved. The lambdas share one code owner, whose
    // error flag is set anew by the first Recolour of each editor.
    const std::vector<std::pair<const char*, std::function<void(CMultiLineEditor&)>>> cases = {
        {"a block comment opened and closed lines later",
         [&](CMultiLineEditor& e) {
             e.SetSelection(e.LineStart(5), e.LineStart(5));
             Type(e, code, "/*");
             const size_t close = e.LineStart(12);
             e.SetSelection(close, close);
             Type(e, code, "*/");
             e.SetSelection(e.LineStart(5), e.LineStart(5) + 1);
             Type(e, code, " ");
         }},
        {"a line comment typed at a statement's start",
         [&](CMultiLineEditor& e) {
             e.SetSelection(e.LineStart(7), e.LineStart(7));
             Type(e, code, "//");
         }},
        {"a semicolon taken and given back",
         [&](CMultiLineEditor& e) {
             const size_t end = e.LineEnd(9);
             e.SetSelection(end, end);
             e.DeleteBackward();
             e.Recolour();
             ExpectWholeColouring(e, code);
             Type(e, code, ";");
         }},
        {"a line end deleted joins two statements",
         [&](CMultiLineEditor& e) {
             // The semicolon before the line end stays, so the two lines become one line of
             // separate statements; the caret is still there when the line break is put back.
             const size_t end = e.LineEnd(10);
             e.SetSelection(end, end);
             e.DeleteForward();
             e.Recolour();
             ExpectWholeColouring(e, code);
             e.InsertLineBreak();
             e.Recolour();
             ExpectWholeColouring(e, code);
         }},
        {"a paste of many lines, then undone and redone",
         [&](CMultiLineEditor& e) {
             e.SetSelection(e.LineStart(8), e.LineStart(8));
             e.InsertText(Lines(100, 60));
             e.Recolour();
             ExpectWholeColouring(e, code);
             e.Undo();
             e.Recolour();
             ExpectWholeColouring(e, code);
             e.Redo();
             e.Recolour();
             ExpectWholeColouring(e, code);
         }},
        {"a selection over several statements replaced",
         [&](CMultiLineEditor& e) {
             e.SetSelection(e.LineStart(3) + 4, e.LineStart(9) + 7);
             Type(e, code, "x");
         }},
        {"the first line: a name declared and taken back",
         [&](CMultiLineEditor& e) {
             const size_t semicolon = At(e, "a[4];", 4);
             e.SetSelection(semicolon, semicolon);
             Type(e, code, ", h");
             const size_t use = e.LineEnd(4);
             e.SetSelection(use, use);
             Type(e, code, " h = g;");
             e.SetSelection(semicolon, semicolon + 3);
             e.DeleteBackward();
             e.Recolour();
             ExpectWholeColouring(e, code);
         }},
        {"the last line typed and a statement ended there",
         [&](CMultiLineEditor& e) {
             e.SetSelection(e.Text().size(), e.Text().size());
             Type(e, code, "out = in;");
             e.InsertLineBreak();
             e.Recolour();
             ExpectWholeColouring(e, code);
         }},
        {"a block around statements opened and closed",
         [&](CMultiLineEditor& e) {
             e.SetSelection(e.LineStart(4), e.LineStart(4));
             Type(e, code, "stage(2){");
             const size_t close = e.LineStart(7);
             e.SetSelection(close, close);
             Type(e, code, "}");
         }},
        {"edits left uncoloured until several have happened",
         [&](CMultiLineEditor& e) {
             e.SetSelection(e.LineStart(2), e.LineStart(2));
             e.InsertText("hop(4){");
             e.SetSelection(e.LineStart(14), e.LineStart(14));
             e.InsertText("}");
             e.SetSelection(e.LineStart(6), e.LineStart(6) + 3);
             e.DeleteBackward();
             e.Recolour();
             ExpectWholeColouring(e, code);
         }},
        {"a declaration broken at its end: the declarations stop there",
         [&](CMultiLineEditor& e) {
             const size_t semicolon = At(e, "a[4];", 4);
             e.SetSelection(semicolon, semicolon + 1);
             e.DeleteBackward();
             e.Recolour();
             ExpectWholeColouring(e, code);
             Type(e, code, ";");
         }},
    };
    for (const char* eol : {"\r\n", "\n", "\r"}) {
        for (const auto& [name, edit] : cases) {
            SCOPED_TRACE(name);
            CMultiLineEditor editor(&code);
            editor.SetText(CString(Statements(20, eol).c_str()));
            editor.Recolour();
            ExpectWholeColouring(editor, code);
            edit(editor);
            // Each case ends with a Recolour of its own, so this one runs without a new edit and
            // must leave the colouring as it is.
            editor.Recolour();
            ExpectWholeColouring(editor, code);
        }
    }
}

// Every mutation of the corpus reached from its text by one replacement in
// the editor, and back.
TEST(DspColourEdits, CorpusMutationsEqualAWholeColouring) {
    DspCodeOwner code;
    const std::vector<std::string> corpus = ReadDspCorpus({"tests/data/dsp/m1-12"});
    ASSERT_FALSE(corpus.empty());
    for (const std::string& text : corpus) {
        std::vector<std::string> mutations;
        for (std::size_t i = text.find(';'); i != std::string::npos; i = text.find(';', i + 1))
            mutations.push_back(text.substr(0, i) + text.substr(i + 1));
        for (std::size_t at = 0; at < text.size(); at += 11)
            mutations.push_back(text.substr(0, at) + "/*" + text.substr(at));
        CMultiLineEditor editor(&code);
        for (const std::string& mutation : mutations) {
            editor.SetText(CString(text.c_str()));
            editor.Recolour();
            // The way back to the text matters as much: it resumes from what was kept for the
            // mutation, which may have stopped at an error.
            for (const std::string* target : {&mutation, &text}) {
                const std::string& from = editor.Text();
                std::size_t prefix = 0;
                while (prefix < from.size() && prefix < target->size() && from[prefix] == (*target)[prefix])
                    ++prefix;
                std::size_t suffix = 0;
                // The suffix may not reach into the prefix in either text. For ";;" to ";" the
                // prefix is 1 and the suffix must stay 0; with 1 the length of the inserted part,
                // 1 - 1 - 1, would wrap round. The result is the selection from 1 to 2, replaced
                // by nothing.
                while (suffix < from.size() - prefix && suffix < target->size() - prefix &&
                       from[from.size() - 1 - suffix] == (*target)[target->size() - 1 - suffix])
                    ++suffix;
                editor.SetSelection(prefix, from.size() - suffix);
                editor.InsertText(std::string_view(*target).substr(prefix, target->size() - suffix - prefix));
                ASSERT_EQ(editor.Text(), *target);
                editor.Recolour();
                ExpectWholeColouring(editor, code);
            }
        }
    }
}

// The parse after an edit stops where it meets the last parse again, or the
// last one that went further than an error: an edit in the middle of a long
// text parses a few statements again.
TEST(DspColourEdits, OnlyTheStatementsNearAnEditAreParsedAgain) {
    const std::string text = Statements(2000);
    DspColourRegions start;
    start.ColourAll(text);
    ASSERT_EQ(start.ErrorPosition(), -1);
    // Two statements on each of the 2000 lines; the three declarations on the first line are not
    // counted.
    ASSERT_EQ(start.StatementsParsed(), 4000u);

    // Each edit gives marker, offset in it, bytes removed, text inserted and the bound. In the
    // error case "((g + 700)" lacks a closing bracket, then "(g 1+ 650)" fails further up. The
    // last edit mends 700 alone, so it happens behind an error that still stands. Its marker has
    // the doubled bracket, which exists only after the first edit, so the order of the edits
    // counts.
    const std::vector<ReparseCase> cases = {
        {"a digit typed", {{"+ 1000)", 2, 0, "7", 4}}},
        {"a number replaced by a name", {{"+ 1000)", 2, 4, "g", 4}}},
        {"a statement pasted", {{"out = in * (g + 1500)", 0, 0, "a[1] = g * 2;\r\n", 4}}},
        {"a semicolon taken and given back",
         {{"g;\r\nout = in * (g + 1200)", 1, 1, "", 4}, {"g\r\nout = in * (g + 1200)", 1, 0, ";", 4}}},
        {"an error typed, then more typed before it, then mended",
         {{"(g + 700)", 1, 0, "(", 4}, {"(g + 650)", 3, 0, "1", 4}, {"((g + 700)", 0, 1, "", 4}}},
        {"a declaration added: new names", {{"a[4];", 4, 0, ", h", kAll}}},
    };
    // The 500 is for the kAll edit: a new name may change how later statements read, so more than
    // 500 of them must be parsed again.
    ExpectEditsParseLittle(
        start, text, cases, 500, [](const DspColourRegions& r) -> const auto& { return r.Regions(); });
}

}  // namespace

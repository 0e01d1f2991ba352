/*
 * Checks the colours and stop positions of the DSP colouring, both directly on a text and through
 * the editor. The direct tests paint the spans as one letter per character or compare the stop
 * offset with that of the translator's grammar, over corpus texts and broken variants of them. The
 * editor tests set a text, call Recolour and then read line colours, line flags and the owner's
 * error flag. A last test colours the same texts on two threads and expects the result of a single
 * one.
 */
#include "dsp/colour/CodeParser.h"
#include "dsp/colour/DspFormatter.h"

#include <gtest/gtest.h>

#include "tests/dsp/DspCodeOwner.h"
#include "tests/dsp/DspCorpus.h"
#include "tests/support/DspWholeColouring.h"

#include <string>
#include <thread>
#include <vector>

namespace {

char Letter(std::uint32_t colour) {
    switch (colour) {
        case 0:
            return '.';
        case kDspColourMagenta:
            return 'M';
        case kDspColourGreen:
            return 'G';
        case kDspColourBlue:
            return 'B';
        case kDspColourOlive:
            return 'O';
        case kDspColourGrey:
            return 'g';
        default:
            // No expected row contains a question mark, so a colour outside the five fails the
            // comparison.
            return '?';
    }
}

// One letter per character: the colour the spans give it, later spans winning.
std::string Paint(const std::string& text, const DspSpanList& spans) {
    std::string painted(text.size(), '.');
    for (const DspColourSpan& span : spans) {
        for (std::int32_t i = span.first; i <= span.last; ++i) {
            EXPECT_GE(i, 0);
            EXPECT_LT(i, static_cast<std::int32_t>(text.size()));
            // An offset outside the text is reported by the checks above and then skipped, so the
            // write stays inside the string.
            if (i >= 0 && i < static_cast<std::int32_t>(text.size()))
                painted[static_cast<std::size_t>(i)] = Letter(span.colour);
        }
    }
    return painted;
}

struct ColourCase {
    const char* name;
    std::string text;
    int errorPosition;
    std::string painted;
};

TEST(DspColour, PaintsTokensByKind) {
    // In "after the error" the stop is 12, the offset right after the first semicolon, where the
    // failing statement begins, and not the semicolon at 17 that has no value before it. The y and
    // = read before the failure keep their colours, and everything behind stays uncoloured. The
    // two hex rows mark the border between float and double: eight digits are painted O, nine M.
    const std::vector<ColourCase> cases = {
        {"brace initial value", "float a = {1,2,3,4};", -1, "GGGGG.B.M.OOOOOOOOOM"},
        {"named constant", "streamout y; y = PI;", -1, "MMMMMMMMM.BM.B.M.BBM"},
        {"long hex is a double", "streamout y; y = 0x123456789;", -1, "MMMMMMMMM.BM.B.M.MMMMMMMMMMMM"},
        {"short hex is a float", "streamout y; y = 0x12345678;", -1, "MMMMMMMMM.BM.B.M.OOOOOOOOOOM"},
        {"after the error", "streamout y; y = ;\ny = 1;", 12, "MMMMMMMMM.BM.B.M........,"},
        {"comments", "streamout y; // y = 1;\ny = /* 2 */ 1;", -1,
         "MMMMMMMMM.BM..........\nB.M.........OM"},
        {"empty", "", -1, ""},
        {"one line", "streamin x;", -1, "MMMMMMMM.BM"},
        {"directive", "#COMPATIBILITY_3_0_8\nstreamout y;", -1, "gggggggggggggggggggg.MMMMMMMMM.BM"},
        {"operators and calls", "float s; s = -s * abs(s) >>> 2;", -1,
         "GGGGG.BM.B.M.MB.M.GGGMBM.MMM.OM"},
        {"blocks and channels", "float a[4]; stage(2){a[0]{1} = a[1](2);}", -1,
         "GGGGG.BMOMM.GGGGGMOMMBMOMMOM.M.BMOMMOMMM"},
        {"array rand and loop", "int n[2] = rand(1,5); loop(3){ n[0] += 1; }", -1,
         "GGG.BMOM.M.GGGGM.M.MM.GGGGMOMM.BMOM.MM.OM.M"},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        DspSpanList spans;
        EXPECT_EQ(ColourWholeDspText(c.text, spans), c.errorPosition);
        std::string expected = c.painted;
        // Line breaks are never coloured; ',' in a table stands for an uncoloured character.
        for (char& ch : expected) {
            // A line break in the expected row keeps the rows readable; Paint gives '.' there, so
            // it is mapped to the same.
            if (ch == '\n' || ch == ',')
                ch = '.';
        }
        EXPECT_EQ(Paint(c.text, spans), expected);
    }
}

TEST(DspColour, SpanTableOfAnInitialValue) {
    DspSpanList spans;
    ASSERT_EQ(ColourWholeDspText("float a = {1,2,3,4};", spans), -1);
    const DspSpanList expected = {
        {0, 4, kDspColourGreen}, {6, 6, kDspColourBlue}, {8, 8, kDspColourMagenta}, {10, 18, kDspColourOlive}, {19, 19, kDspColourMagenta}};
    // Spans of tokens inside the value may come first; the final colours are these.
    ColourRangeList source;
    for (const DspColourSpan& span : spans)
        source.Append(span.first, span.last, span.colour);
    // Flattening settles overlaps, so an olive span over 10 to 18 wins over the numbers and commas
    // inside it. The gaps come out as ranges of colour 0 and are dropped below.
    ColourRangeList flat = ColourRangeList::FlattenFrom(source, 0, 19);
    std::vector<DspColourSpan> coloured;
    for (const ColourRange& range : flat.Ranges()) {
        if (range.colour != 0)
            coloured.push_back({range.first, range.last, range.colour});
    }
    EXPECT_EQ(coloured, expected);
}

TEST(DspColour, StopsAtTheFirstNul) {
    DspSpanList spans;
    // The length is given because the text has a NUL inside: 11 characters, the NUL and 7 more
    // make 19. Built from the literal alone, the string would end at the NUL and the test would
    // show nothing.
    EXPECT_EQ(ColourWholeDspText(std::string("streamin x;\0garbage", 19), spans), -1);
}

std::vector<std::vector<ColourRange>> Lines(const CMultiLineEditor& editor) {
    std::vector<std::vector<ColourRange>> lines;
    for (const ColourRangeList& list : editor.GetLineColours())
        lines.push_back(list.Ranges());
    return lines;
}

TEST(CodeParser, MarksTheStopLineAndTheErrorFlag) {
    DspCodeOwner component;
    CMultiLineEditor editor(&component);

    editor.SetText(CString("streamout y;\r\n\r\ny = PI\r\n  + ;\r\ny = 1;"));
    editor.Recolour();
    EXPECT_EQ(component.error, 1);
    for (int line = 0; line < editor.GetLineCount(); ++line)
        EXPECT_EQ(editor.GetLineFlags(line), line == 2 ? 1 : 0) << line;
    EXPECT_EQ(editor.GetLineColours().size(), 5u);

    // After the directive a named constant is no name: the parse stops on its line.
    editor.SetText(CString("#COMPATIBILITY_3_0_8\nstreamout y;\ny = PI;"));
    editor.Recolour();
    EXPECT_EQ(component.error, 1);
    EXPECT_EQ(editor.GetLineFlags(1), 0);
    EXPECT_EQ(editor.GetLineFlags(2), 1);

    editor.SetText(CString("streamout y;\ny = PI;"));
    // 0x101 is the error mark, bit 0, together with another flag. Recolouring must take away the
    // mark and leave 0x100, as that bit isn't the parser's.
    editor.SetLineFlags(0, 0x101);
    editor.Recolour();
    EXPECT_EQ(component.error, 0);
    EXPECT_EQ(editor.GetLineFlags(0), 0x100);
    EXPECT_EQ(editor.GetLineFlags(1), 0);

    editor.SetText(CString(""));
    // Set by hand, so that the 0 below shows the flag was cleared for an empty text and not just
    // left over from the run before.
    component.error = 1;
    editor.Recolour();
    EXPECT_EQ(component.error, 0);
    EXPECT_TRUE(editor.GetLineColours().empty());
}

TEST(CodeParser, RangesPerLine) {
    DspCodeOwner component;
    CMultiLineEditor editor(&component);
    editor.SetText(CString("streamin x;"));
    editor.Recolour();
    const std::vector<std::vector<ColourRange>> oneLine = {
        {{0, 7, kDspColourMagenta}, {8, 8, 0}, {9, 9, kDspColourBlue}, {10, 10, kDspColourMagenta}}};
    EXPECT_EQ(Lines(editor), oneLine);

    // Ranges count from their own line's start and cover uncoloured characters with colour 0. That
    // is why one table fits the three line endings, though the third line starts at offset 15 with
    // CR LF and at 13 with the others. An empty line has an empty list.
    const std::vector<std::vector<ColourRange>> expected = {
        {{0, 7, kDspColourMagenta}, {8, 8, 0}, {9, 9, kDspColourBlue}, {10, 10, kDspColourMagenta}},
        {},
        {{0, 0, 0}, {1, 1, kDspColourBlue}, {2, 2, 0}, {3, 3, kDspColourMagenta}, {4, 4, 0}, {5, 5, kDspColourBlue}, {6, 6, kDspColourMagenta}},
    };
    for (const char* text : {"streamin x;\r\n\r\n x = x;", "streamin x;\n\n x = x;", "streamin x;\r\r x = x;"}) {
        SCOPED_TRACE(text);
        editor.SetText(CString(text));
        editor.Recolour();
        EXPECT_EQ(editor.GetLineCount(), 3);
        EXPECT_EQ(Lines(editor), expected);
    }
}

// ---- Agreement with the translator's parse over the corpus and its mutations --------

std::vector<std::string> CorpusTexts() {
    return ReadDspCorpus({"tests/data/dsp/m1-12"});
}

std::vector<std::string> Mutations(const std::string& text) {
    // The unchanged text comes first, so the callers check it along with its variants.
    std::vector<std::string> mutations{text};
    for (std::size_t i = text.find(';'); i != std::string::npos; i = text.find(';', i + 1))
        mutations.push_back(text.substr(0, i) + text.substr(i + 1));
    // Swap neighbouring space-separated tokens.
    std::vector<std::size_t> spaces;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ')
            spaces.push_back(i);
    }
    // Takes the two pieces after a space and swaps them: in "a b c" the spaces are at 1 and 3, so
    // a is 2, b is 4, end is 5 and the result is "a c b".
    for (std::size_t k = 0; k + 1 < spaces.size(); k += 3) {
        const std::size_t a = spaces[k] + 1;
        const std::size_t b = spaces[k + 1] + 1;
        const std::size_t end = k + 2 < spaces.size() ? spaces[k + 2] : text.size();
        // Two spaces in a row, or one at the very end, leave the second piece empty, and there is
        // nothing to swap.
        if (b >= end)
            continue;
        const std::string first = text.substr(a, b - 1 - a);
        const std::string second = text.substr(b, end - b);
        mutations.push_back(text.substr(0, a) + second + " " + first + text.substr(end));
    }
    // Prefixes from the empty text on, in steps of 7 bytes, so texts also end inside names,
    // numbers and comments.
    for (std::size_t cut = 0; cut < text.size(); cut += 7)
        mutations.push_back(text.substr(0, cut));
    return mutations;
}

TEST(DspColour, StopsWhereTheTranslatorsParseStops) {
    const std::vector<std::string> corpus = CorpusTexts();
    ASSERT_FALSE(corpus.empty());
    int rejected = 0;
    for (const std::string& text : corpus) {
        for (const std::string& mutation : Mutations(text)) {
            CDspNullActions recogniser;
            const DspParseResult expected = recogniser.DspGrammer(mutation);
            DspSpanList spans;
            const int position = ColourWholeDspText(mutation, spans);
            // The grammar run without actions is the reference: both must accept the same texts
            // and stop at the same offset.
            ASSERT_EQ(position, expected.accepted ? -1 : static_cast<int>(expected.stopOffset)) << mutation;
            rejected += expected.accepted ? 0 : 1;
            for (const DspColourSpan& span : spans) {
                ASSERT_LE(0, span.first);
                ASSERT_LE(span.first, span.last);
                ASSERT_LT(span.last, static_cast<int>(mutation.size()));
            }
        }
    }
    // Without a single rejected text the comparison of stop offsets would have tested nothing.
    EXPECT_GT(rejected, 0);
}

TEST(DspColour, ThreadsColourAlike) {
    std::vector<std::string> texts;
    for (const std::string& text : CorpusTexts()) {
        for (const std::string& mutation : Mutations(text))
            texts.push_back(mutation);
    }
    std::vector<DspSpanList> alone(texts.size());
    std::vector<int> positions(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        positions[i] = ColourWholeDspText(texts[i], alone[i]);
    // Sized before the threads start: each thread writes to its own row and to elements that
    // already exist, so nothing is reallocated while they run, and texts is only read.
    std::vector<std::vector<DspSpanList>> together(2, std::vector<DspSpanList>(texts.size()));
    std::vector<std::vector<int>> togetherPositions(2, std::vector<int>(texts.size()));
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 2; ++t) {
        // t is copied because the loop goes on changing it while the thread runs.
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < texts.size(); ++i)
                togetherPositions[t][i] = ColourWholeDspText(texts[i], together[t][i]);
        });
    }
    // Both must have ended before their rows are compared, and the vectors they refer to must
    // outlive them.
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t t = 0; t < 2; ++t) {
        EXPECT_EQ(togetherPositions[t], positions);
        EXPECT_TRUE(together[t] == alone);
    }
}

}  // namespace

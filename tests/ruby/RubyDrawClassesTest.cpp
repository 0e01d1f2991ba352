// The script drawing classes run as scripts in a Ruby component: colours,
// fonts, string formats, pens, caps and paths, their dump texts, and the
// Colour, Pen, Font and StringFormat pins in both directions.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <clocale>
#include <fstream>
#include <string>

#include "platform/gdiplus/Graphics.h"
#include "support/TemporaryFolder.h"
#include "ruby/RubyDrawClasses.h"
#include "ruby/RubyDrawText.h"
#include "ruby/RubyWorkItems.h"
#include "tests/ruby/RubyComponentFixture.h"

namespace {

using namespace ConnectorType;

// Scripts build drawing objects inside a component, and the tests read them back as the text of an
// expression, as library objects pulled through typed pins, or as pixels painted with a script's
// pen. MakeDrawing fixes the pin numbers, Run executes code that leaves objects in $intern_outs
// for a later pull, and Answer turns a value or an exception into text. The oracle tests gather
// such answers in a file and let a Python script judge them. The pixel tests post a DrawItem to
// the Ruby host and then probe the Surface it shares with them. The last tests call the dump,
// parse and keyword functions without a component.
class RubyDrawClassesTest : public RubyComponentTest {
protected:
    // Output 0 is a String; 1 a Colour, 2 a Pen, 3 a Font, 4 a StringFormat.
    CInstRubyEdit* MakeDrawing() {
        // The order of the outputs is a contract with the tests, which address them by index:
        // $intern_outs[2] in a script and R2L_GetPen(..., 2) both mean the pen. Moving an entry
        // here would break them.
        return Make("", {{String, "s"}},
                    {{String, "text"}, {Colour, "c"}, {Pen, "p"}, {Font, "f"}, {StringFormat, "sf"}});
    }

    // Runs code in the component's object (outputs written through $intern_outs).
    void Run(CInstRubyEdit* component, const std::string& code) {
        // PostRun takes no code as an argument, so the new code has to be in the component before
        // the call. The old code is saved first and put back last, so a Run leaves behind its
        // outputs but not its script.
        const CString saved = component->GetCode();
        component->SetCode(CString(code));
        component->PostRun(false, false);
        component->SetCode(saved);
    }

    // The text an expression gives, or the class of what it raised.
    std::string Answer(CInstRubyEdit* component, const std::string& expression) {
        // The parentheses make several statements joined by semicolons count as one value, that of
        // the last. A plain rescue catches StandardError and its subclasses, TypeError among them,
        // so Color.new(nil) answers "raised TypeError" instead of ending the run. A syntax error
        // is not a StandardError and would not be turned into text.
        return Ask(component, "begin\n(" + expression + ")\nrescue => e\n'raised ' + e.class.name\nend");
    }
};

// ---------------------------------------------------------------------------
// Colours.

TEST_F(RubyDrawClassesTest, ColoursFromTheirArgumentCounts) {
    struct Case {
        const char* expression;
        const char* answer;
    };
    // One number is a grey, two are alpha and grey, three are red, green and blue, four or more
    // start with alpha. Numbers keep their low eight bits after truncation: 300 becomes 44, -1
    // becomes 255, 2.9 becomes 2, and 2**40 + 7 becomes 7. Loaded texts wrap the same way, and a
    // piece that is not a number or is empty counts as 0. A lone '7' goes to blue, the last field,
    // not to alpha.
    const Case cases[] = {
        {"Color.new.getARGB", "[255, 0, 0, 0]"},
        {"Color.new(300).getARGB", "[255, 44, 44, 44]"},
        {"Color.new(128, 10).getARGB", "[128, 10, 10, 10]"},
        {"Color.new(1, 2, 3).getARGB", "[255, 1, 2, 3]"},
        {"Color.new(1, 2, 3)._dump(0)", "255:1:2:3"},
        {"Color.new(-1, 256, 2.9, 4, 99).getARGB", "[255, 0, 2, 4]"},
        {"Color.new(2**40 + 7).getARGB", "[255, 7, 7, 7]"},
        {"Color._load('7').getARGB", "[0, 0, 0, 7]"},
        {"Color._load('1:2:3:4:5').getARGB", "[1, 2, 3, 4]"},
        {"Color._load('x:300:-1:').getARGB", "[0, 44, 255, 0]"},
        {"c = Color.new(5); c.setARGB(9, 8, 7, 6).equal?(c)", "true"},
        {"Color.new(9, 8, 7, 6).dup.getARGB", "[9, 8, 7, 6]"},
        {"Marshal.load(Marshal.dump(Color.new(9, 8, 7, 6))).getARGB", "[9, 8, 7, 6]"},
        {"Color.new(nil)", "raised TypeError"},
        {"Color.new('5')", "raised TypeError"},
        {"Color._load(5)", "raised TypeError"},
        {"Color.instance_method(:getARGB).bind(Object.new).call", "raised TypeError"},
    };
    auto* component = MakeDrawing();
    for (const Case& c : cases) {
        // The failure message carries the expression, since the rows share one assertion and the
        // answer alone would not tell which row it came from.
        EXPECT_EQ(Answer(component, c.expression), c.answer) << c.expression;
    }
}

// ---------------------------------------------------------------------------
// Fonts and string formats.

TEST_F(RubyDrawClassesTest, FontsKeepTheirNameSizeAndStyle) {
    struct Case {
        const char* expression;
        const char* answer;
    };
    // The last field is the sum of the style bits bold 1, italic 2, underline 4 and strikeout 8,
    // so 'BOLD Underline' gives 1 + 4 = 5. Styles may come as a string, a symbol, an integer or
    // digits in a string, and nil means regular. An empty family name becomes Arial Black. A size
    // that is not a number is kept and dumped as nan, while a size of the wrong type raises.
    const Case cases[] = {
        {"Font.new('Arial', 12, 'bold')._dump(0)", "Arial:12.000000:1"},
        {"Font.new('Arial', 12, 1)._dump(0)", "Arial:12.000000:1"},
        {"Font.new('Arial', 12, 'BOLD Underline')._dump(0)", "Arial:12.000000:5"},
        {"Font.new('Arial', 12, '3')._dump(0)", "Arial:12.000000:3"},
        {"Font.new('Arial', 12, nil)._dump(0)", "Arial:12.000000:0"},
        {"Font.new('Arial', 12, :strikeout)._dump(0)", "Arial:12.000000:8"},
        {"Font.new('', 1, 'italic')._dump(0)", "Arial Black:1.000000:2"},
        {"Font.new('Times New Roman', 7.5, 0)._dump(0)", "Times New Roman:7.500000:0"},
        // Not installed: the record keeps what was asked for.
        {"Font.new('No Such Family Xyz', 9, 3)._dump(0)", "No Such Family Xyz:9.000000:3"},
        {"Font._load('No Such Family Xyz:9.5:2')._dump(0)", "No Such Family Xyz:9.500000:2"},
        {"Font._load('Arial:12.000000:1')._dump(0)", "Arial:12.000000:1"},
        {"Marshal.load(Marshal.dump(Font.new('Arial', 12, 1)))._dump(0)", "Arial:12.000000:1"},
        {"Font.new(5, 12, 0)", "raised TypeError"},
        {"Font.new('Arial', 'big', 0)", "raised TypeError"},
        {"Font.new('Arial', 0.0 / 0.0, 0)._dump(0)", "Arial:nan:0"},
        {"Font.allocate", "raised TypeError"},
    };
    auto* component = MakeDrawing();
    for (const Case& c : cases) {
        EXPECT_EQ(Answer(component, c.expression), c.answer) << c.expression;
    }
}

// A fresh format is set up for each row and read back through the library, so the columns a row
// does not touch pin the defaults: no flags, near alignment both ways, and trimming 1, which is by
// character.
TEST_F(RubyDrawClassesTest, StringFormatsSetByKeywordsAndIntegers) {
    struct Case {
        const char* setup;
        int flags;
        int alignment;
        int lineAlignment;
        int trimming;
    };
    // Flag words combine within one call: DirectionVertical 2 and NoWrap 4096 give 4098, NoWrap
    // and NoClip give 4096 + 16384 = 20480. A second setFlags replaces the first, so 'wrap'
    // followed by 'vert' leaves just 2. An alignment must match its keyword exactly: 'Right ' with
    // a trailing space falls back to 0, and so does 'right' given to the line alignment. An empty
    // trimming text gives 0, not the default 1.
    const Case cases[] = {
        {"", 0, 0, 0, 1},
        {"f.setFlags('DirectionVertical NoWrap')", 4098, 0, 0, 1},
        {"f.setFlags('nowrap noclip')", 20480, 0, 0, 1},
        {"f.setFlags('wrap'); f.setFlags('vert')", 2, 0, 0, 1},
        {"f.setFlags(6)", 6, 0, 0, 1},
        {"f.setFlags(nil)", 0, 0, 0, 1},
        {"f.setAlignment(:right)", 0, 2, 0, 1},
        {"f.setAlignment('Right ')", 0, 0, 0, 1},
        {"f.setAlignment('Centre'); f.setLineAlignment(:bottom)", 0, 1, 2, 1},
        {"f.setLineAlignment('right')", 0, 0, 0, 1},
        {"f.setAlignment(1)", 0, 1, 0, 1},
        {"f.setTrimming('ellipsis word')", 0, 0, 0, 4},
        {"f.setTrimming('ellipsis path')", 0, 0, 0, 5},
        {"f.setTrimming('word')", 0, 0, 0, 2},
        {"f.setTrimming('Character')", 0, 0, 0, 1},
        {"f.setTrimming('dots')", 0, 0, 0, 3},
        {"f.setTrimming(3)", 0, 0, 0, 3},
        {"f.setTrimming('')", 0, 0, 0, 0},
    };
    auto* component = MakeDrawing();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        // The script is assembled as constructor, setup, then the store into output 4, so an empty
        // setup tests the untouched object.
        Run(component, std::string("f = StringFormat.new\n") + c.setup + "\n$intern_outs[4] = f");
        const Gdiplus::StringFormat* format = component->R2L_GetStringFormat(bench.NewTriggerId(), 4);
        // The fatal form of the check is needed here, because the lines below dereference the
        // pointer.
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->GetFormatFlags(), c.flags);
        EXPECT_EQ(format->GetAlignment(), c.alignment);
        EXPECT_EQ(format->GetLineAlignment(), c.lineAlignment);
        EXPECT_EQ(format->GetTrimming(), c.trimming);
    }
}

// Marshal works through the class's _dump and _load, so a round trip can carry no more than the
// three numbers in the text: flags, alignment and line alignment.
TEST_F(RubyDrawClassesTest, StringFormatDumpsKeepFlagsAndAlignmentsButNotTrimming) {
    auto* component = MakeDrawing();
    // One run fills two outputs: the raw text for comparison and the reloaded object. The trimming
    // is set to 5 on purpose, so that a value surviving the trip could be told from the default of
    // 1.
    Run(component,
        "f = StringFormat.new; f.setFlags(4096); f.setAlignment(2); f.setLineAlignment(1); f.setTrimming(5)\n"
        "$intern_outs[0] = f._dump(0)\n$intern_outs[4] = Marshal.load(Marshal.dump(f))");
    EXPECT_STREQ(component->R2L_GetString(0, 0).GetString(), "4096:2:1");
    const Gdiplus::StringFormat* format = component->R2L_GetStringFormat(bench.NewTriggerId(), 4);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->GetFormatFlags(), 4096);
    EXPECT_EQ(format->GetAlignment(), 2);
    EXPECT_EQ(format->GetLineAlignment(), 1);
    // A new format's trimming (character), not the one dumped.
    EXPECT_EQ(format->GetTrimming(), Gdiplus::StringTrimmingCharacter);
    // Alignments run from 0 to 2. The 7 is outside that range and becomes 0, while its neighbours,
    // the flags 1 and the line alignment 2, are kept.
    EXPECT_EQ(Answer(component, "StringFormat._load('1:7:2')._dump(0)"), "1:0:2");
    // The setter's answer has an empty text, as nil would, so calls cannot be chained on it.
    // Color's setARGB differs: it returns its own object.
    EXPECT_EQ(Answer(component, "StringFormat.new.setFlags(1)"), "");
}

// Marshal blobs read by a separate interpreter whose classes only return
// the dumped texts; the texts do not follow the process locale.
TEST_F(RubyDrawClassesTest, MarshalBlobsCarryTheDumpTextsWhateverTheLocale) {
    // A machine without the German locale checks the C locale only.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    auto* component = MakeDrawing();
    // A blob is binary and may hold zero bytes, so it leaves the script as hex digits, two for
    // each byte. All four classes go into one array to be dumped while the locale is set.
    const std::string hex = Answer(component,
                                   "Marshal.dump([Color.new(1, 2, 3), Font.new('Arial', 12, 'bold'), "
                                   "Pen.new(Color.new(4, 5, 6), 0.5), StringFormat.new]).unpack1('H*')");
    // The locale belongs to the whole process, so it goes back to C, the one a program starts
    // with, before anything else runs.
    std::setlocale(LC_ALL, "C");
    std::string bytes;
    // Each step turns two digits into one byte, so "04" becomes the byte 4. Comparing i + 1 with
    // the size keeps a full pair inside the text and gives no bytes for an empty one.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    TemporaryFolder folder;
    // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
    // closed before the command below opens it. The same holds for the script written next. Binary
    // mode keeps the bytes from being translated.
    std::ofstream(folder.Path("blob"), std::ios::binary) << bytes;
    // Marshal looks classes up by name, so the reader defines the four names itself. Their _load
    // returns the text it is given, which makes the loaded array a list of plain strings that join
    // can print.
    std::ofstream(folder.Path("read.rb"))
        << "%w[Color Font Pen StringFormat].each { |n| Object.const_set(n, Class.new { def self._load(t) = t }) }\n"
           "puts Marshal.load(File.binread(ARGV[0])).join('|')\n";
    std::string output;
    const int status = CaptureCommand("LC_ALL=C /usr/bin/ruby3.1 " + folder.Path("read.rb").string() + " " +
                                          folder.Path("blob").string(),
                                      output);
    EXPECT_EQ(status, 0) << output;
    // The decimals carry a point although the dump was made under the German locale, where C
    // formatting would write 12,000000 and 0,500000. A comma here would mean that the locale had
    // leaked into saved data.
    EXPECT_EQ(output, "255:1:2:3|Arial:12.000000:1|255:4:5:6:0.500000|0:0:0\n");
}

// ---------------------------------------------------------------------------
// Pens and caps.

TEST_F(RubyDrawClassesTest, PensFromTheirArgumentsAndTheirDumps) {
    struct Case {
        const char* expression;
        const char* answer;
    };
    // A dump is the colour's four numbers and then the width with six decimals; other settings,
    // such as the dash style, have no place in it. Unsuitable constructor arguments are replaced
    // quietly: a 5 for the colour gives opaque black, an 'x' for the width gives 0. setWidth is
    // stricter and raises on a string. A lone '7' loads as the width, the last field, with a
    // colour of zeros. setColor and setBrush leave the pen alone when given another pen.
    const Case cases[] = {
        {"Pen.new._dump(0)", "255:0:0:0:1.000000"},
        {"Pen.new(Color.new(1, 2, 3))._dump(0)", "255:1:2:3:1.000000"},
        {"Pen.new(5, 3)._dump(0)", "255:0:0:0:3.000000"},
        {"Pen.new(Color.new(9, 8, 7, 6), 2.5, :ignored).getWidth", "2.5"},
        {"Pen.new(Color.new(1, 2, 3), 'x').getWidth", "0.0"},
        {"Pen._load('128:1:2:3:0.5')._dump(0)", "128:1:2:3:0.500000"},
        {"Pen._load('7')._dump(0)", "0:0:0:0:7.000000"},
        {"p = Pen.new; p.setWidth(2); p.getWidth", "2.0"},
        {"Pen.new.setWidth('2')", "raised TypeError"},
        {"p = Pen.new; p.setColor(Pen.new); p._dump(0)", "255:0:0:0:1.000000"},
        {"p = Pen.new; p.setBrush(Pen.new(Color.new(1, 2, 3))); p._dump(0)", "255:0:0:0:1.000000"},
        {"p = Pen.new(Color.new(4, 5, 6), 4); p.setDashStyle(1); Marshal.load(Marshal.dump(p))._dump(0)",
         "255:4:5:6:4.000000"},
        {"Pen.instance_method(:getWidth).bind(Color.new).call", "raised TypeError"},
    };
    auto* component = MakeDrawing();
    for (const Case& c : cases) {
        EXPECT_EQ(Answer(component, c.expression), c.answer) << c.expression;
    }
}

// A new pen is one unit wide with the remaining settings at 0. Each row changes a few of them, and
// the other columns check that nothing else moved with them.
TEST_F(RubyDrawClassesTest, PenSettingsReadBackThroughThePenPin) {
    struct Case {
        const char* setup;
        float width;
        int dash;
        int startCap;
        int endCap;
        int dashCap;
        int join;
        int alignment;
    };
    // Integers and keywords do not accept the same things. 255 is kept as an end cap but refused
    // as a start cap, and the dash cap enumeration has no value 1, so that number leaves 0 while
    // 'Round' gives 2. A Float is not taken as a dash style: 3.0 gives solid where 3 gives
    // dash-dot. 'dash dot' with a space is no keyword, but 'dashdot' is, and symbols work like
    // strings.
    const Case cases[] = {
        {"", 1.0f, 0, 0, 0, 0, 0, 0},
        {"p.setEndCap(255); p.setStartCap(255)", 1.0f, 0, 0, 255, 0, 0, 0},
        {"p.setDashStyle('dash dot')", 1.0f, 0, 0, 0, 0, 0, 0},
        {"p.setDashStyle('dashdot')", 1.0f, 3, 0, 0, 0, 0, 0},
        {"p.setDashStyle(:DashDotDot)", 1.0f, 4, 0, 0, 0, 0, 0},
        {"p.setDashStyle(3)", 1.0f, 3, 0, 0, 0, 0, 0},
        {"p.setDashStyle(3.0)", 1.0f, 0, 0, 0, 0, 0, 0},
        {"p.setDashCap(1)", 1.0f, 0, 0, 0, 0, 0, 0},
        {"p.setDashCap('Round')", 1.0f, 0, 0, 0, 2, 0, 0},
        {"p.setAlignment(nil)", 1.0f, 0, 0, 0, 0, 0, 0},
        {"p.setAlignment('inset')", 1.0f, 0, 0, 0, 0, 0, 1},
        {"p.setLineJoin(:miterclipped); p.setStartCap('diamondanchor')", 1.0f, 0, 19, 0, 0, 3, 0},
        // A dup keeps colour and width only.
        {"q = Pen.new(Color.new(1, 2, 3), 4); q.setDashStyle(2); q.setEndCap(2); p = q.dup", 4.0f, 0, 0, 0, 0, 0, 0},
    };
    auto* component = MakeDrawing();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        // The setup sits between the constructor and the store, so it may also assign another
        // object to p, as the row with dup does.
        Run(component, std::string("p = Pen.new\n") + c.setup + "\n$intern_outs[2] = p");
        // The second argument is a zoom that multiplies the width of the pulled pen. At 1.0 the
        // width comes back as the script set it.
        const Gdiplus::Pen* pen = component->R2L_GetPen(bench.NewTriggerId(), 1.0, 2);
        ASSERT_NE(pen, nullptr);
        EXPECT_EQ(pen->GetWidth(), c.width);
        EXPECT_EQ(pen->GetDashStyle(), c.dash);
        EXPECT_EQ(pen->GetStartCap(), c.startCap);
        EXPECT_EQ(pen->GetEndCap(), c.endCap);
        EXPECT_EQ(pen->GetDashCap(), c.dashCap);
        EXPECT_EQ(pen->GetLineJoin(), c.join);
        EXPECT_EQ(pen->GetAlignment(), c.alignment);
    }
}

TEST_F(RubyDrawClassesTest, PenTransformsCustomCapsAndMiterLimits) {
    auto* component = MakeDrawing();
    // The cap goes through its own setters before the pen receives it, because the pen keeps the
    // cap as it was at that moment.
    Run(component,
        "p = Pen.new\np.scaleTransform(2, 3)\np.setMiterLimit(7)\n"
        "t = GraphicsPath.new\nt.addPolygon([[-1, 0], [1, 0], [0, 2]])\n"
        "cap = CustomLineCap.new(t, nil, 0.5)\ncap.setWidthScale(2)\ncap.setStrokeCaps(:round, 3)\n"
        "cap.setStrokeJoin('bevel')\np.setCustomEndCap(cap)\n$intern_outs[2] = p");
    const Gdiplus::Pen* pen = component->R2L_GetPen(bench.NewTriggerId(), 1.0, 2);
    ASSERT_NE(pen, nullptr);
    float elements[6] = {};
    // The six numbers are a 2 x 3 matrix stored row by row, so the horizontal scale is element 0
    // and the vertical scale is element 3. Scaling by (2, 3) therefore shows up in those two
    // places.
    ASSERT_EQ(pen->GetTransform(elements), Gdiplus::Ok);
    EXPECT_EQ(elements[0], 2.0f);
    EXPECT_EQ(elements[3], 3.0f);
    EXPECT_EQ(pen->GetMiterLimit(), 7.0f);
    // A pen with a custom cap reports the cap style 255, which is what tells it from the built-in
    // shapes.
    EXPECT_EQ(pen->GetEndCap(), Gdiplus::LineCapCustom);

    // The reset must undo the scaling just made. Neither argument gives a usable cap: the first is
    // built from nil and 5, so it has no path, and the second is a colour. Both ends have to stay
    // flat and no exception may stop the script before it stores the pen.
    Run(component,
        "p = Pen.new\np.scaleTransform(2, 3)\np.resetTransform\n"
        "p.setCustomStartCap(CustomLineCap.new(nil, 5, 0))\np.setCustomEndCap(Color.new)\n$intern_outs[2] = p");
    pen = component->R2L_GetPen(bench.NewTriggerId(), 1.0, 2);
    ASSERT_NE(pen, nullptr);
    // The array still holds 2 and 3 from the first pen, so reading 1 on the diagonal proves that
    // the matrix was written again.
    ASSERT_EQ(pen->GetTransform(elements), Gdiplus::Ok);
    EXPECT_EQ(elements[0], 1.0f);
    EXPECT_EQ(elements[3], 1.0f);
    EXPECT_EQ(pen->GetStartCap(), Gdiplus::LineCapFlat);
    EXPECT_EQ(pen->GetEndCap(), Gdiplus::LineCapFlat);
}

// Every keyword of every table, in its own case and folded the other way,
// read back through the library's getter.
TEST_F(RubyDrawClassesTest, EveryKeywordReadsBackThroughTheLibrary) {
    // A row ties a setter's name to its keyword table and to the getter that reads the result. The
    // table is held by reference, not copied, and the lambdas capture nothing, so they convert to
    // plain function pointers.
    struct Table {
        const char* setter;
        const RubyKeywordTable& table;
        int (*read)(const Gdiplus::Pen& pen);
    };
    const Table pens[] = {
        {"setDashStyle", RubyKeywords::kDashStyle, [](const Gdiplus::Pen& p) { return int{p.GetDashStyle()}; }},
        {"setAlignment", RubyKeywords::kPenAlignment, [](const Gdiplus::Pen& p) { return int{p.GetAlignment()}; }},
        {"setEndCap", RubyKeywords::kEndCap, [](const Gdiplus::Pen& p) { return int{p.GetEndCap()}; }},
        {"setStartCap", RubyKeywords::kStartCap, [](const Gdiplus::Pen& p) { return int{p.GetStartCap()}; }},
        {"setDashCap", RubyKeywords::kDashCap, [](const Gdiplus::Pen& p) { return int{p.GetDashCap()}; }},
        {"setLineJoin", RubyKeywords::kLineJoin, [](const Gdiplus::Pen& p) { return int{p.GetLineJoin()}; }},
    };
    // Flips the case of each letter, so "flat" would arrive as "FLAT". Together with the unchanged
    // text this shows that matching does not depend on how a keyword is written.
    auto swapCase = [](std::string_view text) {
        std::string swapped(text);
        for (char& ch : swapped) {
            // The cast matters because isupper is undefined for negative values, which a plain
            // char can hold.
            ch = static_cast<char>(std::isupper(static_cast<unsigned char>(ch)) ? std::tolower(ch) : std::toupper(ch));
        }
        return swapped;
    };
    auto* component = MakeDrawing();
    for (const Table& t : pens) {
        for (const RubyKeyword& keyword : t.table.keywords) {
            // The list owns both strings for the length of the loop, so the references and the
            // views taken from them stay valid in the body.
            for (const std::string& text : {std::string(keyword.text), swapCase(keyword.text)}) {
                SCOPED_TRACE(std::string(t.setter) + " " + text);
                Run(component, "p = Pen.new\np." + std::string(t.setter) + "('" + text + "')\n$intern_outs[2] = p");
                const Gdiplus::Pen* pen = component->R2L_GetPen(bench.NewTriggerId(), 1.0, 2);
                ASSERT_NE(pen, nullptr);
                // The expected number comes from the table itself. What is checked is that the
                // setter finds the keyword and that the library accepts and returns the value; the
                // literal numbers are pinned by the tests that spell them out.
                EXPECT_EQ(t.read(*pen), keyword.value);
            }
        }
    }
    // The same arrangement for string formats, with a getter that takes a format. Trimming has no
    // row, as its texts are read by ReadRubyTrimming and not through one of these tables.
    struct FormatTable {
        const char* setter;
        const RubyKeywordTable& table;
        int (*read)(const Gdiplus::StringFormat& format);
    };
    const FormatTable formats[] = {
        {"setAlignment", RubyKeywords::kAlignment,
         [](const Gdiplus::StringFormat& f) { return int{f.GetAlignment()}; }},
        {"setLineAlignment", RubyKeywords::kLineAlignment,
         [](const Gdiplus::StringFormat& f) { return int{f.GetLineAlignment()}; }},
        {"setFlags", RubyKeywords::kFormatFlags, [](const Gdiplus::StringFormat& f) { return f.GetFormatFlags(); }},
    };
    for (const FormatTable& t : formats) {
        for (const RubyKeyword& keyword : t.table.keywords) {
            for (const std::string& text : {std::string(keyword.text), swapCase(keyword.text)}) {
                SCOPED_TRACE(std::string(t.setter) + " " + text);
                Run(component,
                    "f = StringFormat.new\nf." + std::string(t.setter) + "('" + text + "')\n$intern_outs[4] = f");
                const Gdiplus::StringFormat* format = component->R2L_GetStringFormat(bench.NewTriggerId(), 4);
                ASSERT_NE(format, nullptr);
                EXPECT_EQ(t.read(*format), keyword.value);
            }
        }
    }
    // Stroke caps and joins of custom caps: read back from the cap itself.
    for (const RubyKeyword& keyword : RubyKeywords::kStrokeCap.keywords) {
        // The keyword reader is asked directly here, with no script or library object between, and
        // with the swapped spelling alone.
        EXPECT_EQ(ReadRubyKeyword(RubyKeywords::kStrokeCap, swapCase(keyword.text)), keyword.value);
    }
}

// ---------------------------------------------------------------------------
// Paths.

TEST_F(RubyDrawClassesTest, PathsAddWhatTheirArgumentsDescribe) {
    struct Case {
        const char* expression;
        const char* answer;
    };
    // A rectangle is x, y, width and height, so [1, 2, 3, 4] has its far corner at 1 + 3 = 4 and 2
    // + 4 = 6. Wrong shapes of argument add nothing instead of raising, and an entry that is no
    // point is skipped, but a line still needs two good points. Coordinates are clamped to
    // 100000000 either way. For curves, one extra number is the tension, while three are offset,
    // segment count and tension. With tension 0 the control points fall on the ends, which is why
    // points appear twice. An ellipse has 1 + 4 * 3 = 13 points, so flattening must give more.
    const Case cases[] = {
        {"GraphicsPath.new.getBounds", "[0.0, 0.0, 0.0, 0.0]"},
        {"g = GraphicsPath.new; g.addRectangle([1, 2, 3, 4]); g.getPathData",
         "[[1.0, 2.0], [4.0, 2.0], [4.0, 6.0], [1.0, 6.0]]"},
        {"g = GraphicsPath.new; g.addRectangle([1, 2, 3, 4]); g.getBounds", "[1.0, 2.0, 3.0, 4.0]"},
        {"g = GraphicsPath.new; g.addRectangle([1, 2, 3]); g.getPathData", "[]"},
        {"g = GraphicsPath.new; g.addLine([0, 0], [2, 1]); g.getPathData", "[[0.0, 0.0], [2.0, 1.0]]"},
        {"g = GraphicsPath.new; g.addLine([0, 0], 5); g.getPathData", "[]"},
        {"g = GraphicsPath.new; g.addLine([0, 1e20], [0, -1e20]); g.getPathData",
         "[[0.0, 100000000.0], [0.0, -100000000.0]]"},
        {"g = GraphicsPath.new; g.addLines([5]); g.getPathData", "[]"},
        {"g = GraphicsPath.new; g.addLines([5, [1, 2]]); g.getPathData", "[]"},
        {"g = GraphicsPath.new; g.addLines([[0, 0], 5, [1, 1]]); g.getPathData", "[[0.0, 0.0], [1.0, 1.0]]"},
        {"g = GraphicsPath.new; g.addLines; g.getPathData", "[]"},
        {"g = GraphicsPath.new; g.addCurve([[0, 0], [1, 1], [2, 0]], 0, 1); g.getPathData", "[]"},
        {"g = GraphicsPath.new; g.addCurve([[0, 0], [1, 1], [2, 0], [3, 1]], 1, 1, 0); g.getPathData",
         "[[1.0, 1.0], [1.0, 1.0], [2.0, 0.0], [2.0, 0.0]]"},
        // Floats beyond 32 bits truncate to -2147483648, which the library refuses.
        {"g = GraphicsPath.new; g.addCurve([[0, 0], [1, 1], [2, 0]], 1e10, 1.9, 0.5); g.getPathData", "[]"},
        {"g = GraphicsPath.new; g.addCurve([[0, 0], [3, 3]], 0); g.getPathData",
         "[[0.0, 0.0], [0.0, 0.0], [3.0, 3.0], [3.0, 3.0]]"},
        {"g = GraphicsPath.new; g.addPolygon([[0, 0], [4, 0], [0, 4]], 'ignored'); g.getPathData.size", "3"},
        {"g = GraphicsPath.new; g.addBeziers([[0, 0], [1, 1], [2, 1], [3, 0]]); g.getPathData.size", "4"},
        {"g = GraphicsPath.new; h = GraphicsPath.new; h.addLine([0, 0], [1, 1]); g.addPath(h, true); "
         "g.addPath(Pen.new, true); g.getPathData.size",
         "2"},
        {"g = GraphicsPath.new; g.addPie([0, 0, 2, 2], 0, 90); g.closeFigure; g.getPathData.first", "[1.0, 1.0]"},
        {"g = GraphicsPath.new; g.addEllipse([0, 0, 4, 2]); g.getBounds", "[0.0, 0.0, 4.0, 2.0]"},
        {"g = GraphicsPath.new; g.addArc([0, 0, 2, 2], 0, 90); g.getPathData.first", "[2.0, 1.0]"},
        {"g = GraphicsPath.new; g.addEllipse([0, 0, 4, 4]); g.flatten(0.01); g.getPathData.size > 13", "true"},
    };
    auto* component = MakeDrawing();
    for (const Case& c : cases) {
        EXPECT_EQ(Answer(component, c.expression), c.answer) << c.expression;
    }
}

TEST_F(RubyDrawClassesTest, PathHitTestsCountPixelsOfTheDefaultGridStep) {
    struct Case {
        const char* expression;
        const char* answer;
    };
    // This text goes in front of each expression, so the rows start from the same new 2 x 2 square
    // and cannot affect one another.
    const char* square = "g = GraphicsPath.new; g.addRectangle([0, 0, 2, 2]); ";
    // A pen 0.25 wide covers 0.125 on each side of the edge, so the point at 0.1 is on the outline
    // and the one at 0.3 is not. Without a real pen the outline test says false, and an instance
    // of a subclass does not count as one. Widening by a 0.5 pen moves the bounds out by 0.25: the
    // left side goes to about -0.25 and the width to about 2.5. The pen itself keeps its width.
    const Case cases[] = {
        {"g.isVisible", "false"},
        {"g.isVisible([1, 1])", "true"},
        {"g.isVisible([3, 1])", "false"},
        {"g.isVisible([1.9, 1.9])", "true"},
        {"g.isVisible(5)", "false"},
        {"g.isOutlineVisible([0, 1])", "false"},
        {"g.isOutlineVisible([0, 1], Pen.new(Color.new, 0.25))", "true"},
        {"g.isOutlineVisible([0.1, 1], Pen.new(Color.new, 0.25))", "true"},
        {"g.isOutlineVisible([0.3, 1], Pen.new(Color.new, 0.25))", "false"},
        {"g.isOutlineVisible([1, 1], Pen.new(Color.new, 0.25))", "false"},
        {"g.isOutlineVisible([0, 1], Color.new)", "false"},
        {"class MyPen < Pen; end; g.isOutlineVisible([0, 1], MyPen.new(Color.new, 0.25))", "false"},
        // Only a View may stand in the optional place: a font is not read as one.
        {"g.isVisible([1, 1], Font.new('Arial', 12, 0))", "raised TypeError"},
        {"g.isOutlineVisible([0, 1], Pen.new, Font.new('Arial', 12, 0))", "raised TypeError"},
        {"g.widen(Pen.new, 5)", "raised TypeError"},
        {"g.widen(Color.new); g.getPathData", "[[0.0, 0.0], [2.0, 0.0], [2.0, 2.0], [0.0, 2.0]]"},
        {"g.widen; g.getBounds", "[0.0, 0.0, 2.0, 2.0]"},
        {"p = Pen.new(Color.new, 0.5); g.widen(p); b = g.getBounds; [b[0] < -0.2, b[2] > 2.4, p.getWidth]",
         "[true, true, 0.5]"},
    };
    auto* component = MakeDrawing();
    for (const Case& c : cases) {
        EXPECT_EQ(Answer(component, std::string(square) + c.expression), c.answer) << c.expression;
    }
}

// Points and bounds of paths judged by tests/oracles/gdip_paths.py, which
// computes them from GDI+'s documented conventions.
TEST_F(RubyDrawClassesTest, PathPointsFollowTheDocumentedConventions) {
    // Both strings describe the same figure in two notations. They have to be changed together, or
    // the oracle judges a shape that the script did not build.
    struct Case {
        const char* recipe;  // for the oracle
        const char* script;  // what adds it to the path g
    };
    // In a curve recipe the first number is the tension. The first curve leaves it out of the
    // script and states 0.5 for the oracle, which pins the default. In curve3 the numbers are
    // offset, segment count and tension, followed by the points.
    const Case cases[] = {
        {"rect 1 2 3 4", "g.addRectangle([1, 2, 3, 4])"},
        {"ellipse 0 0 4 2", "g.addEllipse([0, 0, 4, 2])"},
        {"ellipse 1 2 3 5", "g.addEllipse([1, 2, 3, 5])"},
        {"ellipse -2 -1 2.5 0.5", "g.addEllipse([-2, -1, 2.5, 0.5])"},
        {"arc 0 0 4 4 0 90", "g.addArc([0, 0, 4, 4], 0, 90)"},
        {"arc 0 0 4 4 90 180", "g.addArc([0, 0, 4, 4], 90, 180)"},
        {"arc 0 0 4 4 45 60", "g.addArc([0, 0, 4, 4], 45, 60)"},
        {"pie 0 0 4 4 0 90", "g.addPie([0, 0, 4, 4], 0, 90)"},
        {"curve 0.5 0 0 2 2 4 0 6 2", "g.addCurve([[0, 0], [2, 2], [4, 0], [6, 2]])"},
        {"curve 1 0 0 2 2 4 0 6 2", "g.addCurve([[0, 0], [2, 2], [4, 0], [6, 2]], 1)"},
        {"curve 0 0 0 2 2 4 0", "g.addCurve([[0, 0], [2, 2], [4, 0]], 0)"},
        {"curve3 1 2 0.5 0 0 2 2 4 0 6 2", "g.addCurve([[0, 0], [2, 2], [4, 0], [6, 2]], 1, 2, 0.5)"},
        {"closedcurve 0.5 0 0 4 0 4 4 0 4", "g.addClosedCurve([[0, 0], [4, 0], [4, 4], [0, 4]])"},
        {"closedcurve 1 0 0 4 0 2 3", "g.addClosedCurve([[0, 0], [4, 0], [2, 3]], 1)"},
    };
    auto* component = MakeDrawing();
    std::string lines;
    for (const Case& c : cases) {
        const std::string make = "g = GraphicsPath.new; " + std::string(c.script) + "; ";
        // Each case gives two questions, recipe and answer separated by a bar. The first row
        // yields "rect 1 2 3 4 | 1.0 2.0 4.0 2.0 4.0 6.0 1.0 6.0", then "bounds rect 1 2 3 4 | 1.0
        // 2.0 3.0 4.0". An exception would stand in the answer's place as "raised" and the class
        // name, so it reaches the oracle too.
        lines += std::string(c.recipe) + " | " + Answer(component, make + "g.getPathData.flatten.join(' ')") + "\n";
        lines += "bounds " + std::string(c.recipe) + " | " + Answer(component, make + "g.getBounds.join(' ')") + "\n";
    }
    TemporaryFolder folder;
    std::ofstream(folder.Path("paths.txt")) << lines;
    std::string output;
    // The exit status is the verdict. What the oracle prints is kept for the failure message,
    // since one call judges the whole file.
    const int status = CaptureCommand("/usr/bin/python3 " + SourcePath("tests/oracles/gdip_paths.py").string() +
                                          " check " + folder.Path("paths.txt").string(),
                                      output);
    EXPECT_EQ(status, 0) << output;
}

// Hit tests at the default grid step judged by the same oracle: a point
// inside the winding fill, or on the outline a pen strokes.
TEST_F(RubyDrawClassesTest, PathHitTestsFollowTheWindingFillAndThePensWidth) {
    struct Point {
        double x;
        double y;
    };
    // The table holds no expected answers; the oracle works them out from the shape and the point.
    // The width is text, not a number, because it is pasted unchanged into both the recipe and the
    // script.
    struct Case {
        const char* shapes;  // for the oracle, figures joined by +
        const char* script;  // what adds them to the path g
        const char* width;   // the pen's width for isOutlineVisible; null for isVisible
        std::vector<Point> points;
    };
    // The points lie close to the edges on purpose. A 0.5 pen on the 4 x 4 square reaches 0.25 to
    // each side, so x 0.1 is on the line and 0.35 is not. On the 6 x 4 ellipse a pen 1 wide covers
    // y 3.5 to 4.5 at the bottom, so 4.4 and 3.6 hit while 4.6 misses.
    const Case cases[] = {
        {"rect 0 0 4 4", "g.addRectangle([0, 0, 4, 4])", nullptr, {{2, 2}, {5, 2}, {3.9, 0.1}, {-0.1, 2}, {2, 4.2}}},
        {"ellipse 0 0 4 2", "g.addEllipse([0, 0, 4, 2])", nullptr, {{3.9, 1}, {3.9, 1.5}, {2, 0.1}, {0.2, 0.2}, {2, 1.9}}},
        // Ellipses run the way rectangles do, so a winding fill keeps what they nest.
        {"rect 0 0 4 4 + ellipse 1 1 2 2", "g.addRectangle([0, 0, 4, 4]); g.addEllipse([1, 1, 2, 2])", nullptr, {{2, 2}, {0.5, 0.5}, {4.5, 2}}},
        {"ellipse 0 0 6 6 + ellipse 2 2 2 2", "g.addEllipse([0, 0, 6, 6]); g.addEllipse([2, 2, 2, 2])", nullptr, {{3, 3}, {1, 3}, {0.2, 0.2}}},
        {"pie 0 0 4 4 0 90", "g.addPie([0, 0, 4, 4], 0, 90)", nullptr, {{3, 3}, {1, 3}, {2.5, 2.2}, {3, 1}}},
        {"pie 0 0 4 4 90 180", "g.addPie([0, 0, 4, 4], 90, 180)", nullptr, {{1, 2}, {3, 2}, {1.5, 0.5}}},
        {"arc 0 0 4 4 0 180", "g.addArc([0, 0, 4, 4], 0, 180)", nullptr, {{2, 3}, {2, 1}}},
        {"closedcurve 0.5 0 0 4 0 4 4 0 4", "g.addClosedCurve([[0, 0], [4, 0], [4, 4], [0, 4]])", nullptr, {{2, 2}, {5, 5}, {4.1, 2}, {2, -0.3}}},
        {"rect 0 0 4 4", "g.addRectangle([0, 0, 4, 4])", "0.5", {{0.1, 2}, {0.35, 2}, {2, -0.1}, {2, 2}, {4.1, 3}}},
        {"ellipse 0 0 4 4", "g.addEllipse([0, 0, 4, 4])", "0.5", {{4.1, 2}, {3.6, 2}, {2, 0.1}, {2, 2}}},
        {"ellipse 0 0 6 4", "g.addEllipse([0, 0, 6, 4])", "1", {{3, 4.4}, {3, 4.6}, {3, 3.6}, {0.3, 2}}},
        {"pie 0 0 4 4 0 90", "g.addPie([0, 0, 4, 4], 0, 90)", "0.5", {{2, 3}, {3, 3}, {3, 2.1}, {3.4, 3.4}}},
        {"rect 0 0 4 4 + ellipse 1 1 2 2", "g.addRectangle([0, 0, 4, 4]); g.addEllipse([1, 1, 2, 2])", "0.5", {{2, 1.1}, {2, 2}, {0, 2}, {0.5, 2}}},
    };
    auto* component = MakeDrawing();
    std::string lines;
    for (const Case& c : cases) {
        for (const Point& point : c.points) {
            // to_string writes six decimals without an exponent, and the same digits go to the
            // oracle and to the script. A difference in the answers therefore cannot come from two
            // spellings of one point.
            const std::string at = std::to_string(point.x) + " " + std::to_string(point.y);
            const std::string xy = "[" + std::to_string(point.x) + ", " + std::to_string(point.y) + "]";
            const std::string make = "g = GraphicsPath.new; " + std::string(c.script) + "; ";
            // A null width selects the fill test. Otherwise the pen's width becomes the first
            // number of the question and the width of the pen built in the script.
            if (c.width == nullptr) {
                lines += "visible " + std::string(c.shapes) + " at " + at + " | " +
                         Answer(component, make + "g.isVisible(" + xy + ")") + "\n";
            } else {
                lines += "outline " + std::string(c.width) + " " + c.shapes + " at " + at + " | " +
                         Answer(component, make + "g.isOutlineVisible(" + xy + ", Pen.new(Color.new, " + c.width +
                                               "))") +
                         "\n";
            }
        }
    }
    TemporaryFolder folder;
    std::ofstream(folder.Path("hits.txt")) << lines;
    std::string output;
    const int status = CaptureCommand("/usr/bin/python3 " + SourcePath("tests/oracles/gdip_paths.py").string() +
                                          " check " + folder.Path("hits.txt").string(),
                                      output);
    // The questions are printed along with the oracle's output, so the script's own answers can be
    // read when the check fails.
    EXPECT_EQ(status, 0) << output << lines;
}

// ---------------------------------------------------------------------------
// Pins.

TEST_F(RubyDrawClassesTest, OutputsHandOutClonesOfObjectsOfTheirPinType) {
    auto* component = MakeDrawing();
    // The pen is also kept in a global, so that its width can be asked for after a zoomed pull has
    // been made from the output.
    Run(component,
        "$pen = Pen.new(Color.new(255, 0, 0), 0.5)\n"
        "$intern_outs[1] = Color.new(1, 2, 3)\n$intern_outs[2] = $pen\n"
        "$intern_outs[3] = Font.new('Arial', 12, 1)\n$intern_outs[4] = StringFormat.new");
    const uint32_t id = bench.NewTriggerId();
    const Gdiplus::ARGB* colour = component->R2L_GetColor(id, 1, 0);
    ASSERT_NE(colour, nullptr);
    // The value is packed with alpha in the top byte, followed by red, green and blue. A colour
    // made from three numbers is opaque, hence the leading FF.
    EXPECT_EQ(*colour, 0xFF010203u);
    // The puller's zoom widens its clone, never the script's pen.
    const Gdiplus::Pen* pen = component->R2L_GetPen(id, 8.0, 2);
    ASSERT_NE(pen, nullptr);
    // Zoom 8 times width 0.5 gives 4 in the pulled pen, and the script still reads 0.5 from its
    // own two lines further on.
    EXPECT_EQ(pen->GetWidth(), 4.0f);
    EXPECT_EQ(pen->GetColor(), 0xFFFF0000u);
    EXPECT_EQ(Answer(component, "$pen.getWidth"), "0.5");
    const Gdiplus::Font* font = component->R2L_GetFont(id, 2.0, 3);
    ASSERT_NE(font, nullptr);
    // A font's size follows the zoom like a pen's width: 12 * 2 = 24. Its style is not affected.
    EXPECT_EQ(font->GetSize(), 24.0f);
    EXPECT_EQ(font->GetStyle(), 1);
    EXPECT_NE(component->R2L_GetStringFormat(id, 4), nullptr);

    // Objects of another class, subclasses and fonts that are not installed give nothing.
    Run(component,
        "class MyPen < Pen; end\n$intern_outs[1] = Pen.new\n$intern_outs[2] = MyPen.new\n"
        "$intern_outs[3] = Font.new('No Such Family Xyz', 12, 0)\n$intern_outs[4] = Color.new");
    // Each output now holds an object that its pin does not accept, and null is how a pull says
    // so. The check is on the exact class: MyPen is a Pen in Ruby but gives nothing. The font has
    // a record but no installed family to make a library font from.
    EXPECT_EQ(component->R2L_GetColor(id, 1, 0), nullptr);
    EXPECT_EQ(component->R2L_GetPen(id, 1.0, 2), nullptr);
    EXPECT_EQ(component->R2L_GetFont(id, 1.0, 3), nullptr);
    EXPECT_EQ(component->R2L_GetStringFormat(id, 4), nullptr);
    // There are five outputs, 0 to 4. An index past the end or below zero has to give null as
    // well.
    EXPECT_EQ(component->R2L_GetPen(id, 1.0, 9), nullptr);
    EXPECT_EQ(component->R2L_GetPen(id, 1.0, -1), nullptr);
}

TEST_F(RubyDrawClassesTest, PulledPenStaysValidWhileTheScriptReplacesTheOutput) {
    auto* component = MakeDrawing();
    Run(component, "$intern_outs[2] = Pen.new(Color.new(1, 2, 3), 2)");
    const Gdiplus::Pen* pulled = component->R2L_GetPen(bench.NewTriggerId(), 1.0, 2);
    ASSERT_NE(pulled, nullptr);
    // Each turn replaces the script's pen, and every hundredth turn, ten in all, forces a
    // collection. If the pulled pointer led into the Ruby object, its memory could be freed here
    // while the test still held it.
    for (int i = 0; i < 1000; ++i) {
        Run(component, "$intern_outs[2] = Pen.new(Color.new(4, 5, 6), 3)" + std::string(i % 100 == 0 ? "; GC.start" : ""));
    }
    EXPECT_EQ(pulled->GetWidth(), 2.0f);
    EXPECT_EQ(pulled->GetColor(), 0xFF010203u);
    // A new pull sees the replacement, so the old values above come from the first clone and not
    // from an output that failed to change.
    const Gdiplus::Pen* next = component->R2L_GetPen(bench.NewTriggerId(), 1.0, 2);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->GetWidth(), 3.0f);
}

TEST_F(RubyDrawClassesTest, InputsOfDrawingTypesBecomeObjectsOwningClones) {
    auto* source = MakeDrawing();
    auto* target = Make("", {{Colour, "c"}, {Pen, "p"}, {Font, "f"}, {StringFormat, "sf"}}, {{String, "o"}});
    // The source's output 0 is its text, so its drawing outputs 1 to 4 feed the target's inputs 0
    // to 3, one place lower.
    for (int pin = 1; pin <= 4; ++pin) {
        bench.Join(source, pin, target, pin - 1);
    }
    Run(source,
        "$intern_outs[1] = Color.new(1, 2, 3)\n$intern_outs[2] = Pen.new(Color.new(4, 5, 6), 0.5)\n"
        "$intern_outs[3] = Font.new('Arial', 12, 1)\n"
        "f = StringFormat.new; f.setAlignment(2); $intern_outs[4] = f");
    // Writing the source's outputs does not by itself fill the target here. Each input is told of
    // a new trigger so that it takes its value, which is why this comes after the source's run and
    // before the question.
    for (int pin = 0; pin < 4; ++pin) {
        target->L2R_TriggerId(bench.NewTriggerId(), pin);
    }
    EXPECT_EQ(Ask(target, "$intern_ins.map { |x| x._dump(0) }"),
              "[\"255:1:2:3\", \"255:4:5:6:0.500000\", "
              "\"Arial:12.000000:1\", \"0:2:0\"]");
    // The script changes its own clone only.
    EXPECT_EQ(Ask(target, "$intern_ins[1].setWidth(9); $intern_ins[1].getWidth"), "9.0");
    // The target's script set its copy to 9. The source must still answer 0.5, which shows that
    // the two ends do not share one pen.
    const Gdiplus::Pen* pen = source->R2L_GetPen(bench.NewTriggerId(), 1.0, 2);
    ASSERT_NE(pen, nullptr);
    EXPECT_EQ(pen->GetWidth(), 0.5f);
    // A source holding nothing of the type gives nil.
    Run(source, "$intern_outs[2] = 5");
    // Triggering input 1 again replaces the pen it held. The old object must not linger once the
    // source has a 5, which is no pen, so the input becomes nil.
    target->L2R_TriggerId(bench.NewTriggerId(), 1);
    EXPECT_EQ(Ask(target, "$intern_ins[1].inspect"), "nil");
}

// ---------------------------------------------------------------------------
// The draw tool: a script's pen drawn at a grid step on a 64 x 64 surface.

struct Surface {
    // The bitmap has an alpha channel, so the tests can tell painted pixels from untouched ones by
    // opacity, whatever colour the pen has.
    Gdiplus::Bitmap bitmap{64, 64, Gdiplus::PixelFormat32bppARGB};
    // Becomes true just after the drawing call, so false means that the code failed or that its
    // value gave no pen.
    bool drew = false;
    std::string widthAfter;

    // A pixel counts as painted when its alpha is above 0x80, about half, so faintly covered edge
    // pixels count as empty. The colour starts at 0, so a pixel that GetPixel does not write
    // counts as empty too.
    bool Painted(int x, int y) {
        Gdiplus::ARGB colour = 0;
        bitmap.GetPixel(x, y, &colour);
        return (colour >> 24) > 0x80;
    }
};

using DrawCall = std::function<void(Gdiplus::Graphics&, const Gdiplus::Pen&)>;

// On the Ruby thread: the value of `code` through the draw tool, then the
// script pen's width as the script sees it.
class DrawItem : public CTimedEventBase {
public:
    // The surface is held through a shared pointer, so it stays alive for as long as either the
    // item or the test needs it. The base class gets no component and time zero, as the item
    // belongs to no script component.
    DrawItem(std::shared_ptr<Surface> surface, std::string code, float step, DrawCall draw)
        : CTimedEventBase(nullptr, 0.0), m_surface(std::move(surface)), m_code(std::move(code)), m_step(step), m_draw(std::move(draw)) {}
    void Run() override {
        RubyValue pen = kRubyNil;
        // The value is stored in a global for two reasons: it keeps the pen reachable for Ruby's
        // collector while the tool is in use, and it lets the second evaluation ask the same
        // object. When the code fails, the surface keeps its initial state.
        if (!RubyEvalCode("$tool_pen = (" + m_code + ")", &pen)) {
            return;
        }
        {
            // The tool lives in a block of its own and is gone before the width is read below. A
            // change to the script's pen made while the tool was in use or when it ended would
            // therefore show. A null pen means the value could not serve as a tool.
            DrawTool tool = RubyToDrawTool(pen, m_step);
            if (tool.pen != nullptr) {
                Gdiplus::Graphics graphics(m_surface->bitmap);
                m_draw(graphics, *tool.pen);
                m_surface->drew = true;
            }
        }
        RubyValue width = kRubyNil;
        // The width is taken as Ruby's own text, so 0.5 arrives as "0.5". If the value has no
        // getWidth and the evaluation fails, the text stays empty.
        if (RubyEvalCode("$tool_pen.getWidth.to_s", &width)) {
            m_surface->widthAfter = RubyToText(width).GetString();
        }
    }

private:
    std::shared_ptr<Surface> m_surface;
    std::string m_code;
    float m_step;
    DrawCall m_draw;
};

// Posts the drawing to the Ruby host and hands back the surface it fills. Callers read the surface
// as soon as this returns, so the item has to be finished by the time Post answers. The code's
// value must be the pen, which is why longer snippets end in p.
std::shared_ptr<Surface> DrawWith(const std::string& code, float step, DrawCall draw) {
    auto surface = std::make_shared<Surface>();
    EXPECT_TRUE(RubyHost::GetInstance().Post(new DrawItem(surface, code, step, std::move(draw))));
    return surface;
}

struct Probe {
    int x;
    int y;
    bool painted;
};

// Coordinates are pixels of the surface, not grid units. The point is added to the message because
// a caller passes many of them in one call.
void ExpectProbes(Surface& surface, std::initializer_list<Probe> probes) {
    for (const Probe& probe : probes) {
        EXPECT_EQ(surface.Painted(probe.x, probe.y), probe.painted) << probe.x << ", " << probe.y;
    }
}

TEST_F(RubyDrawClassesTest, PenOutlinesAtTheGridStepAndStaysAsTheScriptMadeIt) {
    auto surface = DrawWith("Pen.new(Color.new(255, 0, 0), 0.5)", 16.0f, [](Gdiplus::Graphics& g, const Gdiplus::Pen& pen) {
        // The rectangle is given in pixels, x and y 16, width and height 16. The pen is 0.5 * 16 =
        // 8 pixels wide, 4 to each side, so the frame covers 12 to 20 and 28 to 36. That is why 13
        // and 19 are painted while 10 and 22 are not.
        g.DrawRectangle(pen, {16.0f, 16.0f, 16.0f, 16.0f});
    });
    ASSERT_TRUE(surface->drew);
    // An 8-pixel frame centred on the edges 16 and 32.
    ExpectProbes(*surface, {{13, 24, true}, {19, 24, true}, {10, 24, false}, {22, 24, false}, {24, 24, false}, {29, 24, true}, {35, 24, true}, {38, 24, false}, {24, 13, true}, {24, 35, true}, {24, 10, false}, {24, 38, false}});
    // The grid step scales the tool's pen alone; the script's pen still has its width in grid
    // units.
    EXPECT_EQ(surface->widthAfter, "0.5");
    // Only pens make a tool.
    for (const char* other : {"Color.new", "5", "nil", "Class.new(Pen).new"}) {
        // The last value is an instance of an unnamed subclass of Pen. It is refused like a colour
        // or a number, the same exact-class rule as for the pins.
        EXPECT_FALSE(DrawWith(other, 16.0f, [](Gdiplus::Graphics&, const Gdiplus::Pen&) {})->drew) << other;
    }
}

TEST_F(RubyDrawClassesTest, CapsExtendLinesAsTheirShapes) {
    // The pen is 8 pixels wide, so its half width is 4. A square or round end at x 48 reaches 52:
    // the probe at 50 is painted and the one at 54 is not. The round end misses (51, 28), whose
    // centre is about 4.9 pixels from the end, while a square one fills its corners. Custom shapes
    // are measured in pen widths, so a triangle with its tip at 2 reaches 16 pixels, to x 64.
    struct Case {
        const char* setup;
        // An initializer_list does not own its items. Initialising the array directly from braces
        // gives them the life of the array, so they are still there when the loop reads them; a
        // copy of a list must not outlive it.
        std::initializer_list<Probe> probes;
    };
    // A line 8 pixels wide from x 16 to x 48 along y 32, at grid step 8.
    const Case cases[] = {
        {"", {{46, 32, true}, {50, 32, false}, {14, 32, false}}},
        {"p.setEndCap(:square); p.setStartCap(:square)", {{50, 32, true}, {50, 29, true}, {54, 32, false}, {14, 32, true}}},
        {"p.setEndCap(:round); p.setStartCap(:round)", {{50, 32, true}, {51, 28, false}, {53, 32, false}, {14, 32, true}}},
        {"p.setEndCap(:round)", {{50, 32, true}, {51, 28, false}, {53, 32, false}, {14, 32, false}}},
        {"p.setStartCap(:round)", {{50, 32, false}, {14, 32, true}}},
        {"p.setEndCap(:triangle); p.setStartCap(:triangle)", {{50, 32, true}, {50, 29, false}, {53, 32, false}, {14, 32, true}}},
        {"p.setEndCap(:triangle)", {{50, 32, true}, {50, 29, false}, {53, 32, false}, {14, 32, false}}},
        {"p.setEndCap(:square)", {{50, 32, true}, {50, 29, true}, {54, 32, false}, {14, 32, false}}},
        {"p.setEndCap(:arrowanchor)", {{36, 38, true}, {49, 32, true}, {44, 38, false}, {58, 32, false}}},
        // Anchors are centred on the end, a pen width out each way.
        {"p.setEndCap(:squareanchor)", {{54, 32, true}, {55, 25, true}, {54, 28, true}, {60, 32, false}, {14, 32, false}}},
        {"p.setEndCap(:roundanchor)", {{54, 32, true}, {55, 25, false}, {54, 28, true}, {52, 26, true}, {60, 32, false}}},
        {"p.setEndCap(:diamondanchor)", {{54, 32, true}, {48, 25, true}, {55, 27, false}, {52, 25, false}, {60, 32, false}}},
        {"p.setStartCap(:squareanchor); p.setEndCap(:squareanchor)", {{10, 26, true}, {54, 38, true}, {6, 32, false}}},
        {"p.setStartCap(:roundanchor); p.setEndCap(:roundanchor)", {{10, 32, true}, {9, 25, false}, {16, 25, true}, {54, 32, true}}},
        {"p.setStartCap(:diamondanchor); p.setEndCap(:diamondanchor)", {{16, 25, true}, {11, 27, false}, {54, 32, true}}},
        {"p.setStartCap(:noanchor); p.setEndCap(:noanchor)", {{46, 32, true}, {50, 32, false}, {14, 32, false}}},
        // Custom caps: a triangle filled out of the end, two widths long.
        {"t = GraphicsPath.new; t.addPolygon([[-1, 0], [1, 0], [0, 2]]); "
         "p.setCustomEndCap(CustomLineCap.new(t, nil, 0))",
         {{56, 32, true}, {49, 27, true}, {49, 37, true}, {56, 25, false}, {14, 32, false}}},
        {"t = GraphicsPath.new; t.addPolygon([[-1, 0], [1, 0], [0, 2]]); "
         "p.setCustomStartCap(CustomLineCap.new(t, nil, 0))",
         {{8, 32, true}, {15, 27, true}, {8, 25, false}, {50, 32, false}}},
        // Its base inset pulls the line back from the end.
        {"t = GraphicsPath.new; t.addPolygon([[-1, 0], [1, 0], [0, 2]]); "
         "p.setCustomEndCap(CustomLineCap.new(t, nil, 1))",
         {{44, 32, false}, {38, 32, true}, {56, 32, true}}},
        // A width scale of 0.5 halves it: the triangle reaches one width out.
        {"t = GraphicsPath.new; t.addPolygon([[-1, 0], [1, 0], [0, 2]]); "
         "c = CustomLineCap.new(t, nil, 0); c.setWidthScale(0.5); p.setCustomEndCap(c)",
         {{51, 32, true}, {50, 30, true}, {60, 32, false}, {49, 26, false}}},
        // A stroke path is outlined with the line's width: a wide V back over the line.
        {"v = GraphicsPath.new; v.addLines([[-2, -2], [0, 0], [2, -2]]); "
         "p.setCustomEndCap(CustomLineCap.new(nil, v, 0))",
         {{34, 44, true}, {34, 20, true}, {40, 48, false}, {24, 44, false}, {58, 32, false}, {30, 50, false}}},
        // The cap's own stroke caps end the V's arms.
        {"v = GraphicsPath.new; v.addLines([[-2, -2], [0, 0], [2, -2]]); "
         "c = CustomLineCap.new(nil, v, 0); c.setStrokeCaps(:round, :round); p.setCustomEndCap(c)",
         {{34, 44, true}, {30, 50, true}, {30, 14, true}, {27, 53, false}}},
        // Changing the cap after giving it changes nothing the pen draws.
        {"t = GraphicsPath.new; t.addPolygon([[-1, 0], [1, 0], [0, 2]]); "
         "c = CustomLineCap.new(t, nil, 0); p.setCustomEndCap(c); c.setWidthScale(0.25)",
         {{56, 32, true}, {49, 27, true}}},
        // A cap without a path leaves the end as it was; 255 without a shape ends flat.
        {"p.setEndCap(:round); p.setCustomEndCap(CustomLineCap.new(nil, nil, 0))", {{50, 32, true}, {53, 32, false}}},
        {"p.setEndCap(255)", {{46, 32, true}, {50, 32, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        // The setup runs on a pen named p, and the closing "; p" makes that pen the value of the
        // code. Without it, the value would be whatever the last setter returned. Width 1 at step
        // 8 gives the 8 pixels the probes count on.
        auto surface = DrawWith("p = Pen.new(Color.new(0, 0, 255), 1); " + std::string(c.setup) + "; p", 8.0f,
                                [](Gdiplus::Graphics& g, const Gdiplus::Pen& pen) { g.DrawLine(pen, 16.0f, 32.0f, 48.0f, 32.0f); });
        ASSERT_TRUE(surface->drew);
        ExpectProbes(*surface, c.probes);
    }
}

// The lengths of the painted and unpainted runs along a row, from its first
// painted pixel.
std::vector<int> Runs(Surface& surface, int y) {
    std::vector<int> runs;
    int x = 0;
    // Skips the empty pixels on the left, so the first length belongs to a painted run. A row with
    // nothing on it reaches 64 here and gives an empty list.
    while (x < 64 && !surface.Painted(x, y)) {
        ++x;
    }
    while (x < 64) {
        // The first pixel of a run decides what the run consists of, so each has at least one
        // pixel and the outer loop must advance. Painted and empty lengths alternate, painted at
        // even positions, and the last may be cut short by the surface's edge.
        const bool painted = surface.Painted(x, y);
        int length = 0;
        while (x < 64 && surface.Painted(x, y) == painted) {
            ++length;
            ++x;
        }
        runs.push_back(length);
    }
    return runs;
}

TEST_F(RubyDrawClassesTest, DashStylesAlternatePaintedRuns) {
    struct Case {
        const char* style;
        std::vector<int> runs;  // the first few runs, for a pen 2 pixels wide
    };
    // Dash lengths are multiples of the pen's width: a dash is 3 widths, a dot 1, a gap 1. At 2
    // pixels that makes 6, 2 and 2, so "dashdot" runs 6, 2, 2, 2 and begins again. A solid line is
    // one run across all 64 pixels.
    const Case cases[] = {
        {"solid", {64}},
        {"dash", {6, 2, 6, 2, 6, 2}},
        {"dot", {2, 2, 2, 2, 2, 2}},
        {"dashdot", {6, 2, 2, 2, 6, 2}},
        {"dashdotdot", {6, 2, 2, 2, 2, 2, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        // Step 1 keeps the width at 2 pixels. The line is centred on y 8, so it covers the rows 7
        // and 8, and the second of these is measured below.
        auto surface = DrawWith("p = Pen.new(Color.new, 2); p.setDashStyle('" + std::string(c.style) + "'); p", 1.0f,
                                [](Gdiplus::Graphics& g, const Gdiplus::Pen& pen) { g.DrawLine(pen, 0.0f, 8.0f, 64.0f, 8.0f); });
        ASSERT_TRUE(surface->drew);
        std::vector<int> runs = Runs(*surface, 8);
        // Just the beginning is compared, as the pattern goes on to the edge. Taking the smaller
        // size also prevents resize from padding a short result with zeros, so too few runs still
        // fail the comparison.
        runs.resize(std::min(runs.size(), c.runs.size()));
        EXPECT_EQ(runs, c.runs);
    }
}

// ---------------------------------------------------------------------------
// Dump texts without the interpreter.

TEST(RubyDrawTextTest, DumpTextsReadBackAndIgnoreTheLocale) {
    // The four records each have their own order: colours and pens lead with alpha, so 0x80
    // becomes 128, a font leads with its name, and a format gives flags, alignment and line
    // alignment. Sizes and widths have six decimals.
    EXPECT_EQ(DumpRubyColor(0xFF010203u), "255:1:2:3");
    EXPECT_EQ(DumpRubyFont({"Arial", 12.0f, 1}), "Arial:12.000000:1");
    EXPECT_EQ(DumpRubyPen({0x80FF0000u, 0.5f}), "128:255:0:0:0.500000");
    EXPECT_EQ(DumpRubyFormat({4096, 1, 2}), "4096:1:2");
    EXPECT_EQ(ParseRubyColor("7").argb, 7u);
    // The length is given because the text contains a zero byte, at which a view made from the
    // bare literal would end. The parser stops there as well: it sees "1:2", puts 1 in alpha and
    // the last number, 2, in blue, and ignores the 3 and the 4.
    EXPECT_EQ(ParseRubyColor(std::string_view("1:2\0:3:4", 8)).argb, (1u << 24) | 2u);
    EXPECT_EQ(ParseRubyFont("Arial:12.5:3").size, 12.5f);
    EXPECT_EQ(ParseRubyFont("Arial").name, "Arial");
    // An empty field still holds its place, so the 2 is read as the third number and does not
    // slide into the alignment.
    EXPECT_EQ(ParseRubyFormat("1::2").lineAlignment, 2);
    EXPECT_EQ(ParseRubyPen("1:2:3:4:2.25").width, 2.25f);
    EXPECT_EQ(ParseRubyPen("1:2:3:4:2.25").argb, 0x01020304u);
    // setlocale returns null when the locale is not installed, and the block is then skipped.
    // Under the German locale C's own functions would write and expect a decimal comma. The locale
    // is put back for the tests that follow.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {
        EXPECT_EQ(DumpRubyFont({"Arial", 12.0f, 1}), "Arial:12.000000:1");
        EXPECT_EQ(ParseRubyPen("1:2:3:4:2.25").width, 2.25f);
        std::setlocale(LC_ALL, "C");
    }
}

TEST(RubyDrawTextTest, KeywordsFoldMatchAndAddUp) {
    // Digits in a string are read as a number, but the table still decides which numbers are
    // valid. 255 stands for a custom cap and is in range for the end cap, while the start cap
    // refuses it both as a number and as the word "custom".
    EXPECT_EQ(ReadRubyKeyword(RubyKeywords::kEndCap, "255"), 255);
    EXPECT_EQ(ReadRubyKeyword(RubyKeywords::kStartCap, "255"), 0);
    EXPECT_EQ(ReadRubyKeyword(RubyKeywords::kStartCap, "custom"), 0);
    EXPECT_EQ(ReadRubyKeyword(RubyKeywords::kDashStyle, "3"), 3);
    EXPECT_EQ(ReadRubyKeyword(RubyKeywords::kDashStyle, ""), 0);
    // Folding is ASCII only: a dotless i does not become I.
    EXPECT_EQ(ReadRubyKeyword(RubyKeywords::kPenAlignment, "\xFDnset"), 0);
    // Flags are joined as bits, not added: two spellings and a repeat of the same flag still give
    // 1, where a sum would give 3.
    EXPECT_EQ(ReadRubyKeyword(RubyKeywords::kFormatFlags, "rtol rtol r2l"), 1);
    // Control is 32 and measuretrailing is 2048. "unicode" adds no bit and does not spoil the
    // words beside it.
    EXPECT_EQ(ReadRubyKeyword(RubyKeywords::kFormatFlags, "unicode control measuretrailing"), 32 | 2048);
    // A trimming text may match more than one word, and some outrank others: "mid" wins over
    // "word", which alone would give 2, and "dot" wins over "char", which alone would give 1.
    EXPECT_EQ(ReadRubyTrimming("mid word"), 5);
    EXPECT_EQ(ReadRubyTrimming("char dot"), 3);
    EXPECT_EQ(ReadRubyTrimming(""), 0);
    // Font styles combine as bits too, bold 1 and italic 2 giving 3, so the repeated "bold" in the
    // next line stays 1. Digits are taken as the finished sum: 12 is underline 4 with strikeout 8.
    EXPECT_EQ(ReadRubyFontStyle("bold italic"), 3);
    EXPECT_EQ(ReadRubyFontStyle("bold bold"), 1);
    EXPECT_EQ(ReadRubyFontStyle("12"), 12);
}

}  // namespace

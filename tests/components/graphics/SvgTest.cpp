// The SVG component and its drawing model: fitting, lazy rendering from the
// stored text, hostile XML, stored texts without their zero byte, and renders
// compared with rsvg-convert.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "components/graphics/InstSvg.h"
#include "components/graphics/SvgModel.h"
#include "core/InstCustom.h"
#include "tests/components/graphics/BitmapTestSupport.h"

namespace {

// Checks the SVG code from the inside out: first the functions that fit and parse a drawing, then
// the component that loads, stores and renders one. A path on pin 0 is read when pin 5 is
// triggered; success sends outputs 0 and 1, and a missing file sends output 2. A stored record
// holds a four-byte length and the text, which is parsed only when a bitmap is pulled. The last
// test hands the component's own renders to an external script for comparison.
constexpr int kSvgId = 1185;

// An array and not a pointer, so that sizeof gives the text with its zero byte. The rectangle
// covers x 10 to 40 and y 10 to 30, which decides the pixels probed later.
const char kSmallSvg[] =
    "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='50'>"
    "<rect x='10' y='10' width='30' height='20' fill='#ff0000'/></svg>";

// The length is passed along and leaves out the zero byte, so the parser has to work from the
// length.
std::unique_ptr<SvgDrawing> Parse(const std::string& text) {
    return ParseSvgText(text.data(), text.size());
}

TEST(SvgFitting, TheFitAndAspectTables) {
    struct Case {
        float width, height;
        const char *modeX, *modeY;
        SvgFit fit;
    };
    // A drawing of 100 x 50.
    const Case cases[] = {
        {100, 50, "", "", {100, 50, 1, 1, 0, 0, 1}},
        {200, 200, "fit", "aspect", {200, 200, 2, 2, 0, 50, 2}},
        {300, 100, "aspect", "fit", {300, 100, 2, 2, 50, 0, 2}},
        {50, 100, "fit", "fit", {50, 100, 0.5f, 2, 0, 0, 1.25f}},
        {50, 100, "FIT", "Fit", {50, 100, 0.5f, 2, 0, 0, 1.25f}},
        {200, 100, "aspect", "aspect", {200, 100, 1, 1, 50, 25, 1}},
        {0.5f, 0.5f, "", "", {1, 1, 1, 1, -49.5f, -24.5f, 1}},
        {std::numeric_limits<float>::quiet_NaN(), 0, "", "", {1, 1, 1, 1, -49.5f, -24.5f, 1}},
    };
    for (const Case& c : cases) {
        const SvgFit fit = FitSvgDrawing(100, 50, c.width, c.height, c.modeX, c.modeY);
        // Exact comparison works here because the expected numbers are whole or end in a half or a
        // quarter, which a float holds without rounding.
        EXPECT_EQ(fit.width, c.fit.width) << c.modeX << "/" << c.modeY << " " << c.width;
        EXPECT_EQ(fit.height, c.fit.height);
        EXPECT_EQ(fit.sx, c.fit.sx) << c.modeX << "/" << c.modeY;
        EXPECT_EQ(fit.sy, c.fit.sy) << c.modeX << "/" << c.modeY;
        EXPECT_EQ(fit.tx, c.fit.tx) << c.modeX << "/" << c.modeY;
        EXPECT_EQ(fit.ty, c.fit.ty) << c.modeX << "/" << c.modeY;
        EXPECT_EQ(fit.strokeScale, c.fit.strokeScale) << c.modeX << "/" << c.modeY;
    }
}

TEST(SvgModel, ShapesBecomeTransformedCubicPaths) {
    const std::unique_ptr<SvgDrawing> drawing = Parse(
        "<svg xmlns='http://www.w3.org/2000/svg' width='2in' height='50px'>"
        "<g fill='blue' transform='translate(10,0)'><rect x='0' y='0' width='30' height='20'/>"
        "<circle cx='0' cy='0' r='5' fill='none' stroke='#00ff00' stroke-width='3' visibility='hidden'/></g>"
        "<path d='M0,0 L10,0 Q20,0 20,10 A10,10 0 0 1 10,20 Z' style='fill:#123456'/>"
        "<text x='0' y='10'>ignored</text></svg>");
    ASSERT_NE(drawing, nullptr);
    EXPECT_EQ(drawing->width, 192.0f) << "96 dots per inch";
    EXPECT_EQ(drawing->height, 50.0f);
    // The rectangle, the circle and the path count, and the text element adds no shape. The hidden
    // circle stays in the list, so whoever draws the shapes has to look at the visible flag.
    ASSERT_EQ(drawing->shapes.size(), 3u);
    const SvgShape& rect = drawing->shapes[0];
    EXPECT_FALSE(rect.fill.none);
    // The rectangle has no fill of its own; the blue comes from the group around it.
    EXPECT_EQ(rect.fill.colour, 0xFF0000FFu);
    EXPECT_TRUE(rect.stroke.none);
    ASSERT_GE(rect.paths.size(), 1u);
    const SvgPath& outline = rect.paths[0];
    // A path is one start point followed by three points for each cubic piece, so the count less
    // one divides by three. The straight sides of a rectangle are stored as cubics too.
    EXPECT_EQ((outline.PointCount() - 1) % 3, 0u);
    // Points lie flat as x, y, x, y, and the transform is already applied to them: x 0 moved by
    // 10.
    EXPECT_EQ(outline.points[0], 10.0f) << "translated";
    EXPECT_EQ(outline.points[1], 0.0f);
    EXPECT_TRUE(outline.closed);
    const SvgShape& circle = drawing->shapes[1];
    EXPECT_FALSE(circle.visible);
    EXPECT_TRUE(circle.fill.none);
    EXPECT_EQ(circle.stroke.colour, 0xFF00FF00u);
    EXPECT_EQ(circle.strokeWidth, 3.0f);
    // This fill comes from the style attribute and not from a fill attribute.
    EXPECT_EQ(drawing->shapes[2].fill.colour, 0xFF123456u);
}

TEST(SvgModel, GradientsPaintWithTheirFirstStop) {
    const Bytes file = ReadFileBytes(FixturePath("gradient.svg"));
    const std::unique_ptr<SvgDrawing> drawing = Parse(std::string(file.begin(), file.end()));
    ASSERT_NE(drawing, nullptr);
    ASSERT_EQ(drawing->shapes.size(), 1u);
    EXPECT_EQ(drawing->shapes[0].fill.colour, 0xFF208040u);
    const std::unique_ptr<SvgDrawing> unknown =
        Parse(
            "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect width='5' height='5' "
            "fill='url(#nowhere)'/></svg>");
    ASSERT_NE(unknown, nullptr);
    // A reference to a paint that does not exist leaves the shape in the list with no fill, and
    // the drawing as a whole still parses.
    EXPECT_TRUE(unknown->shapes[0].fill.none);
}

// Arcs with a zero radius are straight lines; others split into cubics that
// end at the arc's end point.
TEST(SvgModel, ArcsWithZeroRadiiAreLines) {
    struct Case {
        const char* d;
        bool line;
    };
    // One zero radius is enough to make a line, whichever axis it belongs to and whether the
    // command is absolute or relative. In the last case the ends are 10 apart with radius 5, which
    // is a half circle and needs more than one cubic.
    const Case cases[] = {
        {"M0,0 A0,10 0 0 1 10,0", true},
        {"M0,0 A10,0 0 0 1 10,0", true},
        {"M0,0 a0,80 0 0 1 10,0", true},
        {"M0,0 A5,5 0 0 1 10,0", false},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<SvgDrawing> drawing =
            Parse(std::string("<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><path fill='red' d='") +
                  c.d + "'/></svg>");
        ASSERT_NE(drawing, nullptr) << c.d;
        ASSERT_EQ(drawing->shapes.size(), 1u) << c.d;
        const SvgPath& path = drawing->shapes[0].paths[0];
        EXPECT_EQ((path.PointCount() - 1) % 3, 0u) << c.d;
        // A line is a single cubic: the start point and three more make 4.
        EXPECT_EQ(path.PointCount() == 4, c.line) << c.d;
        // Coordinates are stored in pairs, so the last two numbers are the x and y of the end
        // point.
        EXPECT_NEAR(path.points[path.points.size() - 2], 10.0f, 1e-3f) << c.d;
        EXPECT_NEAR(path.points.back(), 0.0f, 1e-3f) << c.d;
    }
}

// Bytes beyond ASCII make a paint a value that does not parse: the shape keeps
// its group's paints, and the style's other declarations still count.
TEST(SvgModel, WideBytesInPaintsAreIgnored) {
    struct Case {
        const char* attributes;
        uint32_t fill, stroke;
    };
    // The group gives blue and lime, so a paint that fails shows up as one of these and not as no
    // paint. With 'fill:r\xc3\xbc;stroke:red' the fill stays blue while the stroke turns red. In
    // the last case both the reference and the colour after it fail, and blue remains again.
    const Case cases[] = {
        {"fill='\xc3\xbc'", 0xFF0000FFu, 0xFF00FF00u},
        {"fill='r\xc3\xbc'", 0xFF0000FFu, 0xFF00FF00u},
        {"stroke='\xdd\x9b' fill='red'", 0xFFFF0000u, 0xFF00FF00u},
        {"style='fill:r\xc3\xbc;stroke:red'", 0xFF0000FFu, 0xFFFF0000u},
        {"style='font-family:\xc3\xbc;fill:red'", 0xFFFF0000u, 0xFF00FF00u},
        {"fill='url(#\xc3\xbc) r\xc3\xbc'", 0xFF0000FFu, 0xFF00FF00u},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<SvgDrawing> drawing =
            Parse(std::string("<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                              "<g fill='blue' stroke='lime'><rect width='5' height='5' ") +
                  c.attributes + "/></g></svg>");
        ASSERT_NE(drawing, nullptr) << c.attributes;
        ASSERT_EQ(drawing->shapes.size(), 1u) << c.attributes;
        EXPECT_EQ(drawing->shapes[0].fill.colour, c.fill) << c.attributes;
        EXPECT_EQ(drawing->shapes[0].stroke.colour, c.stroke) << c.attributes;
    }
}

// Texts that need the network, an external DTD or entity substitution do not
// parse, nor do drawings without a size.
TEST(SvgModel, RefusesHostileAndEmptyDocuments) {
    // Each level repeats the one beneath it ten times, so lol9 stands for a billion copies of
    // "lol", about 3 GB. The parser has to give up without expanding it.
    const std::string laughs =
        "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY lol 'lol'>"
        "<!ENTITY lol1 '&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;'>"
        "<!ENTITY lol2 '&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;'>"
        "<!ENTITY lol3 '&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;'>"
        "<!ENTITY lol4 '&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;'>"
        "<!ENTITY lol5 '&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;'>"
        "<!ENTITY lol6 '&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;'>"
        "<!ENTITY lol7 '&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;'>"
        "<!ENTITY lol8 '&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;'>"
        "<!ENTITY lol9 '&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;'>]>"
        "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><title>&lol9;</title>"
        "<rect width='5' height='5'/></svg>";
    // In order: nested entities, an entity that names a local file, an entity that only an
    // unloaded DTD could declare, a zero width, a negative height, another root element, an
    // unclosed root and an empty text. The first entry points into the string above, which
    // therefore has to outlive the loop.
    const char* cases[] = {
        laughs.c_str(),
        "<!DOCTYPE svg [<!ENTITY secret SYSTEM 'file:///etc/hostname'>]>"
        "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><title>&secret;</title></svg>",
        "<!DOCTYPE svg SYSTEM 'http://127.0.0.1:9/none.dtd'>"
        "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><title>&undeclared;</title></svg>",
        "<svg xmlns='http://www.w3.org/2000/svg' width='0' height='10'><rect width='5' height='5'/></svg>",
        "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='-3'/>",
        "<html><body/></html>",
        "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>",
        "",
    };
    for (const char* text : cases)
        EXPECT_EQ(ParseSvgText(text, std::strlen(text)), nullptr) << text;
    // A plain external DTD is only named, never loaded; the drawing parses.
    const std::string named =
        "<!DOCTYPE svg PUBLIC '-//W3C//DTD SVG 1.1//EN' 'http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd'>";
    EXPECT_NE(Parse(named + kSmallSvg), nullptr);
}

class SvgComponent : public ::testing::Test {
protected:
    ComponentBench bench;
    TemporaryFolder folder;

    struct Svg {
        CInstSvg* component;
        BenchSource* path;
        TriggerRecorder* triggers;
    };
    // Input pin 0 takes the path, and one recorder watches all three outputs, so Pins() shows
    // which of them fired and in what order.
    Svg MakeSvg() {
        auto* svg = bench.Create<CInstSvg>(kSvgId);
        return {svg, bench.Feed(svg, 0, ConnectorType::String), bench.Watch(svg, {0, 1, 2})};
    }
    // The bytes go out without a zero at the end, as in an ordinary text file; the component adds
    // its own when it reads them.
    std::string WriteText(const std::string& name, const std::string& text) {
        const std::filesystem::path path = folder.Path(name);
        WriteFileBytes(path, Bytes(text.begin(), text.end()));
        return path.string();
    }
    // The path has to be in its source before pin 5 is triggered, since that trigger is what
    // starts the reading.
    void LoadFile(Svg& s, const std::string& path) {
        s.path->stringValue = path.c_str();
        s.component->L2R_TriggerId(bench.NewTriggerId(), 5);
    }
};

TEST_F(SvgComponent, LoadsRendersAndReportsMissingFiles) {
    Svg s = MakeSvg();
    LoadFile(s, folder.Path("missing.svg").string());
    // A missing file sends output 2 alone and leaves no bitmap to pull.
    EXPECT_EQ(s.triggers->Pins(), (std::vector<int>{2}));
    EXPECT_EQ(s.component->R2L_GetBitmap(bench.NewTriggerId(), 0, 0), nullptr);

    s.triggers->Clear();
    LoadFile(s, WriteText("small.svg", kSmallSvg));
    EXPECT_EQ(s.triggers->Pins(), (std::vector<int>{0, 1}));
    // The length counts the zero byte added on reading, so it equals sizeof although the file is
    // one byte shorter.
    EXPECT_EQ(s.component->GetTextLength(), static_cast<int32_t>(sizeof kSmallSvg));
    Gdiplus::Bitmap* bitmap = s.component->R2L_GetBitmap(bench.NewTriggerId(), 0, 0);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->GetWidth(), 100u);
    EXPECT_EQ(bitmap->GetHeight(), 50u);
    // (20, 20) lies inside the red rectangle and (60, 40) outside it, where the bitmap stays fully
    // transparent.
    EXPECT_EQ(PixelOf(*bitmap, 20, 20), 0xFFFF0000u);
    EXPECT_EQ(PixelOf(*bitmap, 60, 40), 0u);

    // Unparsable or empty files change nothing and send nothing.
    s.triggers->Clear();
    // Not even output 2 is sent: the file was found, only its content was of no use. The text of
    // the last good file stays in place, as its length shows.
    for (const char* text : {"<svg", ""}) {
        LoadFile(s, WriteText("bad.svg", text));
        EXPECT_TRUE(s.triggers->arrivals.empty()) << text;
        EXPECT_EQ(s.component->GetTextLength(), static_cast<int32_t>(sizeof kSmallSvg));
    }
}

TEST_F(SvgComponent, WidthFromAPinOfHalfAPixelGivesOnePixel) {
    Svg s = MakeSvg();
    BenchSource* width = bench.Feed(s.component, 1, ConnectorType::Float);
    width->floatValue = 0.5f;
    LoadFile(s, WriteText("small.svg", kSmallSvg));
    Gdiplus::Bitmap* bitmap = s.component->R2L_GetBitmap(bench.NewTriggerId(), 0, 0);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->GetWidth(), 1u);
    // No height is linked, so it keeps the drawing's own 50 while the width is raised from 0.5 to
    // 1.
    EXPECT_EQ(bitmap->GetHeight(), 50u);

    // Sizes beyond the caps leave a bitmap object without image; the change
    // trigger still goes out.
    for (float huge : {1e30f, std::numeric_limits<float>::infinity(), 40000.0f}) {
        s.triggers->Clear();
        width->floatValue = huge;
        s.component->L2R_TriggerId(bench.NewTriggerId(), 1);
        EXPECT_EQ(s.triggers->Pins(), (std::vector<int>{0})) << huge;
        Gdiplus::Bitmap* none = s.component->R2L_GetBitmap(bench.NewTriggerId(), 0, 0);
        ASSERT_NE(none, nullptr) << huge;
        // A bitmap pointer that is not null may still have no image behind it, so users of the
        // output have to allow for both.
        EXPECT_EQ(none->NativeBitmap(), nullptr) << huge;
    }
}

TEST_F(SvgComponent, LongFilesAreCutAtTheReadLimit) {
    Svg s = MakeSvg();
    std::string text = kSmallSvg;
    // Spaces after the root element are valid XML and fill the text exactly up to the limit. The x
    // characters after them would break the parse, so success proves that they were never read.
    text.append(kSvgReadLimit - text.size(), ' ');
    text.append(2000000 - text.size(), 'x');
    LoadFile(s, WriteText("long.svg", text));
    EXPECT_EQ(s.triggers->Pins(), (std::vector<int>{0, 1})) << "only the beginning is parsed";
    EXPECT_EQ(s.component->GetTextLength(), static_cast<int32_t>(kSvgReadLimit + 1));

    // The end of the drawing beyond the limit: it does not parse.
    Svg cut = MakeSvg();
    std::string late = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><!--";
    // The spaces sit inside a comment and push its end past the limit. What is read then stops in
    // an open comment with the root unclosed.
    late.append(1100000, ' ');
    late += "--></svg>";
    LoadFile(cut, WriteText("late.svg", late));
    EXPECT_TRUE(cut.triggers->arrivals.empty());
}

TEST_F(SvgComponent, StoredTextParsesOnceAtTheFirstPull) {
    std::vector<uint8_t> stored;
    AppendInt32(stored, static_cast<int32_t>(sizeof kSmallSvg));
    // This record includes the zero byte in both its length and its data; the next test leaves it
    // out of both.
    stored.insert(stored.end(), kSmallSvg, kSmallSvg + sizeof kSmallSvg);
    auto* svg = bench.LoadData<CInstSvg>(kSvgId, stored, 156);
    ASSERT_NE(svg, nullptr);
    // Loading only keeps the text. The parse waits for the first pull, which raises the count to 1
    // below.
    EXPECT_EQ(svg->GetParseCount(), 0);
    BenchSource* width = bench.Feed(svg, 1, ConnectorType::Float);
    width->floatValue = 100.0f;
    TriggerRecorder* triggers = bench.Watch(svg, {0});
    ASSERT_NE(svg->R2L_GetBitmap(bench.NewTriggerId(), 0, 0), nullptr);
    EXPECT_EQ(svg->GetParseCount(), 1);

    width->floatValue = 40.0f;
    // A new width is announced on output 0, and the next pull renders the kept drawing at 40
    // pixels.
    svg->L2R_TriggerId(bench.NewTriggerId(), 1);
    EXPECT_EQ(triggers->Pins(), (std::vector<int>{0}));
    Gdiplus::Bitmap* again = svg->R2L_GetBitmap(bench.NewTriggerId(), 0, 0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetWidth(), 40u);
    EXPECT_EQ(svg->GetParseCount(), 1) << "rendered again without parsing";
    svg->L2R_TriggerId(bench.NewTriggerId(), 0);
    // The recorder was not cleared, so the one arrival is still that of the width change.
    EXPECT_EQ(triggers->arrivals.size(), 1u) << "a new path alone changes nothing";
    EXPECT_EQ(bench.SaveData(svg), stored);
}

// A stored text without its zero byte is read with its length; saving gives
// the stored bytes back unchanged.
TEST_F(SvgComponent, StoredTextWithoutItsZeroByte) {
    const std::string text = kSmallSvg;
    std::vector<uint8_t> stored;
    // The length is one less than sizeof kSmallSvg. Saving may not add the zero byte, or the
    // comparison at the end would fail.
    AppendInt32(stored, static_cast<int32_t>(text.size()));
    stored.insert(stored.end(), text.begin(), text.end());
    auto* svg = bench.LoadData<CInstSvg>(kSvgId, stored, 156);
    ASSERT_NE(svg, nullptr);
    Gdiplus::Bitmap* bitmap = svg->R2L_GetBitmap(bench.NewTriggerId(), 0, 0);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->GetWidth(), 100u);
    EXPECT_EQ(bench.SaveData(svg), stored);

    // A text that does not parse leaves the output null and is tried again at every pull.
    std::vector<uint8_t> junk;
    AppendInt32(junk, 3);
    junk.insert(junk.end(), {'<', 's', 'v'});
    auto* bad = bench.LoadData<CInstSvg>(kSvgId, junk, 156);
    EXPECT_EQ(bad->R2L_GetBitmap(bench.NewTriggerId(), 0, 0), nullptr);
    EXPECT_EQ(bad->R2L_GetBitmap(bench.NewTriggerId(), 0, 0), nullptr);
    // A drawing that parsed would hold the count at 1; a failure is not remembered, so two pulls
    // make two attempts.
    EXPECT_EQ(bad->GetParseCount(), 2);
}

TEST_F(SvgComponent, StoredLengthsAreCheckedFirst) {
    std::vector<uint8_t> negative;
    AppendInt32(negative, -1);
    EXPECT_THROW(bench.LoadData(kSvgId, negative, 156), SchematicLoadError);
    // The length is one above the limit and the record really holds that many bytes, so the
    // refusal comes from the limit and not from missing data.
    std::vector<uint8_t> beyondLimit;
    AppendInt32(beyondLimit, static_cast<int32_t>(kSvgTextLimit + 1));
    beyondLimit.resize(kSvgTextLimit + 10, ' ');
    EXPECT_THROW(bench.LoadData(kSvgId, beyondLimit, 156), SchematicLoadError);
    // The length claims 2147483647 bytes where 16 follow. This ends in the archive's own exception
    // and not in SchematicLoadError, so code that catches only one of the two would miss the
    // other.
    std::vector<uint8_t> claims;
    AppendInt32(claims, INT32_MAX);
    claims.resize(20, 0);
    EXPECT_THROW(bench.LoadData(kSvgId, claims, 156), CArchiveException);
    std::vector<uint8_t> none;
    // A length of zero is a valid record: the component loads and simply has no bitmap to give.
    AppendInt32(none, 0);
    EXPECT_EQ(bench.LoadData<CInstSvg>(kSvgId, none, 156)->R2L_GetBitmap(1, 0, 0), nullptr);
}

// Our renders against rsvg-convert's at the same size.
TEST_F(SvgComponent, RendersAgreeWithAnotherRenderer) {
    for (const char* name : {"shapes.svg", "paths.svg", "strokes.svg", "gradient.svg"}) {
        Svg s = MakeSvg();
        LoadFile(s, FixturePath(name));
        Gdiplus::Bitmap* bitmap = s.component->R2L_GetBitmap(bench.NewTriggerId(), 0, 0);
        ASSERT_NE(bitmap, nullptr) << name;
        std::vector<uint8_t> png;
        ASSERT_TRUE(bitmap->SavePng(png)) << name;
        // The folder is a temporary one, so this copy serves only the script; a render that
        // disagrees is written again under the build folder.
        const std::filesystem::path ours = folder.Path(std::string(name) + ".png");
        WriteFileBytes(ours, png);
        std::string output;
        // The script gets the SVG and our PNG and reports agreement with exit status 0. Its output
        // is captured to explain a failure, and the paths are quoted because the command is one
        // line of text.
        const int status = CaptureCommand("/usr/bin/python3 " + Quoted(SourcePath("tests/oracles/images.py")) +
                                              " svg " + Quoted(FixturePath(name)) + " " + Quoted(ours),
                                          output);
        EXPECT_EQ(status, 0) << name << ": " << output;
        // Kept for a look when they disagree.
        if (status != 0)
            WriteFileBytes(BinaryPath(std::string("svg-render-") + name + ".png"), png);
    }
}

}  // namespace

// Ruby components drawing their share of a front panel: draw requests from a
// panel reach the script's draw method with a View over the request's
// surface; brushes, bitmaps and the View's methods are checked by the pixels
// they leave.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/arch/BuildArchitecture.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "ruby/RubyDrawText.h"
#include "drawing/SchematicImageList.h"
#include "base/StreamLock.h"
#include "engine/TimedEventScheduler.h"
#include "tests/ruby/RubyComponentFixture.h"

namespace {

using namespace ConnectorType;

// Colours are written as GetPixel returns them: alpha in the top byte, then red, green and blue.
// White is also what Draw clears to, so a probe that expects kWhite says that nothing was painted
// at that pixel.
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kGreen = 0xFF00FF00u;

// A front panel whose view area is 20 by 10 grid units.
class DrawingPanel : public CInst {
public:
    // The output connector exists and has its type before the panel joins the parent's contents,
    // so MakeDrawing can join output 0 as soon as the constructor returns.
    explicit DrawingPanel(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0) {
        m_outputs.push_back(std::make_unique<CConnectorOut>(this, 0, 0, 0));
        m_outputs.back()->SetType(View);
        parent->GetContents().AddInst(this);
    }
    // Hands out a pointer to the panel's own rectangle, whatever the arguments. Its size is what a
    // script reads as v.width 20.0 and v.height 10.0.
    Gdiplus::RectF* R2L_GetViewArea(uint32_t, int) override { return &area; }
    Gdiplus::RectF area{0.0f, 0.0f, 20.0f, 10.0f};
};

// What the View output passes on: the requests it saw.
class DrawingSink : public CInst {
public:
    explicit DrawingSink(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0) {
        m_inputs.push_back(std::make_unique<CConnectorIn>(this, 0, 0, 0));
        m_inputs.back()->SetType(View);
        parent->GetContents().AddInst(this);
    }
    // Only notes zoom and offset and paints nothing, so the pixels on the surface come from the
    // component's script alone, while the list shows whether the request was passed on.
    void L2R_Draw(uint32_t, Gdiplus::Graphics&, float zoom, float x, float y, int, const Gdiplus::RectF*) override {
        requests.push_back({zoom, x, y});
    }
    struct Request {
        float zoom, x, y;
    };
    std::vector<Request> requests;
};

// Wires panel to component to sink and keeps the painted surface for reading afterwards.
// MakeDrawing has to run before Draw, which sends its request through panel, and Draw before Pixel
// or Blank, which read surface.
class RubyPanelDrawingTest : public RubyComponentTest {
protected:
    // Input 0 is the panel's View, output 0 a String for answers, output 1 a
    // View passing the request on, output 2 a Bitmap.
    CInstRubyEdit* MakeDrawing(const std::string& code) {
        // Input 1 plays no part in drawing. It lets a script's event method be triggered while no
        // draw request is running, as the kept View case does.
        component = Make(code, {{View, "view"}, {Float, "f"}}, {{String, "s"}, {View, "out"}, {Bitmap, "b"}});
        // Each call makes a new panel and sink and points the members at them, so a loop that
        // calls MakeDrawing for every case starts with an empty request list.
        panel = new DrawingPanel(&bench.Root());
        bench.Join(panel, 0, component, 0);
        sink = new DrawingSink(&bench.Root());
        bench.Join(component, 1, sink, 0);
        return component;
    }

    // One draw request from the panel on a white surface of that size.
    void Draw(float zoom, int width = 64, int height = 64, float dx = 0.0f, float dy = 0.0f) {
        surface = std::make_unique<Gdiplus::Bitmap>(width, height, Gdiplus::PixelFormat32bppARGB);
        graphics = std::make_unique<Gdiplus::Graphics>(*surface);
        graphics->Clear(kWhite);
        // The request leaves through the panel's output connector instead of calling the component
        // directly, so the wire, the script's draw method and the pass-on to the sink all take
        // part. Each request has a trigger id of its own.
        panel->m_outputs[0]->L2R_Draw(bench.NewTriggerId(), *graphics, zoom, dx, dy, nullptr);
    }

    uint32_t Pixel(int x, int y) {
        // Starts at 0 so that the result is defined even if GetPixel writes nothing.
        uint32_t argb = 0;
        surface->GetPixel(x, y, &argb);
        return argb;
    }

    // Every pixel of the surface is white.
    bool Blank() {
        for (unsigned y = 0; y < surface->GetHeight(); ++y) {
            for (unsigned x = 0; x < surface->GetWidth(); ++x) {
                if (Pixel(static_cast<int>(x), static_cast<int>(y)) != kWhite) {
                    return false;
                }
            }
        }
        return true;
    }

    std::string Answer(const std::string& expression) {
        // The parentheses let several statements count as one expression whose last value is
        // inspected. A string therefore comes back with its quotes, and nil as the text nil. An
        // exception that escapes gives raised TypeError without quotes, while a class name the
        // expression rescues itself comes back quoted.
        return Ask(component, "begin\n(" + expression + ").inspect\nrescue => e\n'raised ' + e.class.name\nend");
    }

    CInstRubyEdit* component = nullptr;
    DrawingPanel* panel = nullptr;
    DrawingSink* sink = nullptr;
    // Members are destroyed in reverse order of declaration, so at the end of a test graphics goes
    // before the bitmap it paints on.
    std::unique_ptr<Gdiplus::Bitmap> surface;
    std::unique_ptr<Gdiplus::Graphics> graphics;
};

// Gives eight digits with leading zeros, so that a failed comparison prints FFFF0000 and not a
// decimal number. The eight digits and the terminator fit the buffer.
std::string Hex(uint32_t argb) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", argb);
    return text;
}

// A PNG as a Bitmap dump text: w x h pixels, the left `split` columns red
// and the rest of the colour.
std::string PngDump(int w, int h, uint32_t argb, int split = 0) {
    Gdiplus::Bitmap bitmap(w, h, Gdiplus::PixelFormat32bppARGB);
    {
        // The inner scope ends the Graphics before the bitmap is saved, so its drawing is finished
        // by the time the PNG is written.
        Gdiplus::Graphics graphics(bitmap);
        graphics.Clear(argb);
        if (split > 0) {
            const Gdiplus::SolidBrush red(kRed);
            graphics.FillRectangle(red, Gdiplus::RectF{0.0f, 0.0f, static_cast<float>(split), static_cast<float>(h)});
        }
    }
    std::vector<uint8_t> png;
    // An EXPECT and not an ASSERT, because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns a string.
    EXPECT_TRUE(bitmap.SavePng(png));
    return DumpRubyBitmapBytes(png);
}

// A BMP file of one row of three 24-bit pixels, as a dump text.
std::string ThreePixelBmpDump() {
    // The two headers take 54 bytes, which is the offset of the pixels, and the row takes 12,
    // which makes the file size 66. Sizes are little-endian.
    std::vector<uint8_t> bytes = {'B', 'M', 66, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
                                  40, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,
                                  12, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        // BMP stores blue, green, red, so these three bytes are one red pixel.
        bytes.insert(bytes.end(), {0, 0, 255});
    }
    // BMP rows are padded to a multiple of four bytes: three pixels make 9 bytes, and three more
    // make 12.
    bytes.insert(bytes.end(), {0, 0, 0});
    return DumpRubyBitmapBytes(bytes);
}

// ---------------------------------------------------------------------------
// Shapes and tools.

TEST_F(RubyPanelDrawingTest, ShapesScaleByTheGridStepAndTakeOnlyTheirTools) {
    struct Case {
        const char* name;
        const char* drawing;
        float zoom;
        struct Probe {
            int x, y;
            uint32_t argb;
        } probes[4];
    };
    // Probes are surface pixels, found by multiplying grid units by the zoom. In the first case
    // the rectangle's left edge lies at 1 * 16 = 16 and the pen is 0.5 * 16 = 8 pixels wide, so it
    // covers 12 to 20: 13 and 19 are red and 32 is the empty inside. The right edge at 48 ends at
    // 52, so 54 is white.
    const Case cases[] = {
        {"half-unit pen at grid 16", "v.drawRectangle(Pen.new(Color.new(255, 0, 0), 0.5), [1, 1, 2, 2])", 16.0f, {{13, 30, kRed}, {19, 30, kRed}, {32, 32, kWhite}, {54, 30, kWhite}}},
        {"brush fills", "v.drawRectangle(Brush.new(Color.new(0, 0, 255)), [1, 1, 2, 2])", 8.0f, {{9, 9, kBlue}, {22, 22, kBlue}, {6, 6, kWhite}, {26, 26, kWhite}}},
        {"brush line draws nothing", "v.drawLine(Brush.new, [0, 0], [4, 4])", 8.0f, {{8, 8, kWhite}, {16, 16, kWhite}, {0, 0, kWhite}, {30, 30, kWhite}}},
        {"colour rectangle draws nothing", "v.drawRectangle(Color.new(255, 0, 0), [0, 0, 4, 4])", 8.0f, {{8, 8, kWhite}, {16, 16, kWhite}, {1, 1, kWhite}, {30, 30, kWhite}}},
        {"pen curve of four arguments draws nothing",
         "v.drawCurve(Pen.new(Color.new(255, 0, 0), 1), [[1, 1], [6, 1], [6, 6], [1, 6]], 0.5, 'winding')",
         8.0f,
         {{8, 8, kWhite}, {48, 8, kWhite}, {28, 8, kWhite}, {28, 28, kWhite}}},
        {"brush curve of four arguments fills",
         "v.drawCurve(Brush.new(Color.new(255, 0, 0)), [[1, 1], [6, 1], [6, 6], [1, 6]], 0.0, 'winding')",
         8.0f,
         {{28, 28, kRed}, {10, 10, kRed}, {4, 4, kWhite}, {56, 56, kWhite}}},
        {"round rectangle corners wider than it",
         "v.drawRoundRect(Brush.new(Color.new(255, 0, 0)), [1, 1, 4, 6], 6)",
         8.0f,
         {{24, 32, kRed}, {9, 32, kRed}, {9, 9, kWhite}, {39, 55, kWhite}}},
        {"subclass of Pen is no pen", "class MyPen < Pen; end\nv.drawRectangle(MyPen.new, [1, 1, 2, 2])", 8.0f, {{8, 8, kWhite}, {8, 16, kWhite}, {24, 24, kWhite}, {16, 8, kWhite}}},
    };
    for (const Case& c : cases) {
        MakeDrawing(std::string("def draw(v)\n") + c.drawing + "\nend");
        Draw(c.zoom);
        for (const auto& probe : c.probes) {
            EXPECT_EQ(Hex(Pixel(probe.x, probe.y)), Hex(probe.argb)) << c.name << " at " << probe.x << "," << probe.y;
        }
        // The component goes before the next case makes its own. The component pointer is stale
        // from here until MakeDrawing sets it again.
        bench.Delete(component);
    }
}

// The script stores its View during draw and uses it later from event, when no request is running.
// Painting then leaves no pixel and getClip answers nil, but the grid step and the size of the
// last request can still be read.
TEST_F(RubyPanelDrawingTest, AKeptViewDrawsNothingButStillAnswers) {
    MakeDrawing(
        "def draw(v)\n  @kept = v\nend\ndef event(p, v)\n  @kept.drawRectangle(Brush.new, [0, 0, 4, 4])\n"
        "  output 0, [@kept.gridStep, @kept.width, @kept.height, @kept.getClip].inspect\nend");
    Draw(16.0f);
    // The surface has to be blank before the event runs, or the second Blank could not show that
    // the kept View painted nothing. The fixture still holds the surface, so a stray rectangle
    // would be seen.
    ASSERT_TRUE(Blank());
    ASSERT_TRUE(component->PostEventMethod(1, RubyValueRecord::Float(1.0f), 0.0));
    EXPECT_EQ(component->GetOutputSnapshot(0).GetString(), "[16.0, 20.0, 10.0, nil]");
    EXPECT_TRUE(Blank());
}

// ---------------------------------------------------------------------------
// Bitmaps drawn.

// Probe colours that stand for a check rather than a colour.
constexpr uint32_t kNotWhite = 0;
// The probe colours in these tables all have alpha FF, so 0 and 1 cannot be mistaken for one of
// them.
constexpr uint32_t kNearlyRed = 1;

// A bitmap pixel counts as an eighth of a grid unit, so 10 pixels are 1.25 units, or 20 surface
// pixels at grid 16, with the seam between red and blue at 10. In the rotation case [1, 1, 2, 1]
// is 32 by 16 pixels about (32, 24). Turned by 90 degrees it spans x 24 to 40 and y 8 to 40, which
// covers (32, 10) and leaves (18, 20). The blue square drawn next lands unrotated.
TEST_F(RubyPanelDrawingTest, BitmapsCoverTheirGridSizeWithAlphaAndRotation) {
    struct Case {
        const char* name;
        const char* drawing;
        struct Probe {
            int x, y;
            uint32_t argb;
        } probes[3];
    };
    // @bmp is 10 x 10: five red columns, then five blue; drawn at grid 16.
    const Case cases[] = {
        {"10 x 10 at grid 16 covers 20 x 20", "v.drawBitmap(@bmp, [0, 0])", {{2, 10, kRed}, {17, 10, kBlue}, {21, 21, kWhite}}},
        {"alpha nil is opaque", "v.drawBitmap(@bmp, [0, 0], nil)", {{2, 2, kRed}, {17, 2, kBlue}, {25, 25, kWhite}}},
        {"alpha 255.0 is opaque", "v.drawBitmap(@bmp, [0, 0], 255.0)", {{2, 2, kRed}, {17, 2, kBlue}, {25, 25, kWhite}}},
        {"alpha 254 goes through the colour matrix", "v.drawBitmap(@bmp, [0, 0], 254)", {{2, 2, kNearlyRed}, {5, 15, kNearlyRed}, {25, 25, kWhite}}},
        {"rectangle destination stretches", "v.drawBitmap(@bmp, [0, 0, 2, 1])", {{6, 8, kRed}, {26, 8, kBlue}, {30, 17, kWhite}}},
        {"section at a point takes the whole bitmap's size", "v.drawBitmapSection(@bmp, [0, 0, 5, 10], [0, 0])", {{17, 10, kRed}, {2, 18, kRed}, {21, 10, kWhite}}},
        {"90 degrees about the middle, the transform kept after",
         "v.drawBitmap(@bmp, [1, 1, 2, 1], 255, 90)\nv.drawRectangle(Brush.new(Color.new(0, 0, 255)), [0, 3, 1, 1])",
         {{32, 10, kNotWhite}, {18, 20, kWhite}, {8, 56, kBlue}}},
    };
    for (const Case& c : cases) {
        MakeDrawing(std::string("def draw(v)\n") + c.drawing + "\nend");
        // @bmp belongs to this component, so it is loaded after MakeDrawing and before Draw.
        // Asserting its width separates a bitmap that failed to load from one that was drawn
        // wrongly.
        ASSERT_EQ(Ask(component, "@bmp = Bitmap._load('" + PngDump(10, 10, kBlue, 5) + "'); @bmp.widthPixels"), "10");
        Draw(16.0f);
        for (const auto& probe : c.probes) {
            const uint32_t pixel = Pixel(probe.x, probe.y);
            if (probe.argb == kNotWhite) {
                EXPECT_NE(pixel, kWhite) << c.name << " at " << probe.x << "," << probe.y;
            } else if (probe.argb == kNearlyRed) {
                // Alpha 254 of 255 over white leaves about 1 in green and blue, for example
                // FFFF0101. That differs from kRed, stays below 0x0303 in the low half, and keeps
                // alpha and red at FF. An exact kRed would mean that 254 was treated as opaque.
                EXPECT_NE(pixel, kRed) << c.name;
                EXPECT_LE(pixel & 0xFFFFu, 0x0303u) << c.name << " " << Hex(pixel);
                EXPECT_EQ(pixel & 0xFFFF0000u, kRed) << c.name << " " << Hex(pixel);
            } else {
                EXPECT_EQ(Hex(pixel), Hex(probe.argb)) << c.name << " at " << probe.x << "," << probe.y;
            }
        }
        bench.Delete(component);
    }
}

TEST_F(RubyPanelDrawingTest, PixelsWrittenThroughALockShowInTheNextDraw) {
    MakeDrawing("def draw(v)\n  v.drawBitmap(@bmp, [0, 0])\nend");
    Ask(component, "@bmp = Bitmap._load('" + PngDump(8, 8, kRed) + "'); 1");
    Draw(8.0f);
    EXPECT_EQ(Hex(Pixel(3, 3)), Hex(kRed));
    // Blue in the bitmap's byte order, every pixel.
    Ask(component, "d = @bmp.lock; d.fromArray([255, 0, 0, 255] * 64); @bmp.unlock(d); 1");
    // @bmp is not loaded again in between, so a picture cached by the first draw would still show
    // red here.
    Draw(8.0f);
    EXPECT_EQ(Hex(Pixel(3, 3)), Hex(kBlue));
}

// ---------------------------------------------------------------------------
// Bitmaps, their data and their dumps.

TEST_F(RubyPanelDrawingTest, BitmapDumpsReferToTheImageListOrCarryPng) {
    // Eleven images of different colours in the engine's list.
    std::vector<std::string> dumps;
    for (uint32_t i = 0; i < 11; ++i) {
        // The shift binds tighter than the or, so i * 20 becomes the green byte: image 2 is
        // FF002807 and image 10 is FF00C807. Since no two colours are equal, a loaded dump can
        // match one list position only.
        const uint32_t argb = 0xFF000000u | (i * 20u) << 8 | 7u;
        // The list's images are premultiplied and the dumps come from plain ARGB bitmaps. At alpha
        // FF both formats hold the same values, so the pixels can still match.
        auto bitmap = std::make_unique<Gdiplus::Bitmap>(4, 3, Gdiplus::PixelFormat32bppPARGB);
        {
            Gdiplus::Graphics graphics(*bitmap);
            graphics.Clear(argb);
        }
        bench.Engine().m_imageList.Add(std::make_unique<CQVBitmap>(std::move(bitmap)));
        dumps.push_back(PngDump(4, 3, argb));
    }
    // An empty script is enough, because the component serves here only as a place to evaluate
    // expressions; nothing is drawn.
    MakeDrawing("");
    // The dumps go into Ruby globals so that the expressions, which are also the failure messages,
    // stay short. The closing 1 keeps the answer short too.
    Ask(component, "$third = '" + dumps[2] + "'; $eleventh = '" + dumps[10] + "'; $other = '" +
                       PngDump(16, 1, kGreen) + "'; $bmp = '" + ThreePixelBmpDump() + "'; 1");
    // Sizes in the answers follow from the pixels. The 16 x 1 bitmap is 16 / 8 = 2.0 units wide by
    // default and 16 / 16 = 1.0 with width(16), while a divisor of 0 or -2 counts as 1. Locked
    // data has four bytes per pixel, so it holds 64 bytes: an array of 100 is cut to that, and 258
    // is stored as its low byte, 2. The 24-bit BMP also arrives with four bytes per pixel, 12 in
    // all.
    struct Case {
        const char* expression;
        const char* answer;
    };
    // A text of odd length is a list position after two leading characters, and one of even length
    // is hex bytes. Position 10 would make the four characters 0010, so a space is added to keep
    // the length odd. '00-1 ' is thus a position outside the list and gives nil, while '00-1' is
    // read as bytes and gives a bitmap of width 0.
    const Case cases[] = {
        {"Bitmap._load($third)._dump(0)", "\"002\""},
        {"Bitmap._load($eleventh)._dump(0)", "\"0010 \""},
        {"d = Bitmap._load($other)._dump(0); [d.size.even?, d[0, 8]]", "[true, \"89504e47\"]"},
        {"Bitmap._load('')", "nil"},
        {"Bitmap._load('0099 ')", "nil"},
        {"Bitmap._load('00-1 ')", "nil"},
        {"Bitmap._load('00-1').widthPixels", "0"},
        {"b = Bitmap._load('002'); [b.widthPixels, b.heightPixels, b._dump(0)]", "[4, 3, \"002\"]"},
        {"Marshal.load(Marshal.dump(Bitmap._load($other))).widthPixels", "16"},
        {"b = Bitmap._load($other); [b.width, b.width(16), b.width(0), b.width(-2), b.height]",
         "[2.0, 1.0, 16.0, 16.0, 0.125]"},
        {"b = Bitmap._load('zz' * 40); [b.widthPixels, b.width, b._dump(0)]", "[0, 0.0, \"\"]"},
        {"Bitmap.new(5)", "raised TypeError"},
        {"Bitmap.new('/no/such/file.png').widthPixels", "0"},
        {"Bitmap._load(nil)", "raised TypeError"},
        // Data: whole rows of the stride, writes cut to the lock.
        {"d = Bitmap._load($other).lock; d.fromArray([7] * 100); a = d.toArray; [a.size, a.uniq, d.width, d.height]",
         "[64, [7], 16, 1]"},
        {"d = Bitmap._load($other).lock; d.fromArray([7] * 64); d.fromArray([1, 258]); d.toArray[0, 4]",
         "[1, 2, 7, 7]"},
        {"d = Bitmap._load($other).lock; d.fromArray([1, nil, 3]) rescue $!.class.name", "\"TypeError\""},
        {"d = Bitmap._load($other).lock; d.fromArray(5); d.toArray.size", "64"},
        {"d = Bitmap._load($bmp).lock; [d.toArray.size, d.bpp, d.width]", "[12, 4, 3]"},
        // The whole address: past 4 GiB in the 64-bit build, never negative in the 32-bit one.
        {kBuildArchitecture == 2 ? "d = Bitmap._load($other).lock; d.pixels > 0xFFFFFFFF"
                                 : "d = Bitmap._load($other).lock; d.pixels > 0",
         "true"},
        // The data after its lock ended, and unlocks of the wrong kind.
        {"b = Bitmap._load($other); d = b.lock; b.unlock(d); d.fromArray([1] * 64); [d.toArray, b.unlock(d)]",
         "[[], nil]"},
        {"d = Bitmap._load($other).lock; GC.start; d.toArray.size", "64"},
        {"Bitmap._load($other).unlock(Color.new)", "raised TypeError"},
        {"Bitmap._load($other).unlock(5)", "raised TypeError"},
        {"a = Bitmap._load($other); d = a.lock; Bitmap._load($other).unlock(d); d.toArray.size", "64"},
        {"b = Bitmap._load($other); d = b.lock; e = b.lock; [e.width, e.pixels, e.toArray, d.toArray.size]",
         "[0, 0, [], 64]"},
    };
    // Cases that lock a bitmap load it themselves, so a lock one of them leaves open does not
    // reach the next.
    for (const Case& c : cases) {
        EXPECT_EQ(Answer(c.expression), c.answer) << c.expression;
    }
}

TEST(RubyBitmapDumpText, ReferencesAndBytesByTheParityOfTheLength) {
    // 5 gives three characters, which is already odd. 12 gives four, so a space makes it five.
    // Bytes take two digits each and so always come out even.
    EXPECT_EQ(DumpRubyBitmapReference(5), "005");
    EXPECT_EQ(DumpRubyBitmapReference(12), "0012 ");
    EXPECT_EQ(DumpRubyBitmapBytes({0x89, 0x50, 0x0a}), "89500a");
    struct Case {
        const char* text;
        RubyBitmapDump::Kind kind;
        int32_t position;
        std::vector<uint8_t> bytes;
    };
    // The parser is given a limit of 4 bytes. Eight characters are exactly 4 bytes and pass, with
    // the pairs PN and gx read as 0 because they are not hex; ten characters are 5 bytes and are
    // refused with nothing decoded. A lone 7 has odd length but no digits after the two leading
    // characters, so its position is 0.
    const Case cases[] = {
        {"", RubyBitmapDump::Kind::None, 0, {}},
        {"002", RubyBitmapDump::Kind::Reference, 2, {}},
        {"0010 ", RubyBitmapDump::Kind::Reference, 10, {}},
        {"7", RubyBitmapDump::Kind::Reference, 0, {}},
        {"89PNgx0A", RubyBitmapDump::Kind::Bytes, 0, {0x89, 0x00, 0x00, 0x0A}},
        {"abcdef1234", RubyBitmapDump::Kind::TooLong, 0, {}},
    };
    for (const Case& c : cases) {
        const RubyBitmapDump dump = ParseRubyBitmap(c.text, 4);
        EXPECT_EQ(dump.kind, c.kind) << c.text;
        EXPECT_EQ(dump.position, c.position) << c.text;
        EXPECT_EQ(dump.bytes, c.bytes) << c.text;
    }
}

// ---------------------------------------------------------------------------
// Brushes.

TEST_F(RubyPanelDrawingTest, EveryHatchNameDrawsAsItsDigits) {
    // The order matters: the index of a name is the style number it is compared with, so CROSS at
    // index 4 has to draw like style 4.
    static const char* const kNames[] = {
        "HORIZONTAL", "VERTICAL", "FORWARDDIAGONAL", "BACKWARDDIAGONAL", "CROSS", "DIAGONALCROSS", "05PERCENT",
        "10PERCENT", "20PERCENT", "25PERCENT", "30PERCENT", "40PERCENT", "50PERCENT", "60PERCENT", "70PERCENT",
        "75PERCENT", "80PERCENT", "90PERCENT", "LIGHTDOWNWARDDIAGONAL", "LIGHTUPWARDDIAGONAL",
        "DARKDOWNWARDDIAGONAL", "DARKUPWARDDIAGONAL", "WIDEDOWNWARDDIAGONAL", "WIDEUPWARDDIAGONAL", "LIGHTVERTICAL",
        "LIGHTHORIZONTAL", "NARROWVERTICAL", "NARROWHORIZONTAL", "DARKVERTICAL", "DARKHORIZONTAL",
        "DASHEDDOWNWARDDIAGONAL", "DASHEDUPWARDDIAGONAL", "DASHEDHORIZONTAL", "DASHEDVERTICAL", "SMALLCONFETTI",
        "LARGECONFETTI", "ZIGZAG", "WAVE", "DIAGONALBRICK", "HORIZONTALBRICK", "WEAVE", "PLAID", "DIVOT",
        "DOTTEDGRID", "DOTTEDDIAMOND", "SHINGLE", "TRELLIS", "SPHERE", "SMALLGRID", "SMALLCHECKERBOARD",
        "LARGECHECKERBOARD", "OUTLINEDDIAMOND", "SOLIDDIAMOND"};
    // Cell i of row 0 holds style i as $style[i] gives it; row 1 holds other
    // spellings, or the styles they should select. Hatches are compared cell
    // for cell between draws: libgdiplus does not tile them every 8 pixels.
    std::string code =
        "def draw(v)\n  fg = Color.new(0, 0, 0)\n"
        "  $style.each_with_index { |n, i| v.drawRectangle(HatchBrush.new(n, fg), [i * 2, 0, 1, 1]) }\n"
        "  $spelling.each_with_index { |n, i| v.drawRectangle(HatchBrush.new(n, fg), [i * 2, 2, 1, 1]) }\n"
        "  v.drawRectangle(HatchBrush.new('cross', fg, Color.new(255, 0, 0)), [0, 6, 1, 1])\n"
        "  v.drawRectangle(HatchBrush.new('cross', fg, Color.new(255, 0, 0), 5), [2, 6, 1, 1])\n"
        "  output 0, [HatchBrush.new('cross'), HatchBrush.new(1, 2)].inspect\n"
        "end";
    // The script reads its styles from globals, so one component can be drawn three times with
    // different lists, each style staying in its own cell.
    MakeDrawing(code);
    std::string names = "$style = [";
    for (const char* name : kNames) {
        // Ruby accepts the comma left after the last item of the array.
        names += std::string("'") + name + "', ";
    }
    // The first three spellings should select styles 2, 3 and 4 whatever their case. 53 is one
    // past the last style and, like an unknown name, falls back to style 0.
    names += "]; $spelling = ['downwarddiagonal', 'UpwardDiagonal', 'cross', 53, '', 'nonsense']; 1";
    // The pattern of the 8 x 8 pixels of each cell of a row, as text.
    const auto cells = [&](int row, int count) {
        std::vector<std::string> patterns;
        for (int cell = 0; cell < count; ++cell) {
            std::string pixels;
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    // Cells start every 2 units, which is 16 pixels at grid 8, and are 8 pixels
                    // wide. Cell 3 of row 1 therefore starts at (48, 16).
                    pixels += Pixel(cell * 16 + x, row * 16 + y) == kWhite ? '.' : '#';
                }
            }
            patterns.push_back(pixels);
        }
        return patterns;
    };
    Ask(component, names);
    // 53 cells of 16 pixels make the width 848. The height of 7 units takes in the last squares,
    // which start at unit 6, pixel 48.
    Draw(8.0f, 16 * 53, 8 * 7);
    // A style alone, or a second argument that is not a colour, gives nil instead of a brush.
    EXPECT_EQ(component->GetOutputSnapshot(0).GetString(), "[nil, nil]");
    // The patterns are copied out before the next Draw, which replaces the surface.
    const std::vector<std::string> byName = cells(0, 53);
    const std::vector<std::string> spelled = cells(1, 6);
    Ask(component, "$style = (0...53).to_a; $spelling = [2, 3, 4, 0, 0, 0]; 1");
    Draw(8.0f, 16 * 53, 8 * 7);
    const std::vector<std::string> byDigits = cells(0, 53);
    const std::vector<std::string> selected = cells(1, 6);
    // A control picture with style 0 in every cell, taken at the same positions as the other two.
    Ask(component, "$style = ['HORIZONTAL'] * 53; 1");
    Draw(8.0f, 16 * 53, 8 * 7);
    const std::vector<std::string> horizontal = cells(0, 53);
    for (int style = 0; style < 53; ++style) {
        EXPECT_EQ(byName[style], byDigits[style]) << kNames[style];
        if (style > 0) {
            // An unknown name falls back to style 0, so a name and a number that were both
            // unrecognised would still agree with each other. Differing from the horizontal
            // pattern rules that out; style 0 itself is left out because it is that pattern.
            EXPECT_NE(byName[style], horizontal[style]) << kNames[style];
        }
    }
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(spelled[i], selected[i]) << "spelling " << i;
    }
    // Three arguments take the background; four leave it transparent.
    bool redBackground = false;
    bool whiteBackground = false;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // One matching pixel is enough, since the black lines of the cross cover part of each
            // square. The first square starts at pixel (0, 48) and the second at (16, 48).
            redBackground = redBackground || Pixel(x, 48 + y) == kRed;
            whiteBackground = whiteBackground || Pixel(16 + x, 48 + y) == kWhite;
        }
    }
    EXPECT_TRUE(redBackground);
    EXPECT_TRUE(whiteBackground);
}

TEST_F(RubyPanelDrawingTest, BrushesFillInGridUnits) {
    struct Case {
        const char* name;
        const char* drawing;
        struct Probe {
            int x, y;
            uint32_t argb;
        } probes[2];
    };
    // Cases about nil draw a black square only if the constructor returned nil, so black at (4, 4)
    // is the proof. A texture pixel covers 2 surface pixels at grid 16: x = 4 falls in column 2,
    // which is red, and x = 15 in column 7, which is blue. setColor(5) leaves the blue set before
    // it.
    const Case cases[] = {
        {"Brush.new of no colour is black", "v.drawRectangle(Brush.new(5), [0, 0, 2, 2])", {{4, 4, 0xFF000000u}, {40, 40, kWhite}}},
        {"a dup of a red brush is red", "b = Brush.new(Color.new(255, 0, 0)).dup\nv.drawRectangle(b, [0, 0, 2, 2])", {{4, 4, kRed}, {40, 40, kWhite}}},
        {"setColor", "b = Brush.new\nb.setColor(Color.new(0, 0, 255))\nb.setColor(5)\nv.drawEllipse(b, [0, 0, 4, 4])", {{16, 16, kBlue}, {1, 1, kWhite}}},
        {"a linear gradient counts grid units",
         "b = LinearGradientBrush.new([0, 0, 4, 1], Color.new(255, 0, 0), Color.new(0, 0, 255), 0, false)\n"
         "v.drawRectangle(b, [0, 0, 4, 2])\nv.drawRectangle(b, [0, 2, 4, 2])",
         {{0, 4, kNotWhite}, {31, 20, kNotWhite}}},
        {"a gradient of a three-number rectangle is nil",
         "v.drawRectangle(Brush.new, [0, 0, 1, 1]) if LinearGradientBrush.new([0, 0, 1], Color.new, Color.new, 0, "
         "false).nil?",
         {{4, 4, 0xFF000000u}, {40, 40, kWhite}}},
        {"a path gradient from points fills its centre",
         "b = PathGradientBrush.new([[0, 0], [4, 0], [4, 4], [0, 4], 7])\nb.setCenterColor(Color.new(0, 0, 255))\n"
         "b.setSurroundColors([Color.new(0, 0, 255)] * 4)\nv.drawRectangle(b, [0, 0, 2, 2])",
         {{16, 16, kBlue}, {40, 40, kWhite}}},
        {"a texture pixel is an eighth of a unit",
         "b = TextureBrush.new(@bmp)\nv.drawRectangle(b, [0, 0, 4, 4])",
         {{4, 4, kRed}, {15, 4, kBlue}}},
        {"a texture of no bitmap is nil", "v.drawRectangle(Brush.new, [0, 0, 1, 1]) if TextureBrush.new(5).nil?", {{4, 4, 0xFF000000u}, {40, 40, kWhite}}},
    };
    for (const Case& c : cases) {
        MakeDrawing(std::string("def draw(v)\n") + c.drawing + "\nend");
        // Only the texture case uses @bmp, but each component gets it, so the loop needs no
        // special case.
        Ask(component, "@bmp = Bitmap._load('" + PngDump(10, 10, kBlue, 5) + "'); 1");
        Draw(16.0f);
        for (const auto& probe : c.probes) {
            const uint32_t pixel = Pixel(probe.x, probe.y);
            if (probe.argb == kNotWhite) {
                EXPECT_NE(pixel, kWhite) << c.name;
            } else {
                EXPECT_EQ(Hex(pixel), Hex(probe.argb)) << c.name << " at " << probe.x << "," << probe.y;
            }
        }
        bench.Delete(component);
    }
}

// ---------------------------------------------------------------------------
// Text, clip and surface settings.

TEST_F(RubyPanelDrawingTest, TextClipAndSettingsAnswerAsTheScriptAsks) {
    // The answers are gathered in r inside draw, while the View has a surface to measure and clip
    // on, and leave through output 0 as one text. The second clip answer equals the first because
    // combining with nil changes nothing.
    MakeDrawing(
        "def draw(v)\n  r = []\n"
        "  f = Font.new('Arial', 2, 0)\n  sf = StringFormat.new\n"
        "  r << (v.drawString(5, f, sf, [0, 0], Color.new) rescue $!.class.name)\n"
        "  r << v.measureString('Tessark', f, nil, [0, 0])\n"
        "  m = v.measureString(12, f, sf, [0, 0])\n  r << [m['chars'], m['lines'], m['width'] > 0]\n"
        "  m = v.measureString('ab', f, sf, [0, 0, 10, 5])\n  r << [m['chars'], m['lines']]\n"
        "  v.setClip([1, 2, 3, 4])\n  r << v.getClip\n"
        "  v.combineClip(nil, 'UNION')\n  r << v.getClip\n"
        "  v.setClip(nil)\n  r << (v.getClip == [0.0, 0.0, 20.0, 10.0] || v.getClip[2] > 20)\n"
        "  r << v.setSmoothingMode('off')\n  r << v.setTextRenderingHint('aa')\n"
        "  r << v.setSmoothingMode('on')\n"
        "  v.setInterpolationMode('NEAREST')\n  r << v.getInterpolationMode\n"
        "  v.setInterpolationMode('hqbicubic')\n  r << v.getInterpolationMode\n"
        "  output 0, r.inspect\nend");
    // At grid 8 this surface is 25 by 12.5 units, larger than the panel's 20 by 10. After
    // setClip(nil) the script accepts either the view area or anything wider than 20.
    Draw(8.0f, 200, 100);
    EXPECT_EQ(component->GetOutputSnapshot(0).GetString(),
              "[\"TypeError\", nil, [0, 0, true], [2, 1], [1.0, 2.0, 3.0, 4.0], [1.0, 2.0, 3.0, 4.0], true, 0, 0, 0, "
              "\"nearest\", \"hqbicubic\"]");
}

// ---------------------------------------------------------------------------
// The draw request.

TEST_F(RubyPanelDrawingTest, TheRequestRestoresTheSurfaceAndPassesOn) {
    // With two parameters draw also receives the connector the request came in by, ahead of the
    // View; the other scripts take the View alone.
    MakeDrawing(
        "def draw(p, v)\n  output 0, [p.class.name, v.gridStep, v.getClip].inspect\n"
        "  v.setClip([1, 1, 1, 1])\n  v.setSmoothingMode('off')\n  v.setTextRenderingHint('sbpp')\n"
        "  v.drawRectangle(Brush.new(Color.new(255, 0, 0)), [0, 0, 2, 2])\nend");
    surface = std::make_unique<Gdiplus::Bitmap>(64, 64, Gdiplus::PixelFormat32bppARGB);
    graphics = std::make_unique<Gdiplus::Graphics>(*surface);
    graphics->Clear(kWhite);
    // Clip, smoothing and text hint are set to values other than those the script chooses, so a
    // setting that was not put back would show after the draw.
    graphics->SetClip(Gdiplus::RectF{0, 0, 40, 40});
    graphics->SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    graphics->SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
    const uint32_t id = bench.NewTriggerId();
    // A unit lands on its value times 8 minus the offset. Read backwards, the clip's corner at
    // device (0, 0) is unit (8 / 8, 4 / 8) = (1.0, 0.5), and its 40 pixels are 5 units.
    panel->m_outputs[0]->L2R_Draw(id, *graphics, 8.0f, 8.0f, 4.0f, nullptr);
    // The panel's clip seen from the world moved by (-dx, -dy).
    EXPECT_EQ(component->GetOutputSnapshot(0).GetString(), "[\"RubyEditConnector\", 8.0, [1.0, 0.5, 5.0, 5.0]]");
    // Drawn moved and clipped to one unit: device (0, 4) to (8, 12).
    EXPECT_EQ(Hex(Pixel(2, 6)), Hex(kRed));
    // Without the script's clip the red rectangle would reach from (-8, -4) to (8, 12) and cover
    // this pixel, so white here shows that the clip worked.
    EXPECT_EQ(Hex(Pixel(2, 2)), Hex(kWhite));
    EXPECT_EQ(Hex(Pixel(10, 6)), Hex(kWhite));
    Gdiplus::RectF clip{};
    graphics->GetClipBounds(clip);
    EXPECT_EQ(clip.Width, 40.0f);
    EXPECT_EQ(graphics->GetSmoothingMode(), Gdiplus::SmoothingModeAntiAlias);
    EXPECT_EQ(graphics->GetTextRenderingHint(), Gdiplus::TextRenderingHintAntiAliasGridFit);
    Gdiplus::Matrix transform;
    graphics->GetTransform(transform);
    float elements[6];
    transform.GetElements(elements);
    // Elements 4 and 5 of a GDI+ matrix are its translation. Zero in both means that the move by
    // the request's offset was undone.
    EXPECT_EQ(elements[4], 0.0f);
    EXPECT_EQ(elements[5], 0.0f);
    ASSERT_EQ(sink->requests.size(), 1u);
    EXPECT_EQ(sink->requests[0].x, 8.0f);

    // A halted component leaves the surface white but still hands the request to the sink, so what
    // lies behind it keeps being drawn.
    component->SetHalted(true, false);
    Draw(8.0f);
    EXPECT_TRUE(Blank());
    EXPECT_EQ(sink->requests.size(), 2u);
}

TEST_F(RubyPanelDrawingTest, ADrawThatLoopsHaltsItsComponentAndTheRestIsPainted) {
    // The script's loop has no end of its own, so this limit is what lets Draw return. It is set
    // before the request is sent.
    GetPreferences().m_rubyTimeout = 300;
    MakeDrawing("def draw(v)\n  v.drawRectangle(Brush.new(Color.new(255, 0, 0)), [0, 0, 1, 1])\n  loop { }\nend");
    Draw(8.0f);
    EXPECT_TRUE(component->IsHalted());
    // What the script painted before it was stopped stays on the surface.
    EXPECT_EQ(Hex(Pixel(2, 2)), Hex(kRed));
    EXPECT_EQ(sink->requests.size(), 1u);
}

// An error raised in draw reaches the component's message panel, which is
// painted again, and the module shows it, as errors of other methods do: by
// the poster of the draw, and by the refresh the Ruby thread queues when the
// poster cannot paint (it holds the stream lock and hands the draw over).
TEST_F(RubyPanelDrawingTest, AnErrorInDrawReachesTheMessagePanel) {
    for (const bool handedOver : {false, true}) {
        SCOPED_TRACE(handedOver);
        MakeDrawing("def draw(v)\n  raise 'in draw'\nend");
        CInstCustom* module = component->GetParent();
        ASSERT_NE(module, nullptr);
        auto& areas = component->GetSynth()->GetServices()->m_redrawAreas;
        // Repaint requests left from building the component are dropped, so an entry found later
        // comes from the draw.
        areas.clear();
        if (handedOver) {
            // The guard covers the Draw call alone and is released before the waiting below
            // begins.
            StreamLockGuard streamLock;
            Draw(8.0f);
        } else {
            Draw(8.0f);
        }
        // A handed-over draw ends on the Ruby thread some time later, and its
        // refresh reaches the GUI queue only when the draw's work item ends,
        // after the text is set. The queued GUI items are run without the
        // flush that would take the repaint requests away.
        TimedEventScheduler& scheduler = *bench.Engine().GetScheduler();
        // Waits at most 500 times 10 milliseconds, about 5 seconds, and stops as soon as all three
        // signs are there. If they never come, the checks after the loop report which one is
        // absent.
        for (int wait = 0; wait < 500; ++wait) {
            // The huge time makes every queued GUI item count as due, whatever time it was posted
            // for.
            while (CTimedEventBase* event = scheduler.PopDueGui(1e300)) {
                event->Execute();
                ReleaseTimedEvent(event, false);
            }
            if (!component->GetStatusText().IsEmpty() && module->HasError() && areas.count(component) == 1) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The raise stands on the script's second line. The message counts lines from 1 and
        // GetErrorLine from 0, hence 2 here and 1 below.
        EXPECT_STREQ(component->GetStatusText().GetString(), "Line 2: in draw (in method 'draw')");
        EXPECT_EQ(component->GetErrorLine(), 1);
        EXPECT_TRUE(module->HasError());
        ASSERT_EQ(areas.count(component), 1u);
        const Gdiplus::RectF area = areas.at(component).back();
        // The latest repaint area ends at the component's lower edge and is more than half a unit
        // high, so it takes in the message panel there.
        EXPECT_EQ(area.Y + area.Height, component->GetHeight());
        EXPECT_GT(area.Height, 0.5f);
    }
}

}  // namespace

// The multi-line text box: text in from its input and MIDI, the conversions
// its output offers, the size, the stored records and the deferred redraw.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/graphics/InstMultiLineEdit.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/SymbolSwitches.h"
#include "engine/EngineServices.h"
#include "engine/MidiMessage.h"
#include "engine/Synth.h"
#include "engine/Ticker.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/mfc/Codepage.h"
#include "tests/components/bench/RecordFixtures.h"

namespace {

using Gdiplus::ARGB;

// Shared by all the tests below. GoogleTest builds a new fixture object for each test, so each one
// starts with its own bench, and no box or text carries over from another test.
class MultiLineEdit : public ::testing::Test {
protected:
    CInstMultiLineEdit* Box(int id = CInstMultiLineEdit::kId) { return bench.Create<CInstMultiLineEdit>(id); }
    // Sets the text directly, without going through the input pin. Each call takes a new trigger
    // id, so successive texts count as separate events.
    void SetText(CInstMultiLineEdit* box, const char* text) { box->SetText(CString(text), bench.NewTriggerId()); }

    ComponentBench bench;
};

// The source's value is changed first and then fired; the box takes the text when the trigger
// arrives. The recorder on output 0 collects the ids the box passes on, so it shows both how often
// the box triggers and with which id.
TEST_F(MultiLineEdit, TextFromTheInputTriggersOncePerChange) {
    CInstMultiLineEdit* box = Box();
    BenchSource* source = bench.Feed(box, 0, ConnectorType::String);
    TriggerRecorder* recorder = bench.Watch(box, {0});
    source->stringValue = "first";
    const uint32_t id = source->Fire();
    EXPECT_EQ(box->GetState().text, "first");
    ASSERT_EQ(recorder->Ids().size(), 1u);
    // The box passes on the id it received instead of making a new one.
    EXPECT_EQ(recorder->Ids()[0], id);
    // Firing again with the same text adds no second id: an unchanged text stops at the box.
    source->Fire();
    EXPECT_EQ(recorder->Ids().size(), 1u);
    // Texts compare with case.
    source->stringValue = "FIRST";
    source->Fire();
    EXPECT_EQ(recorder->Ids().size(), 2u);
    // Pulling the output gives the text in its new case, so the second change was stored as well
    // as triggered.
    EXPECT_EQ(bench.PullString(box, 0), "FIRST");
}

// Line flags and the top line belong to the text they were stored with. SetData brings in all
// three together, while a plain new text clears the other two.
TEST_F(MultiLineEdit, NewTextResetsFlagsAndTopLine) {
    CInstMultiLineEdit* box = Box();
    CMultiLineStateData state;
    state.text = "a\r\nb\r\nc";
    state.lineFlags = {{1, 1}};
    state.topLine = 2;
    box->SetData(&state);
    SetText(box, "other");
    EXPECT_TRUE(box->GetState().lineFlags.empty());
    EXPECT_EQ(box->GetState().topLine, 0);
}

TEST_F(MultiLineEdit, MidiBecomesText) {
    struct Case {
        MidiMessage message;
        const char* text;
    };
    // The message arguments are status, channel, then two data bytes, and the channel is printed
    // as given, from 1 to 16. Pitch bend prints just the second data byte: 5 and 64 give bend=64.
    const Case cases[] = {
        {MidiMessage(0x90, 1, 60, 100), "NOTEON note=60 vel=100 ch=1"},
        {MidiMessage(0x80, 2, 61, 0), "NOTEOFF note=61 vel=0 ch=2"},
        {MidiMessage(0xB0, 16, 7, 127), "CC data1=7 data2=127 ch=16"},
        {MidiMessage(0xC0, 1, 5, 0), "PROGCHG data1=5 data2=0 ch=1"},
        {MidiMessage(0xD0, 3, 40, 0), "ATOUCH data1=40 data2=0 ch=3"},
        {MidiMessage(0xE0, 3, 5, 64), "PBEND bend=64 ch=3"},
    };
    CInstMultiLineEdit* box = Box();
    BenchSource* midi = bench.Feed(box, 0, ConnectorType::Midi);
    for (const Case& c : cases) {
        // One box takes all the messages in turn, so each text has to replace the one before it.
        midi->SendMidiNow(c.message);
        EXPECT_EQ(box->GetState().text, c.text);
    }
    // Other statuses change nothing.
    midi->SendMidiNow(MidiMessage(0xA0, 1, 1, 1));
    // The text of the last case in the table is still there after the 0xA0 message.
    EXPECT_EQ(box->GetState().text, "PBEND bend=64 ch=3");
    EXPECT_TRUE(box->QueueMidiAsEvent(MidiMessage(0x90, 1, 60, 100), 0, 0));
}

TEST_F(MultiLineEdit, BooleanTexts) {
    CInstMultiLineEdit* box = Box();
    // Case is ignored, and the single letters t and y count as well as the full words.
    for (const char* text : {"TRUE", "yes", "t", "Y", "On"}) {
        SetText(box, text);
        EXPECT_TRUE(box->R2L_GetBoolean(bench.NewTriggerId(), 0)) << text;
    }
    // The whole text has to match: a space before or after it, or an extra letter as in "onn",
    // makes it false. The digit 1 is not a true value either.
    for (const char* text : {"", "1", " true", "true ", "NO", "onn"}) {
        SetText(box, text);
        EXPECT_FALSE(box->R2L_GetBoolean(bench.NewTriggerId(), 0)) << text;
    }
}

TEST_F(MultiLineEdit, ColourTexts) {
    struct Case {
        const char* text;
        ARGB colour;
    };
    // Parts run alpha, red, green, blue, and each is clamped to 0..255, so (300:-5:0:0) gives
    // alpha 255 and red 0. Spaces inside the brackets are accepted, as are a missing or doubled
    // closing bracket: (10:20:30:40)) becomes 0A 14 1E 28. Fewer than four parts, an unknown name
    // or a space before a name gives opaque white.
    const Case cases[] = {
        {"(255:0:0:255)", 0xFF0000FF},
        {"blue", 0xFF0000FF},
        {"(300:-5:0:0)", 0xFF000000},
        {"(1:2:3)", 0xFFFFFFFF},
        {"tgrey", 0x80808080},
        {"( 128 : 1 : 2 : 3 )", 0x80010203},
        {"purple", 0xFFFFFFFF},
        {" red", 0xFFFFFFFF},
        {"(", 0xFFFFFFFF},
        {"(0:0:0:0", 0x00000000},
        {"(10:20:30:40))", 0x0A141E28},
    };
    CInstMultiLineEdit* box = Box();
    for (const Case& c : cases) {
        SetText(box, c.text);
        EXPECT_EQ(*box->R2L_GetColor(bench.NewTriggerId(), 0, 0), c.colour) << c.text;
    }
}

TEST_F(MultiLineEdit, AreaTexts) {
    struct Case {
        const char* text;
        Gdiplus::RectF area;
    };
    // The order is x, y, width, height, but the last number of a short list goes to the height:
    // "7" sets just the height, and "1,2" sets x to 1 and height to 2. An empty piece counts as 0
    // and a fifth number is ignored, so "1,,3,4,5" gives 1, 0, 3, 4.
    const Case cases[] = {
        {" 1,2,3,4 ", {1, 2, 3, 4}},
        {"7", {0, 0, 0, 7}},
        {"1,2", {1, 0, 0, 2}},
        {"1,,3,4,5", {1, 0, 3, 4}},
    };
    CInstMultiLineEdit* box = Box();
    for (const Case& c : cases) {
        SetText(box, c.text);
        EXPECT_EQ(*box->R2L_GetArea(bench.NewTriggerId(), 0), c.area) << c.text;
    }
}

TEST_F(MultiLineEdit, PensAtScaleOne) {
    CInstMultiLineEdit* box = Box();
    // The fields are colour, width and dash style; the style may be a word, as here, or a number,
    // as in the last text of this test.
    SetText(box, "red,2,dash");
    Gdiplus::Pen* pen = box->R2L_GetPen(bench.NewTriggerId(), 1.0, 0);
    EXPECT_EQ(pen->GetColor(), 0xFFFF0000u);
    EXPECT_FLOAT_EQ(pen->GetWidth(), 2.0f);
    EXPECT_EQ(pen->GetDashStyle(), Gdiplus::DashStyleDash);
    // An empty text keeps the last colour.
    SetText(box, "");
    pen = box->R2L_GetPen(bench.NewTriggerId(), 1.0, 0);
    EXPECT_EQ(pen->GetColor(), 0xFFFF0000u);
    // Unlike the colour, the width and the dash style do fall back when the text is empty, to 0.2
    // and solid.
    EXPECT_FLOAT_EQ(pen->GetWidth(), 0.2f);
    EXPECT_EQ(pen->GetDashStyle(), Gdiplus::DashStyleSolid);
    SetText(box, "(128:0:0:255),0.5,4");
    // The width is multiplied by the scale: 0.5 at scale 10 gives a pen 5 wide.
    pen = box->R2L_GetPen(bench.NewTriggerId(), 10.0, 0);
    EXPECT_EQ(pen->GetColor(), 0x800000FFu);
    EXPECT_FLOAT_EQ(pen->GetWidth(), 5.0f);
    EXPECT_EQ(pen->GetDashStyle(), Gdiplus::DashStyleDashDotDot);
}

TEST_F(MultiLineEdit, FontsAtScaleOne) {
    CInstMultiLineEdit* box = Box();
    // A name with no comma after it is not taken as the family, so the font comes out as Arial at
    // size 1. The same name followed by a size is used below.
    SetText(box, "Tahoma");
    Gdiplus::Font* font = box->R2L_GetFont(bench.NewTriggerId(), 1.0, 0);
    EXPECT_EQ(Utf16ToCp1252(font->GetFamilyName()), "Arial");
    EXPECT_FLOAT_EQ(font->GetSize(), 1.0f);
    SetText(box, "Tahoma,12,bold italic");
    font = box->R2L_GetFont(bench.NewTriggerId(), 1.0, 0);
    EXPECT_EQ(Utf16ToCp1252(font->GetFamilyName()), "Tahoma");
    EXPECT_FLOAT_EQ(font->GetSize(), 12.0f);
    EXPECT_EQ(font->GetStyle(), Gdiplus::FontStyleBoldItalic);
    // The text has not changed, yet the font must follow the new scale: 12 at scale 2 gives 24. A
    // font kept from the previous pull cannot be returned unchecked.
    font = box->R2L_GetFont(bench.NewTriggerId(), 2.0, 0);
    EXPECT_FLOAT_EQ(font->GetSize(), 24.0f);
}

TEST_F(MultiLineEdit, StringFormatTexts) {
    CInstMultiLineEdit* box = Box();
    // The first field holds flags separated by spaces, the second the alignment along the line and
    // the third the alignment across lines.
    SetText(box, "nowrap vert,centre,bottom");
    Gdiplus::StringFormat* format = box->R2L_GetStringFormat(bench.NewTriggerId(), 0);
    // The two flag words add up: 4096 for no wrapping and 2 for vertical text.
    EXPECT_EQ(format->GetFormatFlags(), 4096 + 2);
    EXPECT_EQ(format->GetAlignment(), Gdiplus::StringAlignmentCenter);
    EXPECT_EQ(format->GetLineAlignment(), Gdiplus::StringAlignmentFar);
    // An empty text clears the flags and the alignment, where an empty pen text keeps its last
    // colour.
    SetText(box, "");
    format = box->R2L_GetStringFormat(bench.NewTriggerId(), 0);
    EXPECT_EQ(format->GetFormatFlags(), 0);
    EXPECT_EQ(format->GetAlignment(), Gdiplus::StringAlignmentNear);
}

TEST_F(MultiLineEdit, ArraysAcrossLineBreaks) {
    CInstMultiLineEdit* box = Box();
    // Commas and line breaks both separate items. The space after 3 is dropped, and the line break
    // at the end adds no empty fourth item.
    SetText(box, "1,2\r\n3 \r\n");
    const uint32_t id = bench.NewTriggerId();
    // Checked before the pointer is followed, because the getter can answer null, as it does for
    // an empty text further down.
    ASSERT_NE(box->R2L_GetFloatArray(id, 0), nullptr);
    EXPECT_EQ(*box->R2L_GetFloatArray(id, 0), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(*box->R2L_GetIntArray(id, 0), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(*box->R2L_GetStringArray(id, 0), (std::vector<CString>{"1", "2", "3"}));
    // The cached array stands until the text changes.
    std::vector<float>* cached = box->R2L_GetFloatArray(id, 0);
    // The same pointer comes back for a new trigger id, so the cache depends on the text and not
    // on the id.
    EXPECT_EQ(box->R2L_GetFloatArray(bench.NewTriggerId(), 0), cached);
    SetText(box, "4");
    EXPECT_EQ(*box->R2L_GetFloatArray(bench.NewTriggerId(), 0), std::vector<float>{4});
    SetText(box, "");
    // An empty text gives a null pointer, not an empty array, so callers have to test for it.
    EXPECT_EQ(box->R2L_GetFloatArray(bench.NewTriggerId(), 0), nullptr);
    EXPECT_EQ(box->R2L_GetStringArray(bench.NewTriggerId(), 0), nullptr);
    // Integers and floats read only the number at the start.
    EXPECT_EQ(box->R2L_GetInt(bench.NewTriggerId(), 0), 0);
}

TEST_F(MultiLineEdit, SizeMinimumsAndPinsAndItems) {
    CInstMultiLineEdit* box = Box();
    EXPECT_FLOAT_EQ(box->GetTextWidth(), 10.0f);
    EXPECT_FLOAT_EQ(box->GetTextHeight(), 14.0f);
    // The output pin sits two units beyond the text width: 10 + 2 = 12. It has to move whenever
    // the size changes, which the loop below checks.
    EXPECT_EQ(box->m_outputs[0]->m_x, 12);
    struct Case {
        float width, height;
        float textWidth, textHeight;
    };
    // The text area is the outer size less 4 in width and 2 in height, so 20 by 10 leaves 16 by 8.
    // Results below 1 by 2 are raised to that minimum, and NaN ends there too. A huge width is
    // capped at 30000, which keeps the pin position of 30002 within a short.
    const Case cases[] = {{3, 1, 1, 2}, {20, 10, 16, 8}, {std::nanf(""), std::nanf(""), 1, 2}, {1e30f, 6, 30000, 4}};
    for (const Case& c : cases) {
        box->SetSize(c.width, c.height);
        EXPECT_FLOAT_EQ(box->GetTextWidth(), c.textWidth);
        EXPECT_FLOAT_EQ(box->GetTextHeight(), c.textHeight);
        EXPECT_EQ(box->m_outputs[0]->m_x, static_cast<short>(c.textWidth + 2));
    }
    box->SetSize(14, 16);
    box->m_x = 5;
    box->m_y = 7;
    // The outer size 14 by 16 doubles to 28 by 32. The rectangle starts one unit left of and above
    // the box position: (5 - 1) * 2 = 8 and (7 - 1) * 2 = 12.
    const Gdiplus::RectF bounds = box->GetBoundsRect(2.0f);
    EXPECT_EQ(bounds, (Gdiplus::RectF{8, 12, 28, 32}));
    EXPECT_TRUE(box->IsResizable());
    // Points are relative to the box, not to its position of 5, 7. The text area covers x from 1
    // up to but not including 11, and y from 0 up to but not including 14; the probes below sit on
    // or just past each edge.
    EXPECT_NE(box->GetGuiItemAt({1, 0}), nullptr);
    EXPECT_NE(box->GetGuiItemAt({10.9f, 13.9f}), nullptr);
    EXPECT_EQ(box->GetGuiItemAt({0.9f, 1}), nullptr);
    EXPECT_EQ(box->GetGuiItemAt({11, 1}), nullptr);
    EXPECT_EQ(box->GetGuiItemAt({2, 14}), nullptr);
    EXPECT_EQ(box->GetGuiItemAt({2, -0.1f}), nullptr);
}

TEST_F(MultiLineEdit, DataStatesCopyAndTrigger) {
    CInstMultiLineEdit* box = Box();
    TriggerRecorder* recorder = bench.Watch(box, {0});
    CMultiLineStateData state;
    state.text = "x\ny";
    state.lineFlags = {{1, 0x100}};
    state.topLine = 1;
    box->SetData(&state);
    // Text, flags and top line arrive as one change, so there is one trigger for the whole state.
    EXPECT_EQ(recorder->Ids().size(), 1u);
    // The caller owns the state returned by GetData, hence the unique_ptr. It is compared by value
    // with the one passed in.
    std::unique_ptr<CStateData> copy(box->GetData());
    EXPECT_EQ(*dynamic_cast<CMultiLineStateData*>(copy.get()), state);
    // The drawing editor holds flags and a top line of its own, so SetData has to hand them on as
    // well as store them.
    EXPECT_EQ(box->GetDrawEditor().GetLineFlags(1), 0x100);
    EXPECT_EQ(box->GetDrawEditor().GetTopLine(), 1);
    EXPECT_EQ(box->GetParser(), nullptr);
}

// Records written by tests/data/multiline_records/make_records.py.
TEST_F(MultiLineEdit, StoredRecords) {
    // The id is the type the record is loaded as, and the version is the file version the loader
    // is told to assume.
    struct Case {
        const char* name;
        int id;
        short version;
    };
    for (const Case& c : {Case{"v143", 236, 143}, Case{"v150", 236, 150}, Case{"v153", 236, 153},
                          Case{"small", 236, 156}, Case{"id25", 25, 100}}) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> record = ReadRecordFixture("multiline_records", std::string(c.name) + ".rec");
        // Starts at a value other than 0, so the check below fails if the loader never reports how
        // many bytes are left.
        uint64_t left = 99;
        auto* box = bench.LoadData<CInstMultiLineEdit>(c.id, record, c.version, &left);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(left, 0u);
        // Saving is compared with a second fixture and not with the loaded bytes, since a record
        // from an older version need not be written back in the form it was read.
        EXPECT_EQ(bench.SaveData(box), ReadRecordFixture("multiline_records", std::string(c.name) + ".saved"));
        // The drawing editor took the loaded state.
        EXPECT_EQ(box->GetDrawEditor().GetText(), box->GetState().text);
    }
    auto* old = bench.LoadData<CInstMultiLineEdit>(25, ReadRecordFixture("multiline_records", "id25.rec"), 100);
    EXPECT_EQ(old->GetTypeId(), 25);
    EXPECT_EQ(old->GetState().text, "old text");
    EXPECT_FLOAT_EQ(old->GetTextWidth(), 10.0f);
    EXPECT_FLOAT_EQ(old->GetTextHeight(), 14.0f);
    // The box keeps type id 25 in memory but reports 236 as the id to store. Its size is that of a
    // new box, 10 by 14.
    EXPECT_EQ(old->GetStoredId(), 236);
    auto* v150 = bench.LoadData<CInstMultiLineEdit>(236, ReadRecordFixture("multiline_records", "v150.rec"), 150);
    // The key is the line index and the value its flags. The next check makes sure that the
    // drawing editor received them too.
    EXPECT_EQ(v150->GetState().lineFlags, (std::map<std::int32_t, std::int32_t>{{1, 5}}));
    EXPECT_EQ(v150->GetDrawEditor().GetLineFlags(1), 5);
}

// Counts are checked against the bytes left before anything is allocated; a
// negative count is a load error.
TEST_F(MultiLineEdit, RefusedRecords) {
    // Each row gives the fixture name, type id, version and expected exception cause. A NaN width
    // in a record is refused, although SetSize turns NaN into the minimum width.
    ExpectRefusedRecords(bench, "multiline_records",
                         {{"negative_count", 236, 153, CArchiveException::badIndex},
                          {"huge_count", 236, 153, CArchiveException::endOfFile},
                          {"huge_flag_array", 236, 150, CArchiveException::endOfFile},
                          {"nan_width", 236, 153, CArchiveException::badSchema}});
}

// A text arriving while controller changes defer redraws waits for the GUI
// timer, registered once; a box deleted meanwhile leaves no callback behind.
TEST_F(MultiLineEdit, DeferredRedraw) {
    // A redraw is asked for only while a module is being viewed; the end of this test clears the
    // pointer to show the other case.
    bench.Engine().m_viewedModule = &bench.Root();
    CInstMultiLineEdit* box = Box();
    {
        DeferredRedrawScope deferred;
        SetText(box, "one");
        SetText(box, "two");
    }
    // The request outlives the scope that deferred it, and stays pending until the timer callbacks
    // run.
    EXPECT_TRUE(box->IsRedrawPending());
    bench.Engine().GetServices()->RunTimerCallbacks();
    EXPECT_FALSE(box->IsRedrawPending());
    {
        DeferredRedrawScope deferred;
        SetText(box, "three");
    }
    EXPECT_TRUE(box->IsRedrawPending());
    // Deleted while its callback is still registered, so the box has to take itself off the timer
    // list as it goes.
    bench.Delete(box);
    // Under ASan a callback left in the list is a use after free here.
    bench.Engine().GetServices()->RunTimerCallbacks();

    CInstMultiLineEdit* unplugged = Box();
    {
        DeferredRedrawScope deferred;
        SetText(unplugged, "four");
    }
    // Unplugging withdraws the pending redraw at once, without waiting for the timer and with the
    // box still alive.
    unplugged->OnUnplug();
    EXPECT_FALSE(unplugged->IsRedrawPending());
    // Not shown: nothing is asked.
    bench.Engine().m_viewedModule = nullptr;
    {
        DeferredRedrawScope deferred;
        SetText(unplugged, "five");
    }
    EXPECT_FALSE(unplugged->IsRedrawPending());
    bench.Engine().m_viewedModule = &bench.Root();
}

// At (1, 3) and zoom 8 the new box's body covers x 8..104 and y 20.8..139.2;
// the shadow reaches 3.2 px further, the label box sits above y 20.
TEST_F(MultiLineEdit, ShadowAndLabel) {
    struct Case {
        bool shadow;
        const char* label;
    };
    const Case cases[] = {{false, ""}, {true, ""}, {false, "Notes"}, {true, "Notes"}};
    const ARGB background = 0xFF123456;
    // The switch is global, so it is saved here and put back after the loop; otherwise the last
    // case would affect later tests. The loop uses EXPECT and not ASSERT, so a failed check still
    // reaches the restore.
    const bool savedShadow = SymbolShadowSwitch;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shadow " << c.shadow << ", label " << c.label);
        CInstMultiLineEdit* box = Box();
        box->SetLabel(c.label);
        SymbolShadowSwitch = c.shadow;
        Gdiplus::Bitmap canvas(200, 200, Gdiplus::PixelFormat32bppARGB);
        Gdiplus::Graphics graphics(canvas);
        graphics.Clear(background);
        box->Draw(graphics, 1.0f, 3.0f, 8.0f);
        auto at = [&](int x, int y) {
            ARGB colour = 0;
            canvas.GetPixel(x, y, &colour);
            return colour;
        };
        // For the new box this is (1 + 10 + 2) * 8 = 104, and the bottom below is (3 + 14 + 0.4) *
        // 8 = 139.2, cut to 139.
        const int right = static_cast<int>((1.0f + box->GetTextWidth() + 2.0f) * 8.0f);
        const int bottom = static_cast<int>((3.0f + box->GetTextHeight() + 0.4f) * 8.0f);
        // Two pixels past the right edge is outside the body but inside the 3.2 pixel shadow, so
        // this pixel changes only when the shadow is drawn.
        EXPECT_EQ(at(right + 2, bottom - 4) != background, c.shadow) << "right of the body";
        EXPECT_EQ(at(right - 20, bottom + 1) != background, c.shadow) << "below the body";
        EXPECT_EQ(at(right - 20, bottom - 20), 0xFFFFFFFFu) << "the text area stays white";
        // Counts changed pixels in rows 0 to 17, above the body's top edge at 20.8. The label's
        // exact shape depends on the font, so more than 30 changed pixels counts as a label.
        int aboveBody = 0;
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 200; ++x)
                aboveBody += at(x, y) != background ? 1 : 0;
        EXPECT_EQ(aboveBody > 30, *c.label != 0) << aboveBody << " pixels above the body";
    }
    SymbolShadowSwitch = savedShadow;
}

TEST_F(MultiLineEdit, DrawsBodyTextAreaAndText) {
    CInstMultiLineEdit* box = Box();
    CMultiLineStateData state;
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "line\r\n";
    state.text = CString(text.c_str());
    state.topLine = 3;
    box->SetData(&state);
    Gdiplus::Bitmap canvas(200, 200, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(canvas);
    graphics.Clear(0xFF123456);
    // Everything drawn moves 4 pixels left and up. Drawing that ignored the transform already set
    // on the graphics would miss the probes below.
    graphics.TranslateTransform(-4.0f, -4.0f);
    box->Draw(graphics, 1.0f, 1.0f, 8.0f);
    // Reads canvas pixels, which the translation does not affect, so the probe positions have the
    // 4 pixels already taken off.
    auto at = [&](int x, int y) {
        ARGB colour = 0;
        canvas.GetPixel(x, y, &colour);
        return colour;
    };
    // Body from (8, 4.8) to (104, 123.2), the text area from (16, 8) to (96, 120),
    // both moved by the translation; the input pin's badge covers the body's
    // left strip, so the body is probed below the text area.
    EXPECT_EQ(at(50, 117), 0xFF006000u);
    // Canvas (13, 100) is (17, 104) before the move, one pixel inside the left edge of the text
    // area.
    EXPECT_EQ(at(13, 100), 0xFFFFFFFFu);
    // Drawing must leave the stored top line where it was.
    EXPECT_EQ(box->GetDrawEditor().GetTopLine(), 3);
    EXPECT_TRUE(box->GetDrawEditor().CanScrollDown());
    // The scroll marks: grey near the right edge of the text area, top and bottom.
    const int right = 16 + 80 - 4;
    // Lines are hidden both above and below, so both marks are expected. The probes are at x 85,
    // with y 11 for the top mark and 109 for the bottom one.
    EXPECT_EQ(at(right - 7, 8 - 4 + 7), 0xFF808080u);
    EXPECT_EQ(at(right - 7, 8 + 112 - 4 - 7), 0xFF808080u);
}

}  // namespace

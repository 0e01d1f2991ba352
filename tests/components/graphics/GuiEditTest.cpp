// The GUI edit box on a panel stand-in whose window is a headless one: the
// field it opens, the end of editing, what goes out, drawing, storing, and
// the owner going away while the field is open.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/graphics/InstGuiEdit.h"
#include "core/InstModuleGui.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "tests/components/bench/ComponentBench.h"
#include "tests/components/graphics/MouseDoubles.h"

namespace {

using namespace ConnectorType;
using Kind = GuiMouseEvent::Kind;

constexpr unsigned kReturn = 0x0D;
constexpr unsigned kTab = 0x09;
constexpr unsigned kEscape = 0x1B;
// EditPanel's R2L_GetWndArea uses this value and ignores the zoom it is handed, so the L2R_Draw
// calls pass the same one to keep both in step.
constexpr float kZoom = 8.0f;

class PanelWindow : public ISchematicControlParent {
public:
    explicit PanelWindow(WindowBackend& backend) : window(backend) { window.Create(0x42, {0, 0, 400, 300}, true); }
    NativeWindowId GetWnd() override { return window.Handle(); }
    PlatformWindow window;
};

// A panel that also answers where its areas lie in its window: grid units
// times the zoom, at an offset.
class EditPanel : public PanelDouble {
public:
    EditPanel(CSynth* engine, CInstCustom* parent, ISchematicControlParent* window)
        : PanelDouble(engine, parent), m_area(nullptr) {
        m_area.SetParent(window);
        // The area's scale factor, as a panel answers the controls' 1; the
        // field's font takes the shown module's zoom (8) times it.
        m_area.SetZoom(1.0f);
    }
    // The same area object is filled in and returned on each call, so an answer holds until the
    // next one. Null comes back without an area or without a parent window, and the edit then
    // opens no field.
    CSchematicControlArea* R2L_GetWndArea(uint32_t, const Gdiplus::RectF* area, float, int) override {
        if (area == nullptr || m_area.GetParent() == nullptr)
            return nullptr;
        m_area.SetRect({area->X * kZoom + 10, area->Y * kZoom + 20, area->Width * kZoom, area->Height * kZoom});
        return &m_area;
    }
    void Detach() { m_area.SetParent(nullptr); }
    void SetZoom(float zoom) { m_area.SetZoom(zoom); }

private:
    CSchematicControlArea m_area;
};

std::string Bytes(const CString& text) { return std::string(text.GetString(), static_cast<size_t>(text.GetLength())); }

// The members are public because the cases of one test are lambdas that reach them through a
// GuiEdit&. The panel sends mouse records into the edit's input 0, sources feed its other inputs,
// and watch listens on outputs 1 and 2. Entries in sent and editing are pulled from the edit at
// the moment a trigger arrives, so they show what a listener would read then. Pins are counted
// from 0 in the code.
class GuiEdit : public ::testing::Test {
public:
    void SetUp() override {
        SetWindowBackend(&headless);
        ResetKeyState();
        panelWindow = std::make_unique<PanelWindow>(headless);
        headless.SetInputFocus(panelWindow->GetWnd());
        edit = bench.Create<CInstGuiEdit>(CInstGuiEdit::kId);
        ASSERT_NE(edit, nullptr);
        panel = new EditPanel(&bench.Engine(), &bench.Root(), panelWindow.get());
        bench.Join(panel, 0, edit, 0);
        area = bench.Feed(edit, 1, Area);
        area->area = Gdiplus::RectF{2, 3, 10, 2};
        sendAtEnd = bench.Feed(edit, 6, Boolean);
        multiLine = bench.Feed(edit, 8, Boolean);
        password = bench.Feed(edit, 9, Boolean);
        watch = bench.Watch(edit, {1, 2});
        watch->onArrival = [this](uint32_t, int pin) {
            // The number given here is the recorder's own pin: 0 stands for the edit's output 1,
            // the text, and 1 for output 2, the editing state.
            if (pin == 0)
                sent.push_back(bench.PullString(edit, 1).GetString());
            else
                editing.push_back(bench.PullBoolean(edit, 2));
        };
    }
    void TearDown() override {
        panelWindow.reset();
        SetWindowBackend(nullptr);
    }

    // A font component of the size (grid units) on input 3.
    void UseFont(float size) {
        CInst* font = bench.Create(215);
        bench.Feed(font, 1, Float)->floatValue = size;
        bench.Join(font, 0, edit, 2);
    }
    // Grid point (3, 4) lies inside the area fed in SetUp, which covers x 2 to 12 and y 3 to 5.
    void Click() { EXPECT_TRUE(panel->Send(Kind::kLeftDown, 3, 4).handled); }
    // This is the handle of the field as it is now. A test that needs it after the field has
    // closed has to save it first.
    NativeWindowId Field() { return edit->EditWindow().Handle(); }
    void Stroke(unsigned key, unsigned modifiers = 0) { headless.Stroke(Field(), key, modifiers); }

    HeadlessWindowBackend headless;
    ComponentBench bench;
    std::unique_ptr<PanelWindow> panelWindow;
    CInstGuiEdit* edit = nullptr;
    EditPanel* panel = nullptr;
    BenchSource* area = nullptr;
    BenchSource* sendAtEnd = nullptr;
    BenchSource* multiLine = nullptr;
    BenchSource* password = nullptr;
    TriggerRecorder* watch = nullptr;
    std::vector<std::string> sent;
    std::vector<bool> editing;
};

TEST_F(GuiEdit, AClickInsideOpensTheFieldOverTheAreaWithTheTextSelected) {
    bench.Feed(edit, 5, String)->stringValue = "hello";
    edit->L2R_TriggerId(bench.NewTriggerId(), 5);
    EXPECT_TRUE(sent.empty()) << "setting the text sends nothing";
    Click();
    EXPECT_EQ(panel->captures, 1);
    CQVGuiEdit& field = edit->EditWindow();
    ASSERT_TRUE(field.IsCreated());
    HeadlessWindowState state;
    ASSERT_TRUE(headless.Find(field.Handle(), state));
    EXPECT_EQ(state.parent, panelWindow->GetWnd());
    // (2, 3, 10, 2) at zoom 8 and offset (10, 20): x 26, y 44, 80 by 16.
    EXPECT_EQ(state.bounds.x, 27);
    EXPECT_EQ(state.bounds.y, 45);
    // The field stays one pixel inside the area on each side: left 26 + 1 = 27, right 26 + 80 - 1
    // = 105, bottom 44 + 16 - 1 = 59. That leaves 78 by 14, and 14 is also the font height
    // expected below.
    EXPECT_EQ(state.bounds.width, 105 - 27);
    EXPECT_EQ(state.bounds.height, 59 - 45);
    EXPECT_EQ(field.ControlId(), 4);
    EXPECT_EQ(field.Style(), 0x50000080u);
    EXPECT_EQ(field.GetWindowText(), "hello");
    EXPECT_EQ(field.SelectionStart(), 0);
    EXPECT_EQ(field.SelectionEnd(), 5);
    EXPECT_EQ(headless.FocusWindow(), field.Handle());
    EXPECT_EQ(Bytes(field.GetStartingText()), "hello");
    EXPECT_EQ(field.GetBackColour(), 0xFFFFFFu);
    EXPECT_EQ(field.GetTextColour(), 0u);
    EXPECT_EQ(field.FontHeight(), state.bounds.height) << "no font: Arial as high as the field";
    EXPECT_EQ(editing, (std::vector<bool>{true}));
    EXPECT_TRUE(sent.empty()) << "loading the text into the field sends nothing";
    EXPECT_TRUE(bench.PullBoolean(edit, 2));
    // A second click inside only marks the record handled and captures again.
    Click();
    EXPECT_EQ(panel->captures, 2);
    EXPECT_EQ(editing.size(), 1u);
}

TEST_F(GuiEdit, EachWayOfEndingReportsOnceAndGivesTheFocusBack) {
    struct Case {
        const char* name;
        std::function<void(GuiEdit&)> end;
        std::string text;  // after typing "x" over the selected "start"
    };
    const Case cases[] = {
        {"Return", [](GuiEdit& t) { t.Stroke(kReturn); }, "x"},
        {"Tab", [](GuiEdit& t) { t.Stroke(kTab); }, "x"},
        {"Escape", [](GuiEdit& t) { t.Stroke(kEscape); }, "start"},
        {"click outside", [](GuiEdit& t) { t.headless.Press(t.Field(), 1, -5, 3); }, "x"},
        {"focus loss", [](GuiEdit& t) { t.headless.SetInputFocus(0x77); }, "x"},
    };
    BenchSource* text = bench.Feed(edit, 5, String);
    text->stringValue = "start";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The focus goes back to the window that had it when the field opened, and an earlier case
        // may have left it elsewhere, so each round puts it on the panel again. The trigger then
        // restores "start" over the text of the round before.
        headless.SetInputFocus(panelWindow->GetWnd());
        edit->L2R_TriggerId(bench.NewTriggerId(), 5);
        sent.clear();
        editing.clear();
        Click();
        headless.Type(Field(), "x");
        const NativeWindowId field = Field();
        c.end(*this);
        EXPECT_FALSE(edit->EditWindow().IsCreated());
        EXPECT_FALSE(bench.PullBoolean(edit, 2));
        EXPECT_EQ(editing, (std::vector<bool>{true, false}));
        EXPECT_EQ(Bytes(edit->GetText()), c.text);
        // The last entry is what the cases have in common: Escape sends "x" while typing and then
        // "start" as well.
        EXPECT_EQ(sent.back(), c.text);
        EXPECT_EQ(Bytes(edit->EditWindow().GetFinalText()), c.text);
        EXPECT_EQ(headless.GrabWindow(), 0u) << "the pointer grab ends with the field";
        if (std::string(c.name) != "focus loss") {
            EXPECT_EQ(headless.FocusWindow(), panelWindow->GetWnd());
        }
        // The window gone, nothing more is reported.
        headless.Stroke(field, kReturn);
        // A key to the old handle and a second EndEdit are both without effect, so the list stays
        // at true, false.
        edit->EditWindow().EndEdit(false, false);
        EXPECT_EQ(editing.size(), 2u);
    }
}

TEST_F(GuiEdit, EscapeSendsTheStartingTextBackAsOneMoreChange) {
    Click();
    headless.Type(Field(), "ab");
    Stroke(kEscape);
    // The field started empty and the text goes out with each key, so "a" and "ab" are already
    // sent when Escape restores "". Without the third entry a listener would keep "ab".
    EXPECT_EQ(sent, (std::vector<std::string>{"a", "ab", ""}));
}

TEST_F(GuiEdit, AClickInsideTheFieldMovesTheCaretAndKeepsEditing) {
    bench.Feed(edit, 5, String)->stringValue = "abcdef";
    edit->L2R_TriggerId(bench.NewTriggerId(), 5);
    Click();
    headless.Press(Field(), 1, 1, 3);
    headless.Release(Field(), 1, 1, 3);
    EXPECT_TRUE(edit->IsEditing());
    EXPECT_EQ(edit->EditWindow().SelectionStart(), 0);
    EXPECT_EQ(edit->EditWindow().SelectionEnd(), 0);
    // A plain EditControl frees the pointer on release. This field keeps it, because a press
    // outside its window reaches it through the grab, and that press is what ends the editing.
    EXPECT_EQ(headless.GrabWindow(), Field()) << "the field keeps the pointer after the release";
}

TEST_F(GuiEdit, ReturnInAMultiLineFieldBreaksTheLine) {
    multiLine->boolValue = true;
    Click();
    EXPECT_EQ(edit->EditWindow().Style(), 0x50000044u);
    headless.Type(Field(), "a");
    Stroke(kReturn);
    headless.Type(Field(), "b");
    EXPECT_TRUE(edit->IsEditing());
    EXPECT_EQ(Bytes(edit->GetText()), "a\r\nb");
    // Return belongs to the text here, so the editing is ended with Tab.
    Stroke(kTab);
    EXPECT_FALSE(edit->IsEditing());
}

TEST_F(GuiEdit, TypingSendsEachChangeOrOnceAtTheEnd) {
    for (bool atEnd : {false, true}) {
        SCOPED_TRACE(atEnd);
        sendAtEnd->boolValue = atEnd;
        sent.clear();
        // In the second round the field opens with the "ab" of the first one selected, so typing
        // replaces it. The end sends "ab" although it equals the starting text.
        Click();
        headless.Type(Field(), "ab");
        EXPECT_EQ(sent.size(), atEnd ? 0u : 2u);
        Stroke(kReturn);
        const std::vector<std::string> expected = atEnd ? std::vector<std::string>{"ab"} : std::vector<std::string>{"a", "ab"};
        EXPECT_EQ(sent, expected);
    }
}

TEST_F(GuiEdit, FontHeightsInTheFieldAndWhenDrawn) {
    UseFont(1.5f);
    Click();
    EXPECT_EQ(edit->EditWindow().FontHeight(), 14) << "(1.5 + 0.25) x 8";
    Stroke(kReturn);
    Gdiplus::Bitmap bitmap(200, 100, Gdiplus::PixelFormat32bppPARGB);
    Gdiplus::Graphics graphics(bitmap);
    // Drawn text uses the plain size, 1.5 x 8 = 12, without the quarter unit added in the field,
    // so the same font has two heights.
    edit->L2R_Draw(bench.NewTriggerId(), graphics, kZoom, 0, 0, 0, nullptr);
    EXPECT_FLOAT_EQ(edit->LastEmSize(), 12.0f);
}

TEST_F(GuiEdit, HugeAndNonFiniteFontSizesAreClamped) {
    CInst* font = bench.Create(215);
    BenchSource* size = bench.Feed(font, 1, Float);
    bench.Join(font, 0, edit, 2);
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    // The scale factor of the window area; the shown module's zoom is 8.
    const struct {
        float size;
        float zoom;
        int height;  // 0: the field's height
    } cases[] = {{1.5f, 1.0f, 14}, {1e30f, 1.0f, 16384}, {kNaN, 1.0f, 10}, {1.5f, 1e38f, 16384}, {1.5f, kInfinity, 16384}, {1.5f, kNaN, 0}, {1.5f, -1.0f, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " at " << c.zoom);
        size->floatValue = c.size;
        // The field picks its font as it opens, so size and scale are both set before Click.
        // Return closes it again so that the next Click opens a new one.
        panel->SetZoom(c.zoom);
        Click();
        const int expected = c.height != 0 ? c.height : edit->EditWindow().ClientHeight();
        EXPECT_EQ(edit->EditWindow().FontHeight(), expected);
        Stroke(kReturn);
    }
}

TEST_F(GuiEdit, SetEditFontRoundsAndTakesTheClientHeightForZero) {
    Click();
    CQVGuiEdit& field = edit->EditWindow();
    // Heights round to the nearest pixel, a half upwards: 11.4 gives 11 and 7.5 gives 8. Styles 1
    // and 2 keep their value as bits, but 3 is not the two together; it gives 0.
    const struct {
        int style;
        float height;
        int pixels;
        int bits;
    } cases[] = {{0, 0.0f, field.ClientHeight(), 0}, {1, 11.6f, 12, 1}, {2, 11.4f, 11, 2}, {3, 7.5f, 8, 0}};
    for (const auto& c : cases) {
        field.SetEditFont(CString("Arial"), c.style, c.height);
        EXPECT_EQ(field.FontHeight(), c.pixels) << c.height;
        EXPECT_EQ(field.FontStyle(), c.bits) << c.style;
    }
}

TEST_F(GuiEdit, PasswordWinsOverMultiLine) {
    password->boolValue = true;
    multiLine->boolValue = true;
    bench.Feed(edit, 5, String)->stringValue = "secret";
    edit->L2R_TriggerId(bench.NewTriggerId(), 5);
    Click();
    // This is the plain field's 0x50000080 with 0x20 added, and without the 0x44 of a multi-line
    // field, though both inputs are on.
    EXPECT_EQ(edit->EditWindow().Style(), 0x500000A0u);
    EXPECT_FALSE(edit->EditWindow().IsMultiLine());
    Stroke(kReturn);
    EXPECT_FALSE(edit->IsEditing()) << "Return ends a password field";
    Gdiplus::Bitmap bitmap(200, 100, Gdiplus::PixelFormat32bppPARGB);
    Gdiplus::Graphics graphics(bitmap);
    edit->L2R_Draw(bench.NewTriggerId(), graphics, kZoom, 0, 0, 0, nullptr);
    EXPECT_EQ(edit->LastFormatFlags(), 0x1020);
    // The draw reads both inputs itself, so changing the sources is enough and no trigger is sent.
    multiLine->boolValue = false;
    password->boolValue = false;
    edit->L2R_Draw(bench.NewTriggerId(), graphics, kZoom, 0, 0, 0, nullptr);
    EXPECT_EQ(edit->LastFormatFlags(), 0x1000);
    multiLine->boolValue = true;
    edit->L2R_Draw(bench.NewTriggerId(), graphics, kZoom, 0, 0, 0, nullptr);
    EXPECT_EQ(edit->LastFormatFlags(), 0);
}

TEST_F(GuiEdit, WithoutAnAreaNothingIsDrawnAndClicksPassThrough) {
    // This sink hangs on the edit's output 0, so it counts what the edit lets through, draws as
    // well as mouse records.
    MouseSink* after = new MouseSink(&bench.Root());
    bench.Join(edit, 0, after, 0);
    Gdiplus::Bitmap bitmap(200, 100, Gdiplus::PixelFormat32bppPARGB);
    Gdiplus::Graphics graphics(bitmap);
    edit->L2R_Draw(bench.NewTriggerId(), graphics, kZoom, 0, 0, 0, nullptr);
    EXPECT_EQ(after->draws, 1);

    // Outside the area the record passes on; inside it stops here.
    EXPECT_FALSE(panel->Send(Kind::kLeftDown, 50, 50).handled);
    EXPECT_EQ(after->seen.size(), 1u);
    EXPECT_FALSE(panel->Send(Kind::kRightDown, 3, 4).handled);
    EXPECT_EQ(after->seen.size(), 2u);
    Click();
    EXPECT_EQ(after->seen.size(), 2u);
    // While the field is open nothing is drawn and nothing passed on.
    edit->L2R_Draw(bench.NewTriggerId(), graphics, kZoom, 0, 0, 0, nullptr);
    EXPECT_EQ(after->draws, 1);
    Stroke(kReturn);

    // Without an area the two paths differ: the mouse record still passes on, but the draw stops
    // at the edit and the sink sees no second one. The trigger on input 7 opens nothing either.
    area->area.reset();
    EXPECT_FALSE(panel->Send(Kind::kLeftDown, 3, 4).handled);
    EXPECT_EQ(after->seen.size(), 3u);
    edit->L2R_Draw(bench.NewTriggerId(), graphics, kZoom, 0, 0, 0, nullptr);
    EXPECT_EQ(after->draws, 1);
    edit->L2R_TriggerId(bench.NewTriggerId(), 7);
    EXPECT_FALSE(edit->EditWindow().IsCreated());
}

TEST_F(GuiEdit, TheTriggerOpensTheFieldOnlyWhereAWindowAnswers) {
    edit->L2R_TriggerId(bench.NewTriggerId(), 7);
    EXPECT_TRUE(edit->IsEditing());
    edit->L2R_TriggerId(bench.NewTriggerId(), 7);
    EXPECT_EQ(editing.size(), 1u) << "an open field is not opened again";
    Stroke(kReturn);
    panel->Detach();
    edit->L2R_TriggerId(bench.NewTriggerId(), 7);
    EXPECT_FALSE(edit->EditWindow().IsCreated());
}

TEST_F(GuiEdit, ATriggerFromAnotherThreadOpensTheFieldOnTheGuiThread) {
    // The other thread has ended before the check, so the field is absent because its opening
    // waits in the run loop, not because of a race. RunPendingTasks then opens it on the thread
    // that calls it.
    std::thread([&] { edit->L2R_TriggerId(bench.NewTriggerId(), 7); }).join();
    EXPECT_FALSE(edit->EditWindow().IsCreated());
    GuiRunLoop().RunPendingTasks();
    EXPECT_TRUE(edit->IsEditing());
    Stroke(kReturn);
    // Deleted before the loop runs: nothing opens.
    std::thread([&] { edit->L2R_TriggerId(bench.NewTriggerId(), 7); }).join();
    // The queued task must cope with its edit being gone. The edit pointer dangles from here on,
    // so the result is read from the number of windows.
    bench.Delete(edit);
    GuiRunLoop().RunPendingTasks();
    EXPECT_EQ(headless.WindowCount(), 1u) << "only the panel's window";
}

TEST_F(GuiEdit, TheCursorAnswerIsTheEditCursorInsideTheArea) {
    EXPECT_EQ(edit->L2R_GetMousePositionInfo(bench.NewTriggerId(), {50, 50}, 0), nullptr);
    MousePositionInfo* info = edit->L2R_GetMousePositionInfo(bench.NewTriggerId(), {3, 4}, 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->m_owner, edit);
    EXPECT_EQ(info->m_cursor, 1);
}

TEST_F(GuiEdit, ThePasswordIsNotStoredButStaysInMemory) {
    bench.Feed(edit, 5, String)->stringValue = "hunter2";
    edit->L2R_TriggerId(bench.NewTriggerId(), 5);
    password->boolValue = true;
    // The password input at the moment of saving decides whether the text is left out. Saving
    // again with it off stores the same text, so the first save cleared nothing in the edit.
    CInstGuiEdit* loaded = bench.LoadData<CInstGuiEdit>(CInstGuiEdit::kId, bench.SaveData(edit), 0);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Bytes(loaded->GetText()), "");
    EXPECT_EQ(Bytes(edit->GetText()), "hunter2");
    EXPECT_EQ(Bytes(bench.PullString(edit, 1)), "hunter2");
    password->boolValue = false;
    loaded = bench.LoadData<CInstGuiEdit>(CInstGuiEdit::kId, bench.SaveData(edit), 0);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Bytes(loaded->GetText()), "hunter2");
}

TEST_F(GuiEdit, AnOwnerGoingAwayMidEditEndsTheFieldSilently) {
    Click();
    headless.Type(Field(), "a");
    // The handle and the number of texts sent are noted before the deletion, as the edit cannot be
    // asked afterwards. The "a" went out while typing; neither the ending nor the late Return may
    // add to it.
    const NativeWindowId field = Field();
    const size_t before = sent.size();
    bench.Delete(edit);
    HeadlessWindowState state;
    EXPECT_FALSE(headless.Find(field, state));
    headless.Stroke(field, kReturn);
    EXPECT_EQ(sent.size(), before);
    EXPECT_EQ(headless.FocusWindow(), panelWindow->GetWnd());
}

TEST_F(GuiEdit, UnpluggingMidEditEndsTheFieldSilently) {
    Click();
    edit->Unplug();
    EXPECT_FALSE(edit->EditWindow().IsCreated());
    // Unplugging leaves the edit alive, so its state can still be read: it is no longer editing,
    // yet no false was reported, unlike when a key or a click ends the field.
    EXPECT_EQ(editing, (std::vector<bool>{true}));
    EXPECT_FALSE(edit->IsEditing());
    EXPECT_EQ(headless.FocusWindow(), panelWindow->GetWnd());
}

}  // namespace

// The Ruby component on a front-panel stand-in whose window is a headless
// one: mouse events and cursor questions reaching the script, the drop list
// and edit box a script opens, view relays and Area and array pulls.
#include <chrono>
#include <thread>

#include "core/GuiMouseEvent.h"
#include "core/InstModuleGui.h"
#include "platform/win/Menu.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowInput.h"
#include "ruby/InstRubyEditGui.h"
#include "tests/components/graphics/MouseDoubles.h"
#include "tests/ruby/RubyComponentFixture.h"

namespace {

using namespace ConnectorType;
using Kind = GuiMouseEvent::Kind;

constexpr unsigned kReturn = 0x0D;
constexpr unsigned kEscape = 0x1B;

// The panel's window: keeps the menu it was asked to show and who hears the
// choice.
class PanelWindow : public ISchematicControlParent {
public:
    explicit PanelWindow(WindowBackend& backend) : window(backend) { window.Create(0x42, {0, 0, 400, 300}, true); }
    NativeWindowId GetWnd() override { return window.Handle(); }
    bool ShowPopupMenu(ITrackPopupMenu* callback, const POINT& at, HMENU menu) override {
        receiver = callback;
        lifetime = callback->Lifetime();
        point = at;
        items = GetMenuItemCount(menu);
        return true;
    }
    PlatformWindow window;
    ITrackPopupMenu* receiver = nullptr;
    std::weak_ptr<void> lifetime;
    POINT point{};
    int items = 0;
};

// A front panel 20 by 10 grid units whose areas lie in its window at zoom 8.
class RubyPanel : public PanelDouble {
public:
    RubyPanel(CSynth* engine, CInstCustom* parent, ISchematicControlParent* window)
        : PanelDouble(engine, parent), m_wndArea(nullptr) {
        m_wndArea.SetParent(window);
        // The scale factor the controls ask with; the shown module's zoom is 8.
        m_wndArea.SetZoom(1.0f);
    }
    Gdiplus::RectF* R2L_GetViewArea(uint32_t, int) override { return &viewArea; }
    CSchematicControlArea* R2L_GetWndArea(uint32_t, const Gdiplus::RectF* area, float, int) override {
        if (area == nullptr) {
            return nullptr;
        }
        m_wndArea.SetRect({area->X * 8 + 10, area->Y * 8 + 20, area->Width * 8, area->Height * 8});
        return &m_wndArea;
    }
    Gdiplus::RectF viewArea{0.0f, 0.0f, 20.0f, 10.0f};

private:
    CSchematicControlArea m_wndArea;
};

class RubyViewTest : public RubyComponentTest {
protected:
    void SetUp() override {
        RubyComponentTest::SetUp();
        SetWindowBackend(&headless);
        ResetKeyState();
        window = std::make_unique<PanelWindow>(headless);
        headless.SetInputFocus(window->GetWnd());
    }
    void TearDown() override {
        if (component != nullptr) {
            bench.Delete(component);
        }
        window.reset();
        SetWindowBackend(nullptr);
    }

    // A Ruby component whose input 0 is a View fed by the panel; the script
    // logs into output 0 with `log`.
    void MakeOnPanel(const std::string& code) {
        component = Make("def log(t)\n  @trace = \"#{@trace}#{t};\"\n  output 0, @trace\n  true\nend\n" + code,
                         {{View, "view"}, {Float, "f"}}, {{String, "log"}, {View, "out"}});
        panel = new RubyPanel(&bench.Engine(), &bench.Root(), window.get());
        bench.Join(panel, 0, component, 0);
    }
    std::string Log() { return component->GetOutputSnapshot(0).GetString().GetString(); }
    // Runs the GUI queue until the log reads `want`.
    std::string WaitForLog(const std::string& want) {
        for (int i = 0; i < 200 && Log() != want; ++i) {
            bench.Advance(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return Log();
    }
    MousePositionInfo* Ask(float x, float y) {
        return panel->m_outputs[0]->L2R_GetMousePositionInfo(bench.NewTriggerId(), Gdiplus::PointF{x, y});
    }
    using RubyComponentTest::Ask;

    HeadlessWindowBackend headless;
    std::unique_ptr<PanelWindow> window;
    CInstRubyEdit* component = nullptr;
    RubyPanel* panel = nullptr;
};

TEST_F(RubyViewTest, CursorAnswersGiveTheirIds) {
    MakeOnPanel(
        "def isInMousePoint(x, y)\n  x < 5\nend\ndef mouseCursor(x, y)\n  $cursor\nend\n"
        "def mouseTooltip(x, y)\n  'tip'\nend");
    struct Row {
        const char* value;
        int id;
    };
    const Row rows[] = {{"'HANDPOINTER'", 3}, {"3", 3}, {"'ibeam'", 1}, {"'None'", 14}, {"'hand'", 0}, {"2.5", 0}, {"nil", 0}};
    for (const Row& row : rows) {
        Ask(component, std::string("$cursor = ") + row.value);
        MousePositionInfo* info = Ask(1.0f, 1.0f);
        ASSERT_NE(info, nullptr) << row.value;
        EXPECT_EQ(info->m_cursor, row.id) << row.value;
        EXPECT_STREQ(info->m_toolTip.GetString(), "tip");
    }
    EXPECT_EQ(Ask(6.0f, 1.0f), nullptr);
}

TEST_F(RubyViewTest, MouseKindsReachTheirMethods) {
    MakeOnPanel(
        "def isInMousePoint(x, y)\n  $inside\nend\n"
        "def mouseLDown(x, y)\n  log \"ldown #{x} #{y}\"\nend\n"
        "def mouseLUpCaptured(x, y)\n  log \"lupc #{x}\"\nend\n"
        "def mouseMoveCaptured(x, y)\n  log \"movec #{x}\"\nend\n"
        "def mouseWheel(p, x, y, w)\n  log \"wheel #{p.index} #{x} #{y} #{w}\"\nend\n"
        "def mouseWheelCaptured(x, y, w)\n  log \"wheelc #{w}\"\nend");
    Ask(component, "$inside = false");
    EXPECT_EQ(component->GetDefinedViewMethods(), kIsInMousePoint | kMouseLDown | kMouseLUpCaptured |
                                                      kMouseMoveCaptured | kMouseWheel | kMouseWheelCaptured);
    // Outside the script's point, only the captured kinds reach it.
    // (The links pass captured kinds only to the capture's holder: they are
    // given to the component directly.)
    const auto sendDirect = [this](int kind, float x, float y, float wheel = 0.0f) {
        GuiMouseEvent event;
        event.kind = kind;
        event.x = x;
        event.y = y;
        event.wheel = wheel;
        component->L2R_Mouse(bench.NewTriggerId(), &event, 0);
        return event.handled;
    };
    EXPECT_FALSE(panel->Send(Kind::kLeftDown, 1.5f, 2.25f).handled);
    EXPECT_TRUE(sendDirect(Kind::kLeftUpCaptured, 1.5f, 2.25f));
    sendDirect(Kind::kMoveCaptured, 3.0f, 1.0f);
    panel->Send(Kind::kWheel, 3.0f, 1.0f, 2.0f);
    sendDirect(Kind::kWheelCaptured, 3.0f, 1.0f, -1.0f);
    Ask(component, "$inside = true");
    panel->Send(Kind::kLeftDown, 1.5f, 2.25f);
    panel->Send(Kind::kWheel, 3.0f, 1.0f, 2.0f);
    EXPECT_EQ(Log(), "lupc 1.5;movec 3.0;wheelc -1.0;ldown 1.5 2.25;wheel 0 3.0 1.0 2.0;");
}

TEST_F(RubyViewTest, FileDropOutsideCallsNothingButEndsTheDrag) {
    MakeOnPanel(
        "def mouseDragOver(x, y, f)\n  log \"over #{f.join(',')}\"\nend\n"
        "def mouseDragLeave(x, y, f)\n  log 'leave'\nend\n"
        "def mouseDrop(x, y, f)\n  log 'drop'\nend");
    const std::vector<std::string> files{"a.wav", "b.wav"};
    EXPECT_TRUE(panel->Send(Kind::kFileDragOver, 2.0f, 2.0f, 0.0f, files).handled);
    EXPECT_FALSE(panel->Send(Kind::kFileDrop, 25.0f, 2.0f, 0.0f, files).handled);
    // The drag ended with the drop: a drag outside no longer leaves.
    panel->Send(Kind::kFileDragOver, 25.0f, 2.0f, 0.0f, files);
    EXPECT_EQ(Log(), "over a.wav,b.wav;");
    panel->Send(Kind::kFileDragOver, 2.0f, 2.0f, 0.0f, files);
    panel->Send(Kind::kFileDragOver, 25.0f, 2.0f, 0.0f, files);
    panel->Send(Kind::kFileDrop, 2.0f, 2.0f, 0.0f, files);
    EXPECT_EQ(Log(), "over a.wav,b.wav;over a.wav,b.wav;leave;drop;");
}

TEST_F(RubyViewTest, MovesInAndOutCallEnterAndLeaveOnce) {
    MakeOnPanel("def mouseEnter\n  log 'enter'\nend\ndef mouseLeave\n  log 'leave'\nend");
    for (float x : {1.0f, 2.0f, 30.0f, 31.0f, 3.0f}) {
        panel->Send(Kind::kMove, x, 1.0f);
    }
    EXPECT_EQ(Log(), "enter;leave;enter;");
}

TEST_F(RubyViewTest, ViewQuestionsAndCommandsGoThroughTheViewInput) {
    MakeOnPanel("def viewSize(x, y, w, h)\n  log \"size #{w} #{h}\"\nend");
    panel->viewArea = Gdiplus::RectF{1.0f, 2.0f, 30.0f, 12.0f};
    panel->m_outputs[0]->L2R_ViewAreaChanged(bench.NewTriggerId());
    EXPECT_EQ(Log(), "size 30.0 12.0;");
    // The script's own calls, made while the GUI thread waits.
    EXPECT_EQ(Ask(component, "getViewSize.inspect + getViewPos(0).inspect"), "[30.0, 12.0][1.0, 2.0]");
    Ask(component, "redraw\nredraw(0, [1, 2, 3, 4])\nredraw(0, [1, 2])");
    EXPECT_EQ(panel->redraws, 2);
    ASSERT_EQ(panel->areas.size(), 1u);
    EXPECT_EQ(panel->areas[0].Width, 3.0f);
    // Requests from the components behind its outputs reach the panel too.
    component->R2L_Redraw(bench.NewTriggerId(), 1);
    EXPECT_EQ(panel->redraws, 3);
    EXPECT_EQ(component->R2L_GetViewArea(bench.NewTriggerId(), 1), &panel->viewArea);
    // Without View inputs there is nothing to ask.
    auto* plain = Make("", {{Float, "a"}}, {{String, "o"}});
    EXPECT_EQ(plain->R2L_GetViewArea(bench.NewTriggerId(), 0), nullptr);
    EXPECT_EQ(plain->R2L_GetWndArea(bench.NewTriggerId(), nullptr, 1.0f, 0), nullptr);
    plain->R2L_Redraw(bench.NewTriggerId(), 0);
    EXPECT_EQ(Ask(plain, "getViewSize.inspect"), "nil");
}

TEST_F(RubyViewTest, AMouseMoveThatNeverEndsHaltsOnlyItsComponent) {
    GetPreferences().m_rubyTimeout = 300;
    MakeOnPanel("def isInMousePoint(x, y)\n  true\nend\ndef mouseMove(x, y)\n  loop {}\nend");
    panel->Send(Kind::kMove, 1.0f, 1.0f);
    EXPECT_TRUE(component->IsHalted());
    // Another component on another panel still hears its clicks.
    auto* other = Make(
        "def isInMousePoint(x, y)\n  true\nend\ndef mouseLDown(x, y)\n  output 0, \"down #{x}\"\n"
        "  true\nend",
        {{View, "view"}}, {{String, "o"}});
    auto* otherPanel = new RubyPanel(&bench.Engine(), &bench.Root(), window.get());
    bench.Join(otherPanel, 0, other, 0);
    EXPECT_TRUE(otherPanel->Send(Kind::kLeftDown, 4.0f, 1.0f).handled);
    EXPECT_STREQ(other->GetOutputSnapshot(0).GetString().GetString(), "down 4.0");
    // The halted component takes no more mouse work.
    EXPECT_FALSE(panel->Send(Kind::kMove, 2.0f, 1.0f).handled);
    bench.Delete(other);
}

TEST_F(RubyViewTest, DropListReportsTheChosenLeaf) {
    MakeOnPanel(
        "def event(p, v)\n  createDropList(0, 5, [2, 3], 'a, b, <<, c, d, >>, e', 1, 'Scroll', [0])\nend\n"
        "def dropListFinished(id, i, t)\n  log \"#{id}:#{i}:#{t}\"\nend");
    component->L2R_TriggerId(bench.NewTriggerId(), 1);
    for (int i = 0; i < 50 && window->receiver == nullptr; ++i) {
        bench.Advance(10);
    }
    ASSERT_EQ(window->receiver, static_cast<ITrackPopupMenu*>(component));
    // (2, 3) at zoom 8 and offset (10, 20), plus half a pixel.
    EXPECT_EQ(window->point.x, 26);
    EXPECT_EQ(window->point.y, 44);
    EXPECT_EQ(window->items, 3);
    window->receiver->OnMenuCommand(2);
    EXPECT_EQ(Log(), "5:2:d;");
    // A second report of the same list calls nothing.
    window->receiver->OnMenuCommand(3);
    EXPECT_EQ(Log(), "5:2:d;");
}

TEST_F(RubyViewTest, EditBoxReportsChangesAndOneFinishPerOpening) {
    MakeOnPanel(
        "def event(p, v)\n  createEdit(0, 9, [2, 3, 10, 2], 'start', nil, nil, nil)\nend\n"
        "def editChanged(id, t)\n  log \"changed #{id} #{t}\"\nend\n"
        "def editFinished(id, t)\n  log \"finished #{id} #{t}\"\nend");
    component->L2R_TriggerId(bench.NewTriggerId(), 1);
    for (int i = 0; i < 50 && !component->IsEditBoxOpen(); ++i) {
        bench.Advance(10);
    }
    ASSERT_TRUE(component->IsEditBoxOpen());
    // Filling the box with its text reports nothing.
    EXPECT_EQ(Log(), "");
    EXPECT_FALSE(component->ShowEditBox(0, 10, Gdiplus::RectF{0, 0, 5, 2}, CString("x"), nullptr, 0xFF000000u,
                                        0xFFFFFFFFu, false, false));
    const NativeWindowId box = headless.FocusWindow();
    headless.Type(box, "ab");
    headless.Stroke(box, kReturn);
    headless.Press(box, 1, -5, 3);
    EXPECT_EQ(Log(), "changed 9 a;changed 9 ab;finished 9 ab;");
    EXPECT_FALSE(component->IsEditBoxOpen());
    component->L2R_TriggerId(bench.NewTriggerId(), 1);
    for (int i = 0; i < 50 && !component->IsEditBoxOpen(); ++i) {
        bench.Advance(10);
    }
    ASSERT_TRUE(component->IsEditBoxOpen());
    headless.Stroke(headless.FocusWindow(), kEscape);
    // Escape puts the starting text back: one more change, then the end.
    EXPECT_EQ(Log(), "changed 9 a;changed 9 ab;finished 9 ab;changed 9 start;finished 9 start;");
}

TEST_F(RubyViewTest, DisposingClosesTheEditBoxAndForgetsTheDropList) {
    MakeOnPanel(
        "def event(p, v)\n  createEdit(0, 9, [2, 3, 10, 2], 'start')\n"
        "  createDropList(0, 5, [2, 3], 'a, b')\nend\n"
        "def editFinished(id, t)\n  log 'finished'\nend\ndef dropListFinished(id, i, t)\n  log 'chosen'\nend");
    component->L2R_TriggerId(bench.NewTriggerId(), 1);
    for (int i = 0; i < 50 && (!component->IsEditBoxOpen() || window->receiver == nullptr); ++i) {
        bench.Advance(10);
    }
    ASSERT_TRUE(component->IsEditBoxOpen());
    ASSERT_NE(window->receiver, nullptr);
    const NativeWindowId box = headless.FocusWindow();
    bench.Delete(component);
    component = nullptr;
    // The box went unreported with its component, and the menu's receiver
    // is known to be gone.
    HeadlessWindowState state;
    EXPECT_FALSE(headless.Find(box, state));
    EXPECT_TRUE(window->lifetime.expired());
}

TEST_F(RubyViewTest, ArrayAndAreaOutputsConvertEachElement) {
    component = Make("", {{Float, "a"}},
                     {{String, "o"}, {FloatArray, "f"}, {IntArray, "i"}, {StringArray, "s"}, {Area, "r"}});
    Ask(component, "@outs[1] = @outs[2] = @outs[3] = [1, 2.5, '3.5', true, nil]\n@outs[4] = [1, 2.5, 'x']\n0");
    const uint32_t id = bench.NewTriggerId();
    EXPECT_EQ(*component->R2L_GetFloatArray(id, 1), (std::vector<float>{1.0f, 2.5f, 3.5f, 1.0f, 0.0f}));
    EXPECT_EQ(*component->R2L_GetIntArray(id, 2), (std::vector<int32_t>{1, 2, 3, 1, 0}));
    std::vector<std::string> texts;
    for (const CString& text : *component->R2L_GetStringArray(id, 3)) {
        texts.emplace_back(text.GetString());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"1", "2.5", "3.5", "True", ""}));
    const Gdiplus::RectF* area = component->R2L_GetArea(id, 4);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->X, 1.0f);
    EXPECT_EQ(area->Y, 2.5f);
    EXPECT_EQ(area->Width, 0.0f);
    // A pull of the wrong type answers nothing.
    EXPECT_EQ(component->R2L_GetFloatArray(id, 2), nullptr);
    EXPECT_EQ(component->R2L_GetArea(id, 1), nullptr);
    // The holder keeps one value per output: the next request replaces it.
    const Gdiplus::RectF* again = component->R2L_GetArea(id, 4);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Y, 2.5f);
    Ask(component, "@outs[1] = 7\n@outs[4] = nil\n0");
    EXPECT_TRUE(component->R2L_GetFloatArray(id, 1)->empty());
    // nil held in an Area output is four zeros.
    const Gdiplus::RectF* cleared = component->R2L_GetArea(id, 4);
    ASSERT_NE(cleared, nullptr);
    EXPECT_EQ(cleared->X + cleared->Y + cleared->Width + cleared->Height, 0.0f);
}

}  // namespace

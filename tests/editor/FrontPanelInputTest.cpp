// Front-panel input on the headless backend: what the window sends to the
// module under the pointer, in which order and where, for each gesture; the
// nested panel's control sees the same records relative to itself.
#include "editor/FrontPanelFixture.h"

#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "editor/InstHandle.h"

namespace {

using namespace front_panel;

TEST_F(FrontPanelInput, APressOffEveryItemDeliversNothing) {
    m_window->OnLButtonDown(0, 120, 70);
    m_window->OnLButtonUp(0, 120, 70);
    EXPECT_TRUE(m_root->records.empty());
    EXPECT_TRUE(m_control->records.empty());
    EXPECT_EQ(m_window->GetCaptureTarget(), nullptr);
}

// The pointer arrives by moving: the module is the hover target before the press.
TEST_F(FrontPanelInput, ADragOutOfTheWindowKeepsTheCaptureUntilTheRelease) {
    m_window->OnMouseMove(0, 23, 31);
    m_root->records.clear();
    m_window->OnLButtonDown(0, 24, 32);
    EXPECT_EQ(m_window->GetCaptureTarget(), m_root);
    m_window->OnMouseMove(0, 40, 40);
    m_window->OnMouseMove(0, -30, 200);
    m_window->OnLButtonUp(0, -30, 200);
    EXPECT_EQ(Kinds(), (std::vector<int>{0, 4, 4, 2, 1}));
    EXPECT_EQ(m_root->records[2], (Record{4, 6.25f, 35}));
    EXPECT_EQ(m_control->records, (std::vector<Record>{{0, 1, 1}, {4, 3, 2}, {4, -5.75f, 22}, {2, -5.75f, 22}}));
    EXPECT_EQ(m_window->GetCaptureTarget(), nullptr);
    EXPECT_EQ(m_nestedPanel->GetCaptureLink(), nullptr);
}

TEST_F(FrontPanelInput, MovesAndLeavingReachTheHoverTarget) {
    Hover(true);
    m_window->OnMouseMove(0, 22, 30);
    m_window->OnMouseMove(0, 22, 30);  // the same point again: dropped
    EXPECT_EQ(m_window->GetHoverTarget(), m_root);
    // Entering: kind 3 as the new hover target, then kind 3 on the item.
    EXPECT_EQ(Kinds(), (std::vector<int>{3, 3}));
    m_root->records.clear();
    m_window->OnMouseLeave();
    EXPECT_EQ(m_root->records, (std::vector<Record>{{3, 12.75f, 13.75f}, {3, -999.0f / 8, -999.0f / 8}}));
    EXPECT_EQ(m_window->GetHoverTarget(), nullptr);
}

TEST_F(FrontPanelInput, DoubleClicksPressAgainFirst) {
    m_window->OnLButtonDblClk(0, 24, 32);
    m_window->OnLButtonUp(0, 24, 32);
    m_root->records.clear();
    m_window->OnRButtonDblClk(0, 24, 32);
    EXPECT_EQ(Kinds(), (std::vector<int>{5, 8}));
    m_window->OnRButtonUp(0, 24, 32);
    EXPECT_EQ(Kinds(), (std::vector<int>{5, 8, 6}));
    EXPECT_EQ(m_window->GetCaptureTarget(), nullptr);
    EXPECT_EQ(m_control->records.front(), (Record{0, 1, 1}));
    EXPECT_EQ(m_control->records[1], (Record{7, 1, 1}));
}

TEST_F(FrontPanelInput, LosingTheFocusMidDragReleasesTheCapture) {
    // The last move point is process-wide: arrive at a point no test ended on.
    m_window->OnMouseMove(0, 25, 33);
    m_root->records.clear();
    m_window->OnLButtonDown(0, 25, 33);
    m_window->OnMouseMove(0, 30, 32);
    m_window->OnKillFocus();
    EXPECT_EQ(Kinds(), (std::vector<int>{0, 4, 2}));
    EXPECT_EQ(m_window->GetCaptureTarget(), nullptr);
}

TEST_F(FrontPanelInput, TheWheelGoesToTheCaptureOrTheHoverTarget) {
    // Over an empty part of the sheet nothing takes it.
    EXPECT_FALSE(m_window->OnMouseWheel(0, 120, 140, 70));
    EXPECT_TRUE(m_root->records.empty());
    Hover(true);
    m_window->OnMouseMove(0, 24, 32);
    m_root->records.clear();
    EXPECT_TRUE(m_window->OnMouseWheel(0, -120, 24, 32));
    m_window->OnLButtonDown(0, 24, 32);
    EXPECT_TRUE(m_window->OnMouseWheel(0, 240, 100, 70));
    EXPECT_EQ(Kinds(), (std::vector<int>{9, 0, 10}));
}

TEST_F(FrontPanelInput, KeysReachTheEngineWithTheVirtualKey) {
    m_engine->AddKeyDownListener(m_control);
    m_window->OnKeyDown(0x41, 1, 0);
    m_window->OnKeyDown(0x41, 1, 1u << 14);
    EXPECT_EQ(m_control->keys, (std::vector<int>{0x41, 0x41}));
    m_engine->RemoveKeyDownListener(m_control);
}

// The window holds raw targets: a module deleted while it holds the capture
// must not be called by the next move (ASan reports it without the fix).
TEST_F(FrontPanelInput, ADeletedCaptureTargetIsForgotten) {
    m_window->OnLButtonDown(0, 24, 32);
    ASSERT_EQ(m_window->GetCaptureTarget(), m_root);
    auto& contents = m_engine->GetTopModule()->GetContents().m_insts;
    contents.erase(std::find(contents.begin(), contents.end(), m_root));
    delete m_root;
    m_root = nullptr;
    EXPECT_EQ(m_window->GetCaptureTarget(), nullptr);
    m_window->OnMouseMove(0, 50, 50);
    m_window->OnLButtonUp(0, 50, 50);
}

TEST_F(FrontPanelInput, ClosingDropsTheCapture) {
    m_window->OnLButtonDown(0, 24, 32);
    EXPECT_TRUE(m_window->HasCapture());
    m_window->DestroyWindow();
    EXPECT_FALSE(m_window->HasCapture());
    EXPECT_EQ(m_window->GetCaptureTarget(), nullptr);
}

// The window closing (the editor closing, or the host destroying it) while
// it holds the pointer grab releases the grab.
TEST_F(FrontPanelInput, ClosingWhileCapturedReleasesTheGrab) {
    const NativeWindowId window = m_window->GetSafeHwnd();
    m_window->ShowWindow(true);
    m_backend.Move(window, 24, 32);
    m_backend.Press(window, 1, 24, 32);
    ASSERT_EQ(m_backend.GrabWindow(), window);
    m_window->ReleasePointer();
    EXPECT_EQ(m_backend.GrabWindow(), 0u);
    m_manual.Advance(kDoubleClickTime + 1);
    m_backend.Press(window, 1, 24, 32);
    ASSERT_EQ(m_backend.GrabWindow(), window);
    m_window.reset();
    EXPECT_EQ(m_backend.GrabWindow(), 0u);
}

// The cursor follows the control under the pointer: its code's resource id
// over the control, the arrow (0) elsewhere on the panel.
TEST_F(FrontPanelInput, TheCursorFollowsTheControlUnderThePointer) {
    const NativeWindowId window = m_window->GetSafeHwnd();
    const std::pair<int, int> cases[] = {{3, 5007}, {2, 0}, {14, 5019}, {0, 5011}};
    for (const auto& [code, resource] : cases) {
        m_control->SetPointer(code, "");
        m_backend.Move(window, 24, 32 + code);
        HeadlessWindowState state;
        ASSERT_TRUE(m_backend.Find(window, state));
        EXPECT_EQ(state.cursor, resource) << code;
        EXPECT_EQ(m_window->GetLastHintId(), resource) << code;
        m_backend.Move(window, 120, 70 + code);
        ASSERT_TRUE(m_backend.Find(window, state));
        EXPECT_EQ(state.cursor, 0) << "off the control: the arrow";
    }
}

// The tool tip: shown after the pointer rested 1000 ms over the control (each
// move starting the delay again), below and right of the pointer, over the
// control's bounds as hot rectangle; hidden by the next move and not shown
// again until the pointer finds a control anew; gone after 60 s.
TEST_F(FrontPanelInput, TheToolTipFollowsTheControlOnTheManualClock) {
    const NativeWindowId window = m_window->GetSafeHwnd();
    m_control->SetPointer(3, "Level\nThe output level");
    CToolTip& tip = m_window->ToolTip();
    m_backend.Move(window, 24, 32);
    ASSERT_EQ(tip.Lines().size(), 2u);
    EXPECT_STREQ(tip.Lines()[1].GetString(), "The output level");
    // The hot rectangle is the root module's bounds at zoom 8, seen from the view at (80, 80).
    const Gdiplus::RectF bounds = m_root->GetBoundsRect(8);
    EXPECT_EQ(tip.HotRect().left, std::lround(bounds.X - 80));
    EXPECT_EQ(tip.HotRect().bottom, std::lround(bounds.Y + bounds.Height - 80));
    m_manual.Advance(900);
    m_backend.Move(window, 25, 32);
    m_manual.Advance(900);
    EXPECT_FALSE(tip.IsShown()) << "the move started the delay again";
    m_manual.Advance(100);
    ASSERT_TRUE(tip.IsShown());
    HeadlessWindowState state;
    ASSERT_TRUE(m_backend.Find(tip.Window().Handle(), state));
    EXPECT_TRUE(state.popup);
    EXPECT_EQ(state.bounds.x, 25 + 8);
    EXPECT_EQ(state.bounds.y, 32 + 24);
    EXPECT_EQ(state.bounds.width, tip.Measure().right);
    EXPECT_EQ(state.bounds.height, tip.Measure().bottom);
    m_backend.Move(window, 26, 32);
    EXPECT_FALSE(tip.IsShown()) << "the first move hides it";
    m_manual.Advance(2000);
    EXPECT_FALSE(tip.IsShown()) << "and it stays hidden on the same control";

    // Off the control and back: shown again, and hidden when the hide delay ends.
    m_backend.Move(window, 120, 70);
    m_backend.Move(window, 24, 33);
    m_manual.Advance(1000);
    ASSERT_TRUE(tip.IsShown());
    m_manual.Advance(CToolTip::kHideDelay);
    EXPECT_FALSE(tip.IsShown());
}

// A tip near the right edge of the screen ends at the edge.
TEST_F(FrontPanelInput, AToolTipAtTheScreenEdgeIsMovedLeft) {
    const NativeWindowId window = m_window->GetSafeHwnd();
    m_backend.screenWidth = 60;
    m_control->SetPointer(3, "Level");
    m_backend.Move(window, 24, 32);
    m_manual.Advance(1000);
    CToolTip& tip = m_window->ToolTip();
    ASSERT_TRUE(tip.IsShown());
    EXPECT_EQ(tip.Bounds().x + tip.Bounds().width, 60);
}

// The same gestures as input of the window system: the window's messages
// (double clicks, the wheel, crossing, focus, keys) reach the same handlers.
class FrontPanelGestures : public FrontPanelInput, public ::testing::WithParamInterface<Gesture> {};

TEST_P(FrontPanelGestures, InjectedInputDeliversTheSequence) {
    m_engine->AddKeyDownListener(m_control);
    PlayHeadless(GetParam().steps);
    ExpectRecorded(GetParam());
    EXPECT_EQ(m_backend.GrabWindow(), 0u) << "no pointer grab outlives the gesture";
    m_engine->RemoveKeyDownListener(m_control);
}

INSTANTIATE_TEST_SUITE_P(Headless, FrontPanelGestures, ::testing::ValuesIn(Gestures()),
                         [](const auto& info) { return std::string(info.param.name); });

// The handle's senders take sheet pixels and the zoom; the window delivers
// through them. Sheet (104, 112) is grid (13, 14), on the nested control.
TEST_F(FrontPanelInput, TheHandleSendsRecordsInGridUnits) {
    using K = GuiMouseEvent;
    const Gdiplus::PointF onControl{104, 112};
    const Gdiplus::PointF offItems{200, 150};
    struct Case {
        const char* name;
        std::function<bool(const CInstHandle&)> send;
        bool handled;
        std::optional<Record> record;
        float wheel;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"press", [&](const CInstHandle& h) { return h.SendGuiMouse(K::kLeftDown, onControl, 8); }, true, Record{0, 13, 14}, 0, {}},
        {"press off every item", [&](const CInstHandle& h) { return h.SendGuiMouse(K::kLeftDown, offItems, 8); }, false, Record{0, 25, 18.75f}, 0, {}},
        {"half a notch", [&](const CInstHandle& h) { return h.SendGuiWheel(K::kWheel, 60, onControl, 8); }, true, Record{9, 13, 14}, 0.5f, {}},
        {"two notches down", [&](const CInstHandle& h) { return h.SendGuiWheel(K::kWheel, -240, onControl, 8); }, true, Record{9, 13, 14}, -2, {}},
        {"files",
         [&](const CInstHandle& h) { return h.SendGuiFiles(K::kFileDragOver, {"a.wav", "b.wav"}, onControl, 8); },
         true,
         Record{11, 13, 14},
         0,
         {"a.wav", "b.wav"}},
        {"zoom 0", [&](const CInstHandle& h) { return h.SendGuiMouse(K::kLeftDown, onControl, 0); }, false, std::nullopt, 0, {}},
        {"empty handle", [&](const CInstHandle&) { return CInstHandle().SendGuiMouse(K::kLeftDown, onControl, 8); }, false, std::nullopt, 0, {}},
    };
    const CInstHandle root(m_root);
    for (const Case& c : cases) {
        m_root->records.clear();
        m_root->wheels.clear();
        m_root->files.clear();
        EXPECT_EQ(c.send(root), c.handled) << c.name;
        if (!c.record) {
            EXPECT_TRUE(m_root->records.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(m_root->records.size(), 1u) << c.name;
        EXPECT_EQ(m_root->records[0], *c.record) << c.name;
        EXPECT_EQ(m_root->wheels[0], c.wheel) << c.name;
        EXPECT_EQ(m_root->files, c.files) << c.name;
        // A press takes the control's capture: let it go for the next case.
        GuiMouseEvent release;
        release.kind = K::kLeftUpCaptured;
        m_root->OnGuiMouse(&release);
    }
    EXPECT_NE(root.GetGuiItemAt(onControl, 8), nullptr);
    EXPECT_EQ(root.GetGuiItemAt(offItems, 8), nullptr);
    EXPECT_EQ(root.GetGuiItemAt(onControl, 0), nullptr);
    EXPECT_EQ(CInstHandle().GetGuiItemAt(onControl, 8), nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------
// Files dragged from other programs, injected as the X11 backend delivers
// them: the window's drop target offers them to the control under the
// pointer, and the nested panel's drop component takes those it filters in.

namespace {

using Kind = FileDragInput::Kind;
const char* const kTwoFiles = "file:///d/take.wav\r\nfile:///d/skip.txt\r\n";

class FileDragsOnAPanel : public FrontPanelInput {
protected:
    int Drag(Kind kind, int x, int y, const char* uriList = kTwoFiles, unsigned modifiers = 0) {
        return m_backend.DragFiles(m_window->GetSafeHwnd(), kind, x, y, uriList, modifiers);
    }
};

TEST_F(FileDragsOnAPanel, TheWindowIsADropTarget) {
    HeadlessWindowState state;
    ASSERT_TRUE(m_backend.Find(m_window->GetSafeHwnd(), state));
    EXPECT_TRUE(state.dropTarget);
}

TEST_F(FileDragsOnAPanel, ADropReachesTheDropComponentWithTheAcceptedPathOnly) {
    CInstMouseDropFiles* drop = AddFileDrop("wav", 5);
    EXPECT_EQ(Drag(Kind::Enter, 24, 32), 1);
    EXPECT_EQ(Drag(Kind::Over, 25, 33), 1);
    EXPECT_EQ(Drag(Kind::Drop, 25, 33), 1);
    EXPECT_EQ(DroppedFiles(drop), (std::vector<std::string>{"/d/take.wav"}));
    EXPECT_FLOAT_EQ(drop->R2L_GetFloat(0, 1), 1.125f);
    // Over, over, over again where the drop lands, the drop, then the leave
    // that ends every drop.
    EXPECT_EQ(Kinds(), (std::vector<int>{11, 11, 11, 13, 12}));
    EXPECT_EQ(m_root->files, (std::vector<std::string>{"/d/take.wav", "/d/skip.txt"}));
    EXPECT_EQ(m_window->GetDragTarget(), nullptr);
    EXPECT_FALSE(m_window->IsDragAccepted());
}

TEST_F(FileDragsOnAPanel, AStepThatNoControlTakesAnswersNone) {
    CInstMouseDropFiles* drop = AddFileDrop("wav", 5);
    const struct {
        const char* name;
        const char* uriList;
        int x, y;
    } cases[] = {
        {"off every control", kTwoFiles, 120, 70},
        {"filtered out", "file:///d/skip.txt\n", 24, 32},
        {"only entries the list reader skips", "http://host/a.wav\nfile://elsewhere/b.wav\nfile:///d/%zz.wav\n", 24, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_root->records.clear();
        EXPECT_EQ(Drag(Kind::Enter, c.x, c.y, c.uriList), 0);
        EXPECT_EQ(Drag(Kind::Drop, c.x, c.y, c.uriList), 0);
        EXPECT_TRUE(DroppedFiles(drop).empty());
        // A refused drop is no drop: the window only heard the drag over it.
        EXPECT_EQ(Kinds(), (std::vector<int>{11}));
    }
}

TEST_F(FileDragsOnAPanel, LeavingTellsTheControlThatTookTheFiles) {
    CInstMouseDropFiles* drop = AddFileDrop("", 5);
    EXPECT_EQ(Drag(Kind::Enter, 24, 32), 1);
    EXPECT_TRUE(drop->R2L_GetBoolean(0, 3)) << "hovering";
    Drag(Kind::Leave, 0, 0, "");
    EXPECT_FALSE(drop->R2L_GetBoolean(0, 3));
    EXPECT_EQ(Kinds(), (std::vector<int>{11, 12}));
    // A target that did not accept hears no leave.
    m_root->records.clear();
    Drag(Kind::Enter, 120, 70);
    Drag(Kind::Leave, 0, 0, "");
    EXPECT_EQ(Kinds(), (std::vector<int>{11}));
}

TEST_F(FileDragsOnAPanel, MovingOffTheDropAreaEndsTheOffer) {
    CInstMouseDropFiles* drop = AddFileDrop("wav", 5);
    EXPECT_EQ(Drag(Kind::Enter, 24, 32), 1);
    // The drop component takes the step that tells it the files left its area.
    EXPECT_EQ(Drag(Kind::Over, 120, 70), 1);
    EXPECT_FALSE(drop->R2L_GetBoolean(0, 3));
    EXPECT_EQ(Drag(Kind::Over, 121, 70), 0);
    EXPECT_EQ(Drag(Kind::Drop, 121, 70), 0);
    EXPECT_FALSE(m_window->IsDragAccepted());
}

TEST_F(FileDragsOnAPanel, RepeatedStepsAtOnePointWithTheSameKeysAskTheWindowOnce) {
    AddFileDrop("wav", 5);
    Drag(Kind::Enter, 24, 32);
    Drag(Kind::Over, 24, 32);
    Drag(Kind::Over, 24, 32);
    EXPECT_EQ(Kinds(), (std::vector<int>{11, 11})) << "the enter asks afresh, the second move is cached";
    Drag(Kind::Over, 24, 32, kTwoFiles, kInputShift);
    EXPECT_EQ(Kinds().size(), 3u) << "other keys ask again";
}

TEST_F(FileDragsOnAPanel, DataWithoutAFileListIsRefusedAndEndsAnAcceptedDrag) {
    AddFileDrop("wav", 5);
    FileDragInput text;
    text.kind = Kind::Enter;
    text.x = 24;
    text.y = 32;
    EXPECT_EQ(m_backend.InjectFileDrag(m_window->GetSafeHwnd(), text), 0);
    EXPECT_TRUE(Kinds().empty());
    Drag(Kind::Leave, 0, 0, "");

    EXPECT_EQ(Drag(Kind::Enter, 24, 32), 1);
    COleDataObject noFiles;
    m_window->OnFileDragOver(&noFiles, Gdiplus::PointF{100, 110});
    EXPECT_EQ(Kinds(), (std::vector<int>{11, 12}));
    EXPECT_EQ(m_window->GetDragTarget(), nullptr);
    EXPECT_FALSE(m_window->IsDragAccepted());
}

TEST_F(FileDragsOnAPanel, ADeletedDragTargetIsForgotten) {
    AddFileDrop("wav", 5);
    EXPECT_EQ(Drag(Kind::Enter, 24, 32), 1);
    m_window->ForgetComponent(m_root);
    EXPECT_EQ(m_window->GetDragTarget(), nullptr);
    m_root->records.clear();
    Drag(Kind::Leave, 0, 0, "");
    EXPECT_TRUE(Kinds().empty());
}

}  // namespace

namespace {

// A second module beside the root's control: the pointer moving on to it
// tells the module that took the files that they left, and a module that
// did not take them hears no leave.
TEST_F(FileDragsOnAPanel, MovingOnToAnotherModuleLeavesTheOneThatTookTheFiles) {
    AddFileDrop("wav", 5);
    CInstCustom* top = m_engine->GetTopModule();
    auto* other = new RecordingModule(2, m_engine.get(), top, 27, 16);
    top->GetContents().AddInst(other);
    AddPanel(*other, 2, 2, 0, 0);
    // Client (140, 60) is sheet (220, 140): inside the other module's bounds only.
    const Gdiplus::RectF bounds = other->GetBoundsRect(8);
    ASSERT_TRUE(bounds.X <= 220 && bounds.X + bounds.Width > 220 && bounds.Y <= 140 && bounds.Y + bounds.Height > 140)
        << bounds.X << " " << bounds.Y << " " << bounds.Width << " " << bounds.Height;

    EXPECT_EQ(Drag(Kind::Enter, 24, 32), 1);
    EXPECT_EQ(Drag(Kind::Over, 140, 60), 0);
    EXPECT_EQ(Kinds(), (std::vector<int>{11, 12}));
    ASSERT_EQ(other->records.size(), 1u);
    EXPECT_EQ(other->records[0].kind, 11);
    EXPECT_EQ(m_window->GetDragTarget(), other);

    m_root->records.clear();
    EXPECT_EQ(Drag(Kind::Over, 24, 32), 1);
    EXPECT_EQ(other->records.size(), 1u) << "it did not take the files";
    EXPECT_EQ(Kinds(), (std::vector<int>{11}));
}

}  // namespace

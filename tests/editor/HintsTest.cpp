// Cursor, status hints and tool tips in the authoring view: what the window
// shows for each drag mode and for each place the pointer rests on.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "EditWindowFixture.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "editor/LinkHandle.h"
#include "editor/toolbox/ToolboxWnd.h"

namespace {

constexpr int kArrow = 0;
constexpr int kSizeNwse = 32642;
constexpr int kSizeNesw = 32643;

class HintsTest : public EditWindowTest {
protected:
    void SetUp() override {
        EditWindowTest::SetUp();
        window->SetOwnerNotification([this](int code, int, const CString& title, const CString& body) {
            if (code == 99999999) {
                hintTitle = title.GetString();
                hintBody = body.GetString();
                ++hints;
            }
        });
    }
    float Zoom() { return Modifier().GetZoom(); }
    POINT Client(const Gdiplus::PointF& sheet) {
        const Gdiplus::PointF origin = Modifier().GetViewOrigin();
        return POINT{static_cast<LONG>(std::floor(sheet.X - origin.X)),
                     static_cast<LONG>(std::floor(sheet.Y - origin.Y))};
    }
    POINT Pin(CInst* component, int pin) {
        const Gdiplus::RectF r = CInstHandle(component).GetPinRect(pin, Zoom());
        return Client(Gdiplus::PointF{r.X + r.Width / 2, r.Y + r.Height / 2});
    }
    // A grid point of a component (grid units from its top left).
    POINT At(CInst* component, float gx, float gy) {
        return Client(Gdiplus::PointF{(component->m_x + gx) * Zoom(), (component->m_y + gy) * Zoom()});
    }
    void MoveTo(POINT p, unsigned modifiers = 0) { m_backend.Move(Handle(), p.x, p.y, modifiers); }
    int Cursor() {
        HeadlessWindowState state;
        EXPECT_TRUE(m_backend.Find(Handle(), state));
        EXPECT_EQ(state.cursor, window->GetLastHintId());
        return state.cursor;
    }
    // A point on the link from edit to sub, halfway, away from both.
    Gdiplus::PointF OnLink(const CLinkHandle& link) {
        const Gdiplus::PointF from = CInstHandle(f.edit).GetPinPosition(ActionsFixture::FirstOutput(f.edit), Zoom());
        const Gdiplus::PointF to = CInstHandle(f.sub).GetPinPosition(0, Zoom());
        Gdiplus::PointF on;
        Gdiplus::PointF normal;
        link.GetNearestPoint(Gdiplus::PointF{(from.X + to.X) / 2, (from.Y + to.Y) / 2}, Zoom(), on, normal);
        return on;
    }
    std::string TipText() {
        std::string text;
        for (const CString& line : window->ToolTip().Lines())
            text += (text.empty() ? "" : "\n") + std::string(line.GetString());
        return window->ToolTip().IsArmed() ? text : std::string();
    }
    std::string hintTitle;
    std::string hintBody;
    int hints = 0;
    static constexpr POINT kEmpty{600, 400};
};

// Each drag mode has its cursor whatever lies under the pointer.
TEST_F(HintsTest, DragModesChooseTheirCursor) {
    struct Case {
        const char* name;
        int mode;
        int edge;
        int corner;
        POINT point;
        int cursor;
    };
    const POINT overModule = At(f.sub, 2, 2);
    const Case cases[] = {
        {"panning", 1, -1, 0, kEmpty, 5005},
        {"bend point", 4, -1, 0, kEmpty, 5001},
        {"panel items", 12, -1, 0, kEmpty, 5001},
        {"resizing", 6, -1, 0, kEmpty, kSizeNwse},
        {"panel band", 7, -1, 0, kEmpty, kArrow},
        {"left edge", 8, 0, 0, kEmpty, 5022},
        {"top edge", 8, 1, 0, kEmpty, 5023},
        {"right edge", 8, 2, 0, kEmpty, 5022},
        {"bottom edge", 8, 3, 0, kEmpty, 5023},
        {"corner 1", 11, -1, 1, kEmpty, kSizeNwse},
        {"corner 2", 11, -1, 2, kEmpty, kSizeNesw},
        {"corner 4", 11, -1, 4, kEmpty, kSizeNesw},
        {"corner 8", 11, -1, 8, kEmpty, kSizeNwse},
        {"painter over a module", 13, -1, 0, overModule, 5015},
        {"painter elsewhere", 13, -1, 0, kEmpty, 5016},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->m_dragMode = c.mode;
        window->GetGesture().panelEdge = c.edge;
        window->GetGesture().itemCorner = c.corner;
        window->UpdateCursorAndHints(c.point.x, c.point.y);
        EXPECT_EQ(Cursor(), c.cursor);
    }
    // The painter says how to leave it; with Ctrl it shows the arrow.
    EXPECT_EQ(hintTitle, "Synchronise Painter On");
    EXPECT_EQ(hintBody, "Press Escape to exit");
    m_backend.Key(Handle(), VK_CONTROL, true, kInputControl);
    window->UpdateCursorAndHints(overModule.x, overModule.y);
    EXPECT_EQ(Cursor(), kArrow);
    m_backend.Key(Handle(), VK_CONTROL, false);
    window->m_dragMode = 0;
}

// With schematic editing the left Alt key readies panning anywhere.
TEST_F(HintsTest, LeftAltReadiesPanning) {
    HoldModifiers(Handle(), kInputAlt, true);
    window->UpdateCursorAndHints(At(f.edit, 1, 1).x, At(f.edit, 1, 1).y);
    EXPECT_EQ(Cursor(), 5006);
    window->SetEditing(false, true);
    window->UpdateCursorAndHints(kEmpty.x, kEmpty.y);
    EXPECT_EQ(Cursor(), kArrow);
    HoldModifiers(Handle(), kInputAlt, false);
}

// The places the pointer rests on in mode 0, one row each.
TEST_F(HintsTest, HoverPlacesChooseCursorHintAndTip) {
    const CInstHandle edit(f.edit);
    const Gdiplus::RectF grid = edit.GetScaledGridRect(Zoom());
    const POINT grip = Client(Gdiplus::PointF{grid.X + grid.Width - 2, grid.Y + grid.Height - 2});
    Gdiplus::PointF label{0, 0};
    for (float gx = 0.0f; gx < 6.0f && label.X == 0.0f; gx += 0.25f)
        if (edit.IsOnLabel(Gdiplus::PointF{(f.edit->m_x + gx) * Zoom(), (f.edit->m_y - 1.0f) * Zoom()}, Zoom()))
            label = Gdiplus::PointF{(f.edit->m_x + gx) * Zoom(), (f.edit->m_y - 1.0f) * Zoom()};
    ASSERT_NE(label.X, 0.0f) << "no point on the label";
    struct Case {
        const char* name;
        POINT point;
        int cursor;
        const char* body;
    };
    const Case cases[] = {
        {"component", At(f.number, 3, 1), 5014, ""},
        {"resize grip", grip, kSizeNwse, ""},
        {"label", Client(label), 5000,
         "Click to set or change the name for the component. You can then tab between name fields"},
        {"unlinked input", Pin(f.text, 0), 5009, ""},
        {"output", Pin(f.edit, ActionsFixture::FirstOutput(f.edit)), 5010, ""},
        {"empty sheet", kEmpty, kArrow, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoveTo(c.point);
        EXPECT_EQ(Cursor(), c.cursor);
        EXPECT_EQ(hintBody, c.body);
        MoveTo(kEmpty);
    }
    // A module's tip names it and says how to go inside, over its bounds.
    MoveTo(At(f.sub, 2, 2));
    EXPECT_EQ(TipText(),
              "sub\nModule component - these are built from low-level primitives and other modules. "
              "Double-click to go inside");
    const Gdiplus::RectF bounds = f.sub->GetBoundsRect(Zoom());
    EXPECT_EQ(window->ToolTip().HotRect().left, std::lround(bounds.X));
    EXPECT_EQ(window->ToolTip().HotRect().right, std::lround(bounds.X + bounds.Width));
    // Without schematic editing a component shows the arrow.
    window->SetEditing(false, true);
    MoveTo(At(f.number, 3, 2));
    EXPECT_EQ(Cursor(), kArrow);
}

// A link: bend it, Ctrl deletes, Shift straightens one with bend points.
TEST_F(HintsTest, HoveredLinkCursors) {
    CLinkHandle link = CInstHandle(f.sub).GetLastLink(0);
    ASSERT_FALSE(link.IsEmpty());
    const Gdiplus::PointF on = OnLink(link);
    MoveTo(Client(on));
    ASSERT_TRUE(window->GetLinkReadout().active);
    EXPECT_EQ(Cursor(), 5003);
    EXPECT_EQ(hintBody, "Click and drag to bend the link; CTRL + click to delete; SHIFT + click to straighten");
    EXPECT_EQ(TipText(), "") << "a link that is not frozen has no tip";
    // Shift does nothing special on a straight link.
    HoldModifiers(Handle(), kInputShift, true);
    window->UpdateCursorAndHints(Client(on).x, Client(on).y);
    EXPECT_EQ(Cursor(), 5003);
    HoldModifiers(Handle(), kInputShift, false);
    link.AddBendPoint(on, Zoom());
    struct Case {
        const char* name;
        unsigned modifiers;
        int cursor;
    };
    const Case cases[] = {
        {"on the bend point", 0, 5002},
        {"Shift", kInputShift, 5024},
        {"Ctrl", kInputControl, kArrow},
        {"Ctrl and Shift", kInputShift | kInputControl, 5002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HoldModifiers(Handle(), c.modifiers, true);
        window->UpdateCursorAndHints(Client(on).x, Client(on).y);
        EXPECT_EQ(Cursor(), c.cursor);
        HoldModifiers(Handle(), c.modifiers, false);
    }
}

// A frozen link explains itself in a 6 x 6 square at the pointer only.
TEST_F(HintsTest, FrozenLinkTipSitsUnderThePointer) {
    const CLinkHandle link = CInstHandle(f.sub).GetLastLink(0);
    ASSERT_FALSE(link.IsEmpty());
    link.Get()->m_flags |= CLink::kTriggerOverload;
    const POINT p = Client(OnLink(link));
    MoveTo(kEmpty);
    MoveTo(p);
    ASSERT_TRUE(window->GetLinkReadout().active);
    EXPECT_EQ(TipText(), CSchematicWnd::kFrozenLinkText);
    const RECT& hot = window->ToolTip().HotRect();
    EXPECT_EQ(hot.left, p.x - 3);
    EXPECT_EQ(hot.top, p.y - 3);
    EXPECT_EQ(hot.right, p.x + 3);
    EXPECT_EQ(hot.bottom, p.y + 3);
    MoveTo(kEmpty);
    EXPECT_EQ(TipText(), "");
}

// An action-bar button: its name is the tip over the button, the hint is empty.
TEST_F(HintsTest, ActionBarButtonTipIsItsName) {
    Select({f.sub});
    window->Repaint();
    const Gdiplus::RectF button = Modifier().GetActionButtonRect(0);
    ASSERT_GT(button.Width, 0.0f);
    const Gdiplus::PointF centre{button.X + button.Width / 2, button.Y + button.Height / 2};
    MoveTo(Client(centre));
    window->UpdateActionBarHover(centre);
    ASSERT_EQ(window->GetHoveredActionButton(), 0);
    const POINT p = Client(centre);
    window->UpdateCursorAndHints(p.x, p.y);
    EXPECT_EQ(Cursor(), kArrow);
    EXPECT_EQ(TipText(), CSchematicModifier::GetActionButtonName(Modifier().GetActionButtonType(0)).GetString());
    const Gdiplus::PointF origin = Modifier().GetViewOrigin();
    EXPECT_EQ(window->ToolTip().HotRect().left, std::lround(button.X - origin.X));
    EXPECT_EQ(window->ToolTip().HotRect().bottom, std::lround(button.Y + button.Height - origin.Y));
    // No help text of ours: the selection is described instead.
    EXPECT_EQ(hintTitle, "");
    EXPECT_EQ(hintBody, "1 Module Selected");
}

// With nothing else to say the hint describes the selection.
TEST_F(HintsTest, TheHintDescribesTheSelection) {
    // A front panel of 40 x 20 grid units: 320 x 160 pixels at zoom 8.
    auto* panelled = static_cast<CInstCustom*>(ActionsFixture::Add(*f.root, 1, 60, 4, "panelled"));
    auto* panel =
        static_cast<CInstModuleGui*>(ActionsFixture::Add(*panelled, CInstModuleGui::kFrontPanelId, 0, 0, ""));
    ASSERT_EQ(panelled->FirstGui(false), panel);
    panel->m_boxWidth = 40.0f;
    panel->m_boxHeight = 20.0f;
    struct Case {
        const char* name;
        std::vector<CInst*> selection;
        const char* title;
        const char* body;
    };
    const std::string component = std::string("Selected Component: ") + f.number->GetTitle().GetString();
    const std::string help = f.number->GetHelpText().GetString();
    const Case cases[] = {
        {"module", {panelled}, "1 Module Selected", "320 x 160 pixels (40 x 20 grid squares)"},
        {"three", {f.edit, f.number, f.text}, "", "3 Components Selected"},
        {"one component", {f.number}, component.c_str(), help.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Modifier().ClearSelection(false);
        for (CInst* selected : c.selection)
            Modifier().AddToSelection(CInstHandle(selected));
        window->UpdateCursorAndHints(kEmpty.x, kEmpty.y);
        EXPECT_EQ(hintTitle, c.title);
        EXPECT_EQ(hintBody, c.body);
    }
}

// The link drag: the pin under the end (pulsing: an input it may link to),
// an end it may not link to, and empty sheet.
TEST_F(HintsTest, LinkDragCursorsFollowTheEnd) {
    CInst* spare = ActionsFixture::Add(*f.root, 11, 50, 2, "spare");
    const POINT from = Pin(f.number, ActionsFixture::FirstOutput(f.number));
    m_backend.Press(Handle(), 1, from.x, from.y);
    ASSERT_EQ(window->m_dragMode, 3);
    struct Case {
        const char* name;
        POINT point;
        int cursor;
    };
    const Case cases[] = {
        {"empty sheet", kEmpty, 5008},
        {"free input", Pin(spare, 0), 5010},
        {"an output", Pin(spare, ActionsFixture::FirstOutput(spare)), 5009},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoveTo(c.point, kInputLeftButton);
        EXPECT_EQ(Cursor(), c.cursor);
    }
    MoveTo(kEmpty, kInputLeftButton);
    m_backend.Release(Handle(), 1, kEmpty.x, kEmpty.y);
    EXPECT_EQ(window->m_dragMode, 0);
}

// Moving the selection: the move cursor inside, the refusal outside, and
// the auto-link hint.
TEST_F(HintsTest, MovingShowsTheMoveCursorAndTheAutoLinkHint) {
    const POINT start = At(f.sub, 2, 2);
    m_backend.Press(Handle(), 1, start.x, start.y);
    MoveTo(POINT{start.x + 40, start.y + 40}, kInputLeftButton);
    ASSERT_EQ(window->m_dragMode, 2);
    EXPECT_EQ(Cursor(), 5012);
    EXPECT_EQ(hintBody, "Auto link by holding connectors opposite each other. Right-click to create the link immediately");
    window->UpdateCursorAndHints(-20, 40);
    EXPECT_EQ(Cursor(), 5004);
    m_backend.Release(Handle(), 1, start.x, start.y);
}

// Outside the window only the toolbox's item list takes a selection with a
// module: there the cursor says so and, once the selection is put back, the
// auto-link hint gives way to the selection's description.
TEST_F(HintsTest, OverTheToolboxItemsModulesMayBePutBack) {
    char folder[] = "/tmp/tessark-hints-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    setenv("XDG_DATA_HOME", folder, 1);
    CToolboxWnd toolbox;
    const std::string autoLink =
        "Auto link by holding connectors opposite each other. Right-click to create the link immediately";
    struct Case {
        const char* name;
        bool withToolbox;
        CInst* component;
        POINT to;
        int cursor;
        bool putBack;
    };
    const Case cases[] = {
        {"a module over the item list", true, f.sub, POINT{1100, 100}, 5018, true},
        {"a module outside, beside the list", true, f.sub, POINT{700, 100}, 5004, false},
        {"a primitive over the item list", true, f.wirelessOut, POINT{1100, 100}, 5004, false},
        {"no toolbox", false, f.sub, POINT{1100, 100}, 5004, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Presses far apart in time: no double click.
        m_manual.Advance(2000);
        m_manual.Loop().RunPendingTasks();
        window->SetToolbox(c.withToolbox ? &toolbox : nullptr);
        window->SetToolboxItemScreenRect(RECT{1000, 0, 1200, 600});
        const POINT start = At(c.component, 1, 1);
        m_backend.Press(Handle(), 1, start.x, start.y);
        MoveTo(POINT{start.x + 40, start.y + 40}, kInputLeftButton);
        ASSERT_EQ(window->m_dragMode, 2);
        EXPECT_EQ(hintBody, autoLink);
        MoveTo(c.to, kInputLeftButton);
        EXPECT_EQ(Cursor(), c.cursor);
        if (c.putBack) {
            EXPECT_EQ(hintBody, "1 Module Selected");
        } else {
            EXPECT_EQ(hintBody, autoLink);
        }
        m_backend.Release(Handle(), 1, c.to.x, c.to.y);
        EXPECT_EQ(window->m_dragMode, 0);
    }
    window->SetToolbox(nullptr);
    unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(folder);
}

}  // namespace

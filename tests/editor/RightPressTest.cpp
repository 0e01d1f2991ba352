// Right presses in the authoring view, driven by injected events on the
// headless backend: an editable pin opens the connector strip, whose click
// is one recorded edit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "FrontPanelEditFixture.h"
#include "base/Preferences.h"
#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "core/ConnectorIn.h"
#include "core/InstCustom.h"
#include "core/Link.h"
#include "core/SchematicIO.h"
#include "editor/ConnectorStrip.h"
#include "editor/ConnectorStripButtons.h"
#include "editor/SchematicWnd.h"
#include "editor/undo/Action.h"
#include "engine/Synth.h"
#include "platform/win/Menu.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowInput.h"
#include "support/ProcessState.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Component type ids that Add passes to CreateInstById. SetUp puts six of them into the sheet;
// kExternalDll and kRuby are added only by PinsTheStripEdits.
constexpr short kFloat = 11;
constexpr short kSelect = 1057;
constexpr short kModuleInput = 138;
constexpr short kExternalDll = 1070;
constexpr short kRuby = 1110;
constexpr short kWireless = 401;
constexpr short kPower = 99;
constexpr short kModule = 1;
// The button number the backend's Press and Release take for a right press; clicks on the strip
// and on menu items pass 1.
constexpr int kRightButton = 3;

// Builds a small schematic, saves it to bytes and loads it back, so the tests work on a loaded
// root in a real window on the headless backend. The helpers turn components and links into client
// points, inject the press there and read back the strip or the menu. Saved bytes serve as the
// measure of change: a test compares Save() with `loaded` to prove that nothing moved, or that
// undo restored everything.
class RightPressTest : public ::testing::Test {
protected:
    // Order matters here: process state is reset first, creators are registered before any
    // component is made by id, and the backend is installed before any window is created.
    void SetUp() override {
        ResetProcessState();
        RegisterAllCreators();
        RunMode.store(0);
        SetWindowBackend(&m_backend);
        m_backend.screenWidth = 1280;
        Bytes bytes;
        {
            // The scope ends this module before the load below, so only the bytes carry over and
            // no test can hold a component of `built`.
            CInstCustom built(0, &synth, synth.GetTopModule(), 0, 0);
            built.SetLabel("root");
            Add(built, kFloat, 10, 10, "float");
            Add(built, kSelect, 40, 10, "select");
            Add(built, kModuleInput, 10, 40, "port");
            Add(built, kModule, 40, 40, "module");
            // TheLink and OnTheLink look these two up by the labels "a" and "b". The link made
            // below runs from output 0 of "a", which OnTheLink addresses as pin 1 because a
            // component's pins count its inputs first, to input 0 of "b".
            CInst* from = Add(built, kFloat, 10, 70, "a");
            CInst* to = Add(built, kFloat, 50, 74, "b");
            Add(built, kWireless, 70, 70, "wire");
            Add(built, kPower, 70, 100, "pow");
            built.LinkInsts(from, to, 0, 0);
            bytes = SaveSchematicBytes(built);
        }
        // release() leaves a plain pointer: the module then sits in the top module's contents, and
        // the fixture never deletes it.
        root = LoadRootModuleFromBytes(bytes, &synth).release();
        synth.GetTopModule()->GetContents().AddInst(root);
        synth.m_rootModule = root;
        synth.m_viewedModule = root;
        m_host = m_backend.CreateChild(0, WindowBounds{0, 0, 640, 480}, true, 0);
        window = std::make_unique<CSchematicWnd>();
        window->BindEngine(&synth);
        synth.m_schematicWindow = window.get();
        // A failed assertion here ends SetUp, and the test body is then skipped, though TearDown
        // still runs. That is why TearDown must cope with a window that was never created.
        ASSERT_TRUE(window->CreateEx(0, "right", CSchematicWnd::kChildVisibleStyle, 0, 0, 640, 480, m_host));
        // Keeps only the status hints and ignores every other notification. The lambda holds
        // `this`, so the window has to go before `hints` does; TearDown sees to that.
        window->SetOwnerNotification([this](int code, int, const CString&, const CString& body) {
            if (code == 99999999)
                hints.push_back(body.GetString());
        });
        // Taken after the window exists, so anything its creation did to the root is already part
        // of the baseline.
        loaded = Save();
    }
    // The window goes first, while the engine it is bound to and the backend it was created on are
    // both still there. The backend pointer is cleared next, since m_backend dies with the fixture
    // and the process-wide pointer would otherwise dangle into the next test.
    void TearDown() override {
        window.reset();
        synth.m_schematicWindow = nullptr;
        SetWindowBackend(nullptr);
        ResetProcessState();
    }

    // Takes the module as a parameter because SetUp fills `built` before the root exists, while
    // tests add to the root itself.
    static CInst* Add(CInstCustom& module, short id, short x, short y, const char* label) {
        CInst* component = CreateInstById(id, module.GetSynth(), &module, x, y);
        EXPECT_NE(component, nullptr) << id;
        component->SetLabel(label);
        module.GetContents().AddInst(component);
        return component;
    }
    // Searches the root's direct contents only, not nested modules, and the first match wins, so
    // labels must be unique. An unknown label fails the test and answers null.
    CInst* Find(const char* label) {
        for (CInst* component : root->GetContents().m_insts)
            if (component->GetLabel() == CString(label))
                return component;
        ADD_FAILURE() << label;
        return nullptr;
    }
    Bytes Save() { return SaveSchematicBytes(*root); }
    float Zoom() { return window->GetModifier().GetZoom(); }
    // The middle of a pin in client pixels: the zoomed sheet rectangle less the view origin. A pin
    // at X 100, 10 wide, with the origin at 3 gives 100 + 5 - 3 = 102.
    POINT Pin(CInst* component, int pin) {
        const Gdiplus::RectF r = CInstHandle(component).GetPinRect(pin, Zoom());
        const Gdiplus::PointF origin = window->GetModifier().GetViewOrigin();
        return POINT{static_cast<LONG>(std::lround(r.X + r.Width / 2 - origin.X)),
                     static_cast<LONG>(std::lround(r.Y + r.Height / 2 - origin.Y))};
    }
    // Each click comes well after the one before, never as a double click.
    void RightClick(POINT p) {
        // The clock moves only when told to. Without this step two clicks at one spot would fall
        // at the same moment and count as a double click, which RightDoubleClicks uses on purpose.
        m_manual.Advance(600);
        m_backend.Press(window->GetSafeHwnd(), kRightButton, p.x, p.y);
        m_backend.Release(window->GetSafeHwnd(), kRightButton, p.x, p.y);
    }
    // Goes through the strip now open, so it may be called only while CIOModifierWnd::Current() is
    // not null.
    static NativeWindowId StripWindow() { return CIOModifierWnd::Current()->Window().Handle(); }
    POINT Client(const Gdiplus::PointF& sheet) {
        const Gdiplus::PointF origin = window->GetModifier().GetViewOrigin();
        return POINT{static_cast<LONG>(std::lround(sheet.X - origin.X)),
                     static_cast<LONG>(std::lround(sheet.Y - origin.Y))};
    }
    // The centre of the component's body, in client pixels, for presses meant for the component
    // and not for one of its pins.
    POINT Body(CInst* component) {
        const Gdiplus::RectF r = CInstHandle(component).GetScaledGridRect(Zoom());
        return Client(Gdiplus::PointF{r.X + r.Width / 2, r.Y + r.Height / 2});
    }
    // The middle of the link from a to b, on its curve.
    CLinkHandle TheLink() { return CLinkHandle(Find("b")->m_inputs[0]->m_links.front()); }
    // The halfway point between the two anchors need not lie on a curved link, so it is moved to
    // the nearest point that does. The normal is an output the call demands and nothing here uses.
    POINT OnTheLink() {
        const Gdiplus::PointF from = CInstHandle(Find("a")).GetPinPosition(1, Zoom());
        const Gdiplus::PointF to = CInstHandle(Find("b")).GetPinPosition(0, Zoom());
        const Gdiplus::PointF middle{(from.X + to.X) / 2, (from.Y + to.Y) / 2};
        Gdiplus::PointF nearest{0, 0};
        Gdiplus::PointF normal{0, 0};
        TheLink().GetNearestPoint(middle, Zoom(), nearest, normal);
        return Client(nearest);
    }

    // What the menu a right click shows holds; the menu then closes unpicked.
    struct ShownItem {
        unsigned id;
        bool enabled;
        bool checked;
        std::string text;
    };
    // Reads a menu that is open only for the length of the press. The reading task is posted
    // before the press so that it is already queued when the menu starts to run the loop; it
    // copies the items and closes the menu. An empty answer means no menu opened.
    std::vector<ShownItem> RightClickMenu(POINT p, unsigned flags = 0) {
        std::vector<ShownItem> shown;
        m_manual.Advance(600);
        m_manual.Loop().Post([&shown] {
            const std::vector<OpenMenuLevel> levels = OpenMenuLevels();
            if (!levels.empty()) {
                // Only the first level is read; an item with a submenu counts as one entry.
                for (int i = 0; i < GetMenuItemCount(levels.front().menu); ++i) {
                    MenuItemInfo info;
                    GetMenuItem(levels.front().menu, i, info);
                    shown.push_back({info.id, (info.flags & (MF_GRAYED | MF_DISABLED)) == 0,
                                     (info.flags & MF_CHECKED) != 0, info.text});
                }
            }
            // Nothing is picked, so no command follows from the menu itself. Tests send the
            // command afterwards through Command.
            EndMenu();
        });
        m_backend.Press(window->GetSafeHwnd(), kRightButton, p.x, p.y, flags);
        m_backend.Release(window->GetSafeHwnd(), kRightButton, p.x, p.y, flags);
        // If no menu opened, the task is still queued and runs here, finding no levels. It must
        // not outlast this call, because it refers to the local `shown`.
        m_manual.Loop().RunPendingTasks();
        return shown;
    }
    // Answers null when the menu has no such item. The pointer reaches into `shown`, so it lasts
    // only as long as that vector is left alone.
    static const ShownItem* Item(const std::vector<ShownItem>& shown, unsigned id) {
        for (const ShownItem& item : shown)
            if (item.id == id)
                return &item;
        return nullptr;
    }
    // Goes straight to the window procedure, past the menu and its greyed items, so a test can
    // also send a command the menu would not let the user pick. The effect is there on return.
    void Command(unsigned id) { window->WindowProc(WM_COMMAND, id, 0); }
    size_t Done() { return window->GetUndoStack().DoneActions().size(); }
    // Back to the loaded schematic with an empty stack, nothing selected.
    void Reset() {
        // Undo comes before Clear, since clearing alone would leave the edits in the schematic
        // with no way back. Changes that were never recorded survive both, which is why the
        // baseline is saved again at the end.
        while (window->CanUndo())
            window->UndoLast();
        window->GetUndoStack().Clear();
        window->GetModifier().ClearSelection(false);
        loaded = Save();
    }

    // Declared first and so destroyed last of the members, after everything that may have used its
    // windows.
    HeadlessWindowBackend m_backend;
    ManualMode m_manual;
    CSynth synth;
    NativeWindowId m_host = 0;
    std::unique_ptr<CSchematicWnd> window;
    // Not owned here; it lives in the top module's contents once SetUp has added it.
    CInstCustom* root = nullptr;
    // The saved root that counts as unchanged. Tests that alter the schematic outside the undo
    // stack must take it again.
    Bytes loaded;
    // Texts of the status hints the owner was sent, oldest first.
    std::vector<std::string> hints;
};

// Which pins the strip edits: those whose type the user may choose, and
// every pin of a script component.
TEST_F(RightPressTest, PinsTheStripEdits) {
    Add(*root, kExternalDll, 70, 10, "dll");
    Add(*root, kRuby, 70, 40, "ruby");
    struct Case {
        const char* label;
        int pin;
        bool modifiable;
    };
    // Pins count through the inputs and then the outputs. Rows with -1, 9 or 5 lie outside the
    // component and must answer false, not fail.
    const Case cases[] = {
        {"float", 0, true},
        {"float", 1, true},
        {"pow", 0, false},
        {"select", 0, true},
        {"select", 1, true},
        {"select", 2, false},
        {"select", 3, false},
        {"port", 0, true},
        {"port", -1, false},
        {"port", 9, false},
        {"module", 0, false},
        {"dll", 0, false},
        {"dll", 5, false},
        {"ruby", 0, true},
        {"ruby", 1, true},
        {"ruby", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " pin " + std::to_string(c.pin));
        EXPECT_EQ(CInstHandle(Find(c.label)).CanModifyPin(c.pin), c.modifiable);
    }
    // An empty handle answers false as well.
    EXPECT_FALSE(CInstHandle().CanModifyPin(0));
    CInst* select = Find("select");
    // CanModifyInput counts inputs alone, so its valid range is 0 to GetInputCount() - 1; this
    // line and the next try the first value outside it at each end.
    EXPECT_FALSE(select->CanModifyInput(-1));
    EXPECT_FALSE(select->CanModifyInput(select->GetInputCount()));
    EXPECT_FALSE(select->CanModifyOutput(0));
    EXPECT_TRUE(Find("ruby")->HasExternalCode());
}

// A right click opens the strip only on an editable pin, with schematic
// editing, outside the synchronise painter; the strip's hover hints reach
// the owner as status hints.
TEST_F(RightPressTest, ARightClickOnAnEditablePinOpensTheStrip) {
    struct Case {
        const char* label;
        int pin;
        bool editing;
        int mode;
        bool opens;
    };
    // The last two rows repeat the first with one condition changed, editing off and then the drag
    // mode at 13, so either of these alone must keep the strip shut.
    const Case cases[] = {
        {"select", 0, true, 0, true},
        {"port", 0, true, 0, true},
        {"pow", 0, true, 0, false},
        {"select", 2, true, 0, false},
        {"select", 0, false, 0, false},
        {"select", 0, true, 13, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " pin " + std::to_string(c.pin));
        window->SetEditing(c.editing, true);
        window->m_dragMode = c.mode;
        CInst* component = Find(c.label);
        RightClick(Pin(component, c.pin));
        CIOModifierWnd* strip = CIOModifierWnd::Current();
        ASSERT_EQ(strip != nullptr, c.opens);
        // Put back before the `continue`, so that cases which open nothing leave the window in its
        // idle mode too.
        window->m_dragMode = 0;
        if (strip == nullptr)
            continue;
        EXPECT_EQ(strip->GetSelectedType(), CInstHandle(component).GetPinType(c.pin));
        EXPECT_FALSE(strip->HasExternalCode());
        // The open strip holds the mouse grab, so pointer input goes to it and not to the window
        // beneath.
        EXPECT_EQ(m_backend.GrabWindow(), StripWindow());
        // Emptied so that a hint from the right click cannot pass for one from the strip's hover.
        hints.clear();
        m_backend.Move(StripWindow(), 10, 10);
        ASSERT_FALSE(hints.empty());
        // rfind with position 0 tests for a prefix; the type name after the quote depends on the
        // button under the pointer.
        EXPECT_EQ(hints.back().rfind("Change connector to \"", 0), 0u) << hints.back();
        // Escape closes the strip without a choice. The next case needs this, since a strip left
        // open would make its check of Current() meaningless.
        m_backend.Stroke(StripWindow(), 0x1B);
        EXPECT_EQ(CIOModifierWnd::Current(), nullptr);
    }
    EXPECT_EQ(window->GetUndoStack().DoneActions().size(), 0u);
    EXPECT_EQ(Save(), loaded);
}

// A click on a type button retypes the pin as one recorded step.
TEST_F(RightPressTest, ATypeButtonRetypesThePinAsOneStep) {
    CInst* select = Find("select");
    const int before = CInstHandle(select).GetPinType(0);
    RightClick(Pin(select, 0));
    CIOModifierWnd* strip = CIOModifierWnd::Current();
    ASSERT_NE(strip, nullptr);
    const CGOButton* target = nullptr;
    for (const auto& button : strip->Buttons()) {
        const auto* typeButton = static_cast<const CGOIOModifierConnectorBtn*>(button.get());
        // The && matters: the connector type is read only once the button is known to be of type
        // 51. A button for the present type is passed over, because picking it could not show a
        // change.
        if (button->GetType() == 51 && typeButton->GetConnectorType() != before) {
            target = button.get();
            break;
        }
    }
    ASSERT_NE(target, nullptr);
    // The type and the rectangle are read before the click, because the click closes the strip and
    // `target` points to a button the strip owns.
    const int type = static_cast<const CGOIOModifierConnectorBtn*>(target)->GetConnectorType();
    const Gdiplus::RectF r = target->GetRect();
    const int x = static_cast<int>(r.X + r.Width / 2);
    const int y = static_cast<int>(r.Y + r.Height / 2);
    m_backend.Press(StripWindow(), 1, x, y);
    // StripWindow() is asked again here, so the strip must still be open after the press; it is
    // the release that picks the type and closes it.
    m_backend.Release(StripWindow(), 1, x, y);
    EXPECT_EQ(CIOModifierWnd::Current(), nullptr);
    EXPECT_EQ(CInstHandle(select).GetPinType(0), type);
    ASSERT_EQ(window->GetUndoStack().DoneActions().size(), 1u);
    const Bytes edited = Save();
    EXPECT_NE(edited, loaded);
    window->UndoLast();
    EXPECT_EQ(CInstHandle(select).GetPinType(0), before);
    EXPECT_EQ(Save(), loaded);
    // Redo has to give the very bytes of the first edit, not just the same pin type.
    window->RedoLast();
    EXPECT_EQ(Save(), edited);
}

// The link menu's commands on the link under the press: what each enables,
// and what it records. Each recorded one is one step that undo takes back.
TEST_F(RightPressTest, LinkCommands) {
    struct Case {
        const char* name;
        bool bent;  // the link has a bend point where the press is
        unsigned command;
        bool enabled;
        size_t steps;
        bool changesBytes;
        // The number of bend points left after the command; -1 stands for a link that no longer
        // exists.
        int bendsAfter;
    };
    // Disabled commands are listed with 0 steps and sent all the same, which shows that the window
    // refuses them itself and does not rely on the greyed item.
    const Case cases[] = {
        {"AddOnAStraightLink", false, CSchematicWnd::kAddBendPoint, true, 1, true, 1},
        {"RemoveWithoutABend", false, CSchematicWnd::kRemoveBendPoint, false, 0, false, 0},
        {"StraightenWithoutBends", false, CSchematicWnd::kStraightenLink, false, 0, false, 0},
        {"CurvedWithoutBends", false, CSchematicWnd::kToggleCurved, false, 0, false, 0},
        {"Delete", false, CSchematicWnd::kDeleteLink, true, 1, true, -1},
        {"AddOnABend", true, CSchematicWnd::kAddBendPoint, false, 0, false, 1},
        {"RemoveTheBend", true, CSchematicWnd::kRemoveBendPoint, true, 1, true, 0},
        {"Straighten", true, CSchematicWnd::kStraightenLink, true, 1, true, 0},
        // Not recorded: the stored bytes change with the stack unchanged.
        {"Curved", true, CSchematicWnd::kToggleCurved, true, 0, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const POINT at = OnTheLink();
        Reset();
        CLinkHandle link = TheLink();
        if (c.bent) {
            // The bend goes in sheet coordinates exactly where the press will land, so the menu
            // sees a press on a bend and not merely on a bent link.
            std::vector<Gdiplus::PointF> points{window->GetModifier().ViewToSheet(
                Gdiplus::PointF{static_cast<float>(at.x), static_cast<float>(at.y)})};
            link.SetBendPoints(points, Zoom());
            // SetBendPoints is called on the link directly and leaves no undo step, so the bent
            // link becomes the new baseline. Against the old one, every bent case would seem to
            // have changed the bytes.
            loaded = Save();
        }
        const std::vector<ShownItem> shown = RightClickMenu(at);
        EXPECT_EQ(window->GetLastMenu(), 107);
        ASSERT_EQ(window->GetMenuLink(), link.Get());
        const ShownItem* item = Item(shown, c.command);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->enabled, c.enabled);
        // Read before the command runs, as the toggle is judged by comparing the two states.
        const bool straight = link.IsStraight();
        if (c.command == CSchematicWnd::kToggleCurved) {
            // The check mark needs both a bend and a curved link, so a link without bends is never
            // shown as checked.
            EXPECT_EQ(item->checked, c.bent && !straight);
        }
        Command(c.command);
        if (c.command == CSchematicWnd::kToggleCurved) {
            EXPECT_EQ(TheLink().IsStraight(), c.bent ? !straight : straight);
        }
        EXPECT_EQ(Done(), c.steps);
        EXPECT_EQ(Save() != loaded, c.changesBytes);
        // A deleted link has to be checked through the input's list, because TheLink() takes the
        // front of that list and needs it to hold something.
        if (c.bendsAfter >= 0) {
            EXPECT_EQ(static_cast<int>(TheLink().GetBendPoints(Zoom()).size()), c.bendsAfter);
        } else {
            EXPECT_TRUE(Find("b")->m_inputs[0]->m_links.empty());
        }
        if (c.steps > 0) {
            const Bytes edited = Save();
            window->UndoLast();
            EXPECT_EQ(Save(), loaded);
            window->RedoLast();
            EXPECT_EQ(Save(), edited);
        }
        if (c.command == CSchematicWnd::kToggleCurved)
            TheLink().ToggleStraight();
        if (c.bent) {
            std::vector<Gdiplus::PointF> none;
            // The recorded commands are undone before the bend is cleared by hand. The other way
            // round, a later undo of "Straighten" would bring the bend back into the next case.
            while (window->CanUndo())
                window->UndoLast();
            TheLink().SetBendPoints(none, Zoom());
        }
    }
}

// A script may remove a pin, and its links, while the link menu is open:
// then no link command does anything.
TEST_F(RightPressTest, LinkCommandsOnALinkThatHasGoneDoNothing) {
    const unsigned commands[] = {CSchematicWnd::kAddBendPoint, CSchematicWnd::kToggleCurved,
                                 CSchematicWnd::kDeleteLink, CSchematicWnd::kRemoveBendPoint,
                                 CSchematicWnd::kStraightenLink};
    for (const unsigned command : commands) {
        SCOPED_TRACE(command);
        // The menu closes unpicked, but the window still remembers the link it was opened for;
        // that is the state the command meets below.
        RightClickMenu(OnTheLink());
        ASSERT_NE(window->GetMenuLink(), nullptr);
        // The detached connector is owned by `removed` until it is put back, so the pin is gone
        // from the component without being destroyed.
        std::unique_ptr<CConnectorIn> removed = CInstHandle(Find("b")).DetachInput(0);
        ASSERT_NE(removed, nullptr);
        // The comparison is with the schematic as it stands without the pin, since `loaded` still
        // has it.
        const Bytes after = Save();
        Command(command);
        EXPECT_EQ(Done(), 0u);
        EXPECT_EQ(Save(), after);
        // Gives the pin and its link back for the next command, whose press needs the link to aim
        // at. The final comparison with `loaded` shows that nothing was lost on the way.
        CInstHandle(Find("b")).ReinsertInput(std::move(removed));
    }
    EXPECT_EQ(Save(), loaded);
}

// Picked with the pointer, the command reaches the window as a posted
// message, as any menu's does.
TEST_F(RightPressTest, APickedLinkCommandArrivesThroughTheWindow) {
    // Posted before the press, as in RightClickMenu, but this task clicks an item in the open
    // menu. It finds the item by its id, so the order of the menu may change freely.
    m_manual.Loop().Post([this] {
        const std::vector<OpenMenuLevel> levels = OpenMenuLevels();
        ASSERT_EQ(levels.size(), 1u);
        const OpenMenuLevel& level = levels.front();
        for (size_t i = 0; i < level.layout.items.size(); ++i) {
            MenuItemInfo info;
            GetMenuItem(level.menu, static_cast<int>(i), info);
            if (info.id != CSchematicWnd::kDeleteLink)
                continue;
            const WindowBounds& r = level.layout.items[i].rect;
            m_backend.Move(level.window, 1 + r.x + r.width / 2, 1 + r.y + r.height / 2);
            m_backend.Press(level.window, 1, 1 + r.x + r.width / 2, 1 + r.y + r.height / 2);
            m_backend.Release(level.window, 1, 1 + r.x + r.width / 2, 1 + r.y + r.height / 2);
        }
        EndMenu();
    });
    const POINT at = OnTheLink();
    m_backend.Press(window->GetSafeHwnd(), kRightButton, at.x, at.y);
    m_backend.Release(window->GetSafeHwnd(), kRightButton, at.x, at.y);
    // The pick is a posted message, so the link is sure to be gone only after the loop has run.
    m_manual.Loop().RunPendingTasks();
    EXPECT_TRUE(Find("b")->m_inputs[0]->m_links.empty());
    EXPECT_EQ(Done(), 1u);
    window->UndoLast();
    EXPECT_EQ(Save(), loaded);
}

// The component menus list the action bar's buttons for the selection a
// right press leaves; a pick runs the button only while the bar shows it.
TEST_F(RightPressTest, ComponentMenus) {
    struct Case {
        const char* label;
        unsigned flags;
        int menu;
        size_t selected;
    };
    // The rows build on each other and must stay in order. A plain press replaces the selection,
    // so "wire" leaves one component; Shift then adds "pow" for two, and the second Shift press
    // takes it out, which leaves "wire" and its menu 109 again.
    const Case cases[] = {
        {"pow", 0, 104, 1},
        {"module", 0, 105, 1},
        {"wire", 0, 109, 1},
        {"pow", kInputShift, 106, 2},  // added to the wireless component
        {"pow", kInputShift, 109, 1},  // and taken out again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + std::to_string(c.menu));
        const std::vector<ShownItem> shown = RightClickMenu(Body(Find(c.label)), c.flags);
        EXPECT_EQ(window->GetLastMenu(), c.menu);
        EXPECT_EQ(window->GetModifier().GetSelection().size(), c.selected);
        // Asked after the press, because the buttons depend on the selection the press has just
        // made. The menu must match them one for one and in the same order.
        const std::vector<int> buttons = window->GetModifier().GetActionButtons();
        ASSERT_EQ(shown.size(), buttons.size());
        for (size_t i = 0; i < shown.size(); ++i) {
            // An item's id is the base command plus the button's number, so button 2 has the id
            // kActionButtonCommand + 2.
            EXPECT_EQ(shown[i].id, CSchematicWnd::kActionButtonCommand + static_cast<unsigned>(buttons[i]));
            EXPECT_EQ(shown[i].text, CSchematicModifier::GetActionButtonName(buttons[i]).GetString());
        }
    }
    window->GetModifier().ClearSelection(false);
    // Called for the selection it leaves; the items are not looked at.
    RightClickMenu(Body(Find("pow")));
    // "Move Into Module" is not on a primitive's bar; "Delete" is.
    Command(CSchematicWnd::kActionButtonCommand + 2);
    EXPECT_EQ(Done(), 0u);
    Command(CSchematicWnd::kActionButtonCommand + 0);
    EXPECT_EQ(Done(), 1u);
    window->UndoLast();
    EXPECT_EQ(Save(), loaded);
}

// On empty sheet: the sheet menu with the toolbox's favourites and recent
// items, at the placement point; or, with the preference, up one level.
TEST_F(RightPressTest, SheetMenuAndLeavingTheModule) {
    // Inside the 640 by 480 window and away from all the components SetUp places.
    const POINT empty{600, 440};
    const std::vector<ShownItem> shown = RightClickMenu(empty);
    EXPECT_EQ(window->GetLastMenu(), 103);
    // Both entries are there although no toolbox exists to fill them.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "Favourites");
    EXPECT_EQ(shown[1].text, "Recent");
    const Gdiplus::PointF placement = window->GetModifier().GetPlacementPoint();
    // The placement point is in grid units, the client point divided by the zoom: at a zoom of 10
    // it would be 60 by 44. The view origin is left out, so this holds only while the view is not
    // scrolled.
    EXPECT_FLOAT_EQ(placement.X, 600.0f / Zoom());
    EXPECT_FLOAT_EQ(placement.Y, 440.0f / Zoom());
    // Without a toolbox an item command places nothing.
    Command(CSchematicWnd::kRecentItemCommand);
    Command(CSchematicWnd::kFavouriteItemCommand + 99);
    EXPECT_EQ(Done(), 0u);

    // Marks the module as one that may be opened before entering it. The last check also shows
    // that this flag does not reach the saved bytes.
    static_cast<CInstCustom*>(Find("module"))->m_mayBeOpened = true;
    ASSERT_TRUE(window->GetModifier().EnterModule(CInstHandle(Find("module"))));
    GetPreferences().m_rightClickOutOfModule = true;
    RightClickMenu(empty);
    // Preferences are shared by the whole process, so they go back to their defaults as soon as
    // the click is done.
    GetPreferences() = Preferences();
    EXPECT_EQ(synth.m_viewedModule, root);
    // Still the menu of the first click, as going up a level leaves the remembered menu alone.
    EXPECT_EQ(window->GetLastMenu(), 103);
    EXPECT_EQ(Save(), loaded);
}

// A quick second right click: on empty sheet inside a module it goes up a
// level; anywhere else it is a right press again.
TEST_F(RightPressTest, RightDoubleClicks) {
    static_cast<CInstCustom*>(Find("module"))->m_mayBeOpened = true;
    ASSERT_TRUE(window->GetModifier().EnterModule(CInstHandle(Find("module"))));
    const POINT empty{600, 440};
    RightClickMenu(empty);
    // No Advance before this press, so it falls at the same moment as the click before it and
    // arrives as a double click.
    m_backend.Press(window->GetSafeHwnd(), kRightButton, empty.x, empty.y);
    m_backend.Release(window->GetSafeHwnd(), kRightButton, empty.x, empty.y);
    EXPECT_EQ(synth.m_viewedModule, root);

    const POINT pin = Pin(Find("select"), 0);
    // RightClick moves the clock on first, so this counts as a single click and not as a third
    // quick one.
    RightClick(pin);
    ASSERT_NE(CIOModifierWnd::Current(), nullptr);
    m_backend.Stroke(StripWindow(), 0x1B);
    // Again without moving the clock. The strip from the first click was closed with Escape, so an
    // open one can only come from this press.
    m_backend.Press(window->GetSafeHwnd(), kRightButton, pin.x, pin.y);
    EXPECT_NE(CIOModifierWnd::Current(), nullptr) << "the second click opens the strip again";
    EXPECT_EQ(Save(), loaded);
}

// The front-panel group menu of a selected module in panel edit mode: a
// right press on a group picks it; the order commands each move it as one
// step, only where it can go.
class GroupMenuTest : public ::testing::Test {
protected:
    // The fixture with the grouped panel is made only after the reset, the creators and the
    // backend are in place. The baseline comes last, after edit mode is on, so switching it on
    // does not count as a change.
    void SetUp() override {
        ResetProcessState();
        RegisterAllCreators();
        RunMode.store(0);
        SetWindowBackend(&m_backend);
        f = std::make_unique<FrontPanelEditFixture>();
        m_host = m_backend.CreateChild(0, WindowBounds{0, 0, 800, 600}, true, 0);
        window = std::make_unique<CSchematicWnd>();
        window->BindEngine(&f->synth);
        f->synth.m_schematicWindow = window.get();
        ASSERT_TRUE(window->CreateEx(0, "groups", CSchematicWnd::kChildVisibleStyle, 0, 0, 800, 600, m_host));
        f->grouped->m_panelEditMode = true;
        f->overlay.SetShownModule(f->grouped);
        loaded = f->Bytes();
    }
    void TearDown() override {
        // The window is bound to the engine inside `f`, so it must go before `f` does; the backend
        // stays installed until both are gone.
        window.reset();
        f->synth.m_schematicWindow = nullptr;
        f.reset();
        SetWindowBackend(nullptr);
        ResetProcessState();
    }
    // Right-clicks the panel point (grid squares); answers which of the four
    // commands the menu enabled.
    std::vector<bool> RightClickGroup(float x, float y) {
        // Selected anew for each press, because the group menu belongs to the panel of a selected
        // module.
        window->SetSelection({CInstHandle(f->grouped)});
        const Gdiplus::PointF sheet = f->At(x, y);
        const Gdiplus::PointF origin = window->GetModifier().GetViewOrigin();
        const int cx = static_cast<int>(std::lround(sheet.X - origin.X));
        const int cy = static_cast<int>(std::lround(sheet.Y - origin.Y));
        std::vector<bool> enabled;
        m_manual.Advance(600);
        // The same scheme as RightClickMenu: the task is queued first, reads the open menu and
        // closes it. With no menu open the loop does not start, and the answer is empty.
        m_manual.Loop().Post([&enabled] {
            const std::vector<OpenMenuLevel> levels = OpenMenuLevels();
            for (int i = 0; !levels.empty() && i < GetMenuItemCount(levels.front().menu); ++i) {
                MenuItemInfo info;
                GetMenuItem(levels.front().menu, i, info);
                enabled.push_back((info.flags & MF_GRAYED) == 0);
            }
            EndMenu();
        });
        m_backend.Press(window->GetSafeHwnd(), 3, cx, cy);
        m_backend.Release(window->GetSafeHwnd(), 3, cx, cy);
        m_manual.Loop().RunPendingTasks();
        return enabled;
    }
    // The picked group's index among the targets of its output, 0 for the first. If its input is
    // not there the answer is the number of targets, which matches no expected place.
    int PlaceOfPickedGroup() {
        const GuiGroupRef group = window->GetFrontPanelOverlay().GetPickedGroup();
        const auto& targets = group.output->m_targets;
        return static_cast<int>(std::find(targets.begin(), targets.end(), group.input) - targets.begin());
    }

    HeadlessWindowBackend m_backend;
    ManualMode m_manual;
    // Held by pointer so that SetUp can build it late and TearDown can end it between the window
    // and the backend.
    std::unique_ptr<FrontPanelEditFixture> f;
    NativeWindowId m_host = 0;
    std::unique_ptr<CSchematicWnd> window;
    Bytes loaded;
};

TEST_F(GroupMenuTest, OrderCommands) {
    struct Case {
        const char* name;
        float x;
        float y;
        unsigned command;
        std::vector<bool> enabled;
        size_t steps;
        int placeAfter;
    };
    // "g1" with "g2" is the first of two groups, "g3" the last.
    const std::vector<bool> raise{true, true, false, false};
    // The last group can only go down, the reverse of `raise`; both list the items in menu order.
    const std::vector<bool> lower{false, false, true, true};
    // With two groups, one step and all the way come to the same place: "FirstForward" and
    // "FirstToFront" both move the group from 0 to 1. Commands that cannot apply are sent too and
    // must leave place, stack and bytes alone.
    const Case cases[] = {
        {"FirstForward", 7, 2, CSchematicWnd::kRaiseGroup, raise, 1, 1},
        {"FirstToFront", 7, 2, CSchematicWnd::kGroupToTop, raise, 1, 1},
        {"FirstBackward", 7, 2, CSchematicWnd::kLowerGroup, raise, 0, 0},
        {"FirstToBack", 7, 2, CSchematicWnd::kGroupToBottom, raise, 0, 0},
        {"LastBackward", 2, 11, CSchematicWnd::kLowerGroup, lower, 1, 0},
        {"LastToBack", 2, 11, CSchematicWnd::kGroupToBottom, lower, 1, 0},
        {"LastForward", 2, 11, CSchematicWnd::kRaiseGroup, lower, 0, 1},
        {"LastToFront", 2, 11, CSchematicWnd::kGroupToTop, lower, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RightClickGroup(c.x, c.y), c.enabled);
        EXPECT_EQ(window->GetLastMenu(), 108);
        // PlaceOfPickedGroup follows the picked group's output, so an empty pick has to stop the
        // test here.
        ASSERT_FALSE(window->GetFrontPanelOverlay().GetPickedGroup().IsEmpty());
        window->WindowProc(WM_COMMAND, c.command, 0);
        EXPECT_EQ(window->GetUndoStack().DoneActions().size(), c.steps);
        // The pick must follow the group to its new place, since the index is found through it
        // after the move.
        EXPECT_EQ(PlaceOfPickedGroup(), c.placeAfter);
        EXPECT_EQ(f->Bytes() != loaded, c.steps > 0);
        if (c.steps > 0) {
            window->UndoLast();
            EXPECT_EQ(f->Bytes(), loaded);
            // Drops the undone step as well, so the next case starts with an empty stack and its
            // count is its own.
            window->GetUndoStack().Clear();
        }
    }
}

}  // namespace

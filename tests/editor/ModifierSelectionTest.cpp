// The schematic modifier's hit tests, selection, moves and resizes, and the
// keyboard navigation through synchronised copies and wireless partners.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/InstModuleGui.h"
#include "core/LinkCurve.h"
#include "core/SchematicIO.h"
#include "core/WirelessFixture.h"
#include "editor/LinkHandle.h"
#include "editor/SchematicModifier.h"
#include "editor/SchematicWnd.h"
#include "editor/undo/Action.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowInput.h"
#include "engine/EngineServices.h"
#include "base/RunMode.h"
#include "support/ProcessState.h"
#include "engine/Synth.h"

namespace {

using Gdiplus::PointF;
using Gdiplus::RectF;

// A component with a plain box of grid units as its bounds.
class BoxInst : public ProbeInst {
public:
    // Creating a box does not add it to a module; the fixture's Box helper goes through AddProbe
    // for that.
    BoxInst(CInstCustom* parent, short id) : ProbeInst(parent, id) {}
    // Scales the grid position and size by the zoom. A 4x4 box at (2,2) covers 16 to 48 on both
    // axes at zoom 8, and the tests below compute their points from this.
    RectF GetBoundsRect(float zoom) override {
        return {m_x * zoom, m_y * zoom, static_cast<float>(width) * zoom, static_cast<float>(height) * zoom};
    }
    // The casts truncate towards zero, so rounding asserted by a resize test must have happened in
    // the modifier before this call.
    void SetSize(float w, float h) override {
        width = static_cast<int>(w);
        height = static_cast<int>(h);
    }
    // Backed by a plain field so that one case table can switch the pin tabs of the same box on
    // and off.
    bool HasExternalCode() override { return externalCode; }
    // An input on the left edge and an output on the right, `dy` squares down.
    void AddNamedPins(const char* input, const char* output, short dy) {
        // Each call appends one input and one output; back() below then refers to the pair just
        // added. An empty name is allowed and gives an unnamed pin.
        AddInput(ConnectorType::Float)->SetName(input);
        AddOutput(ConnectorType::Float)->SetName(output);
        m_inputs.back()->m_y = dy;
        // The output takes the width as it is now. Changing the width later leaves the pin at its
        // old place, so size the box before adding pins.
        m_outputs.back()->m_x = static_cast<short>(width);
        m_outputs.back()->m_y = dy;
    }
    int width = 4;
    int height = 4;
    bool externalCode = false;
};

// Feeds a Ctrl key event into the key state that the modifier's hit test consults. The state
// outlives the call, so each HoldControl(true) needs a matching HoldControl(false), or later hit
// tests still see Ctrl held.
void HoldControl(bool held) {
    WindowInput input;
    input.kind = held ? WindowInput::Kind::KeyDown : WindowInput::Kind::KeyUp;
    input.virtualKey = VK_CONTROL;
    // The modifier mask agrees with the event kind: the control bit is set on key down and the
    // mask is zero on key up.
    input.modifiers = held ? static_cast<unsigned>(kInputControl) : 0u;
    UpdateKeyState(input);
}

// Fixture for tests that drive a modifier directly, without a window. The modifier works on the
// root module of the base fixture's synth.
class ModifierSelectionTest : public WirelessTest {
protected:
    void SetUp() override {
        // The base set-up runs first, so the synth is ready before the modifier is attached to it.
        WirelessTest::SetUp();
        modifier.SetEngine(&synth);
    }
    void TearDown() override {
        // The modifier is a member and so outlives TearDown. Detaching it first means it no longer
        // refers to the engine while the base fixture takes its state down.
        modifier.SetEngine(nullptr);
        WirelessTest::TearDown();
    }

    // Adds a box to the root module. Boxes created later come later in the module's order, which
    // decides the topmost one in the hit tests, so the order of Box calls in a test matters.
    BoxInst& Box(short x, short y, int width = 4, int height = 4, short id = 0) {
        BoxInst& box = AddProbe<BoxInst>(Module(), id);
        box.m_x = x;
        box.m_y = y;
        box.width = width;
        box.height = height;
        return box;
    }

    EngineServices& Services() { return *synth.GetServices(); }

    // The result is in selection order, and the tests compare whole vectors. An expectation of {c,
    // a} therefore fails if the same two were selected the other way round.
    std::vector<CInst*> Selected() const { return modifier.GetSelectedComponents(); }

    CSchematicModifier modifier;
};

// Points at zoom 8; boxes a (0,0) 4x4, b (2,2) 4x4 overlapping a, c (20,0).
TEST_F(ModifierSelectionTest, HitOrderAndSelectAt) {
    BoxInst& a = Box(0, 0);
    BoxInst& b = Box(2, 2);
    BoxInst& c = Box(20, 0);
    // Pixel (24,24) lies inside a, which covers 0 to 32, and inside b, which covers 16 to 48.
    // Which one is hit depends purely on the priority rules.
    const PointF overlap{3 * 8.0f, 3 * 8.0f};
    CInstHandle hit;
    ASSERT_TRUE(modifier.HitTest(overlap, hit));
    EXPECT_EQ(hit.Get(), &b) << "later in the module's order is on top";
    // Selecting a lifts it above b although b comes later in the module.
    modifier.AddToSelection(CInstHandle(&a));
    ASSERT_TRUE(modifier.HitTest(overlap, hit));
    EXPECT_EQ(hit.Get(), &a) << "selected components come first";
    modifier.AddToSelection(CInstHandle(&b));
    ASSERT_TRUE(modifier.HitTest(overlap, hit));
    EXPECT_EQ(hit.Get(), &b) << "the last selected is topmost";

    struct Case {
        const char* what;
        PointF point;
        bool toggle;
        bool hits;
        std::vector<CInst*> selection;
    };
    // The cases build on each other, starting from the selection {a, b} left above. Pixel (32,0)
    // is exactly a's right edge and above b's top at 16, so it misses both. The fourth case
    // appends a after c, and the last toggles c off at (168,8), leaving a alone.
    const Case cases[] = {
        {"empty sheet keeps the selection", {100 * 8.0f, 100 * 8.0f}, false, false, {&a, &b}},
        {"right edge is outside", {4 * 8.0f, 0.0f}, false, false, {&a, &b}},
        {"click selects only the hit one", {20 * 8.0f, 0.0f}, false, true, {&c}},
        {"toggle adds", {0.0f, 0.0f}, true, true, {&c, &a}},
        {"toggle removes", {21 * 8.0f, 1 * 8.0f}, true, true, {&a}},
    };
    for (const Case& t : cases) {
        // A miss returns false and leaves the selection as it was, which the first two rows show.
        EXPECT_EQ(modifier.SelectAt(t.point, t.toggle), t.hits) << t.what;
        EXPECT_EQ(Selected(), t.selection) << t.what;
    }
}

// At zoom 8 a label box spans about grid y - 1.9 .. y - 0.1 above its
// component; pin tabs stand beside the pins of external-code components.
TEST_F(ModifierSelectionTest, AuthoringHitOrderWithLabelsAndPinTabs) {
    BoxInst& labelled = Box(10, 10);
    labelled.SetLabel("alpha");
    BoxInst& plain = Box(30, 10);
    BoxInst& under = Box(50, 10);
    under.SetLabel("beta");
    // Covers x 392 to 440 and y 64 to 80 at zoom 8, so it lies over the label of the box at
    // (50,10). It is created after that box and therefore wins while neither is selected.
    BoxInst& cover = Box(49, 8, 6, 2);
    BoxInst& coder = Box(70, 10);
    // The input is named and the output is not, which gives one pin of each sort for the tab
    // cases. Both sit two squares down, at pixel y 96.
    coder.AddNamedPins("gain", "", 2);
    // All three points have y 74, which is grid 9.25 and so within the label band above a
    // component whose top is at grid 10. None of them touches the component's own bounds.
    const PointF onLabel{84, 74}, onEmptyLabel{244, 74}, onCoveredLabel{404, 74};
    // The coder box covers x 560 to 592. The first point is 12 pixels left of it and the second 13
    // pixels right, so a hit here can come from a tab but not from the bounds.
    const PointF onInputTab{548, 92}, onOutputTab{605, 92};
    struct Case {
        const char* what;
        PointF point;
        std::vector<CInst*> selection;
        bool ctrl;
        bool externalCode;
        CInst* hit;
    };
    const Case cases[] = {
        {"a label hits its component", onLabel, {}, false, true, &labelled},
        {"an empty label needs Ctrl", onEmptyLabel, {}, false, true, nullptr},
        {"Ctrl hits an empty label", onEmptyLabel, {}, true, true, &plain},
        {"a later component's bounds cover a label", onCoveredLabel, {}, false, true, &cover},
        {"a selected component's label comes first", onCoveredLabel, {&under}, false, true, &under},
        {"no pin tabs without the selection", onInputTab, {}, false, true, nullptr},
        {"a named pin's tab of a selected component", onInputTab, {&coder}, false, true, &coder},
        {"an unnamed pin's tab needs Ctrl", onOutputTab, {&coder}, false, true, nullptr},
        {"Ctrl hits an unnamed pin's tab", onOutputTab, {&coder}, true, true, &coder},
        {"no pin tabs without external code", onInputTab, {&coder}, false, false, nullptr},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty selection, since selected components change both the hit
        // order and whether pin tabs are tested.
        modifier.ClearSelection(false);
        for (CInst* selected : c.selection)
            modifier.AddToSelection(CInstHandle(selected));
        coder.externalCode = c.externalCode;
        HoldControl(c.ctrl);
        CInstHandle hit;
        EXPECT_EQ(modifier.HitTest(c.point, hit), c.hit != nullptr) << c.what;
        // On a miss the handle stays empty, so this line also checks that no component is reported
        // together with a false result.
        EXPECT_EQ(hit.Get(), c.hit) << c.what;
        // Released in every round, so the next case sets its own Ctrl state from a known start.
        HoldControl(false);
    }
    // RunMode is global. It is set back to 0 below, because later tests in the same process expect
    // the authoring rules.
    RunMode = 1;
    CInstHandle hit;
    // The same point hit the labelled box in the first case with RunMode 0. It is above that box's
    // bounds, so with labels out of play there is no other target.
    EXPECT_FALSE(modifier.HitTest(onLabel, hit)) << "an exported application has no labels to hit";
    RunMode = 0;
}

TEST_F(ModifierSelectionTest, FrontPanelModeHitsModulesOnly) {
    Box(0, 0);
    CInstCustom& module = AddModule(Module());
    // Places the module at pixel x 240, well away from the box at the origin, so each of the two
    // points below can reach one component at most.
    module.m_x = 30;
    // A primitive can be hit in just one row: run mode 0 without the override. Either a nonzero
    // run mode or the override flag alone is enough to limit hits to modules.
    const struct Case {
        int runMode;
        bool overrideFlag;
        bool primitiveHit;
    } cases[] = {{0, false, true}, {1, false, false}, {2, false, false}, {0, true, false}};
    for (const Case& c : cases) {
        RunMode = c.runMode;
        RunModeOverride = c.overrideFlag;
        CInstHandle hit;
        EXPECT_EQ(modifier.HitTest({8.0f, 8.0f}, hit), c.primitiveHit) << c.runMode << c.overrideFlag;
        // The module must stay reachable in every mode, including the one where primitives can be
        // hit too.
        EXPECT_TRUE(modifier.HitTest({30 * 8.0f, 1 * 8.0f}, hit)) << c.runMode << c.overrideFlag;
        EXPECT_EQ(hit.Get(), &module);
    }
    // Both globals go back to their authoring values, as the last row leaves the override set.
    RunMode = 0;
    RunModeOverride = false;
}

TEST_F(ModifierSelectionTest, RectanglesAndBands) {
    BoxInst& a = Box(0, 0);
    BoxInst& b = Box(10, 0);
    BoxInst& c = Box(20, 20);
    // Unwraps the returned handles to plain pointers in the order given, so a wrong order fails as
    // well as a wrong set.
    const auto inRect = [&](RectF rect, bool fully) {
        std::vector<CInst*> found;
        for (const CInstHandle& h : modifier.ComponentsInRect(rect, fully))
            found.push_back(h.Get());
        return found;
    };
    struct Case {
        const char* what;
        RectF rect;
        bool fully;
        std::vector<CInst*> found;
    };
    // At zoom 8, a covers x 0 to 32, b 80 to 112 and c 160 to 192. A band ending at 112 holds b
    // fully, while one ending at 104 cuts through it. The band from 32 to 80 shares an edge with
    // both a and b and finds neither. The negative size starts at 192 and reaches back to 152,
    // which encloses c.
    const Case cases[] = {
        {"edges inclusive", {0, 0, 14 * 8.0f, 4 * 8.0f}, true, {&a, &b}},
        {"partly inside is not fully", {0, 0, 13 * 8.0f, 4 * 8.0f}, true, {&a}},
        {"partly inside touches", {0, 0, 13 * 8.0f, 4 * 8.0f}, false, {&a, &b}},
        {"a shared edge does not overlap", {4 * 8.0f, 0, 6 * 8.0f, 4 * 8.0f}, false, {}},
        {"negative sizes are flipped", {24 * 8.0f, 24 * 8.0f, -5 * 8.0f, -5 * 8.0f}, true, {&c}},
    };
    for (const Case& t : cases)
        EXPECT_EQ(inRect(t.rect, t.fully), t.found) << t.what;

    // Start with a selected and drag a kept band round a and b: a toggles off and b toggles on,
    // which leaves b.
    modifier.AddToSelection(CInstHandle(&a));
    modifier.SelectInRect({0, 0, 14 * 8.0f, 4 * 8.0f}, true);
    EXPECT_EQ(Selected(), (std::vector<CInst*>{&b})) << "the kept band toggles each";
    // One pixel in a's corner is enough in touching mode. Without keep, the earlier selection of b
    // is dropped first.
    modifier.SelectTouchingRect({0, 0, 1, 1}, false);
    EXPECT_EQ(Selected(), (std::vector<CInst*>{&a})) << "without keep the selection starts empty";
}

TEST_F(ModifierSelectionTest, MovesTruncateAndCarryInnerBendPoints) {
    BoxInst& a = Box(10, 10);
    BoxInst& b = Box(20, 10);
    BoxInst& outside = Box(40, 10);
    // The pins set up two links: one between the two moved boxes and one that leaves the group.
    // Bend points are expected to travel with the first kind alone.
    a.AddOutput(2);
    b.AddInput(2);
    b.AddOutput(2);
    outside.AddInput(2);
    CLink* inner = Join(a.Out(0), b.In(0));
    CLink* crossing = Join(b.Out(0), outside.In(0));
    std::vector<PointF> bends{{15, 30}};
    // At zoom 1 the bend coordinates are plain grid units, so they compare directly with component
    // positions.
    CLinkHandle(inner).SetBendPoints(bends, 1.0f);
    bends = {{30, 30}};
    CLinkHandle(crossing).SetBendPoints(bends, 1.0f);
    const std::vector<CInstHandle> group{CInstHandle(&a), CInstHandle(&b)};
    struct Case {
        float dx, dy;
        short x, y;
        float bendX;
    };
    // Moves accumulate from row to row. At zoom 8, 23 pixels are 2.875 squares and truncate to 2,
    // taking x from 10 to 12 and the bend from 15 to 17. Then -23 truncates to -2, not -3, and
    // brings both back. 7.9 pixels are less than one square and move nothing. A NaN counts as no
    // movement on its own axis, while the other axis still moves by one.
    const Case cases[] = {{23, 0, 12, 10, 17}, {-23, -23, 10, 8, 15}, {7.9f, 7.9f, 10, 8, 15}, {NAN, 8, 10, 9, 15}};
    for (const Case& c : cases) {
        modifier.MoveComponents(group, c.dx, c.dy);
        EXPECT_EQ(a.m_x, c.x) << c.dx;
        EXPECT_EQ(a.m_y, c.y) << c.dy;
        EXPECT_EQ(CLinkHandle(inner).GetBendPoints(1.0f)[0].X, c.bendX) << c.dx;
        EXPECT_EQ(CLinkHandle(crossing).GetBendPoints(1.0f)[0].X, 30.0f) << "a crossing link keeps its points";
        // The group's right edge is b's left plus its width of 4. After the first move b is at 22,
        // so the next placement point is at x 30.
        EXPECT_EQ(modifier.GetPlacementPoint().X, b.m_x + 4 + 4.0f) << "right edge + 4";
        EXPECT_EQ(modifier.GetPlacementPoint().Y, b.m_y);
    }
}

TEST_F(ModifierSelectionTest, ResizeRoundsAndKeepsTwoUnits) {
    BoxInst& box = Box(0, 0, 3, 3);
    Box(10, 0);
    // The size carries over between rows and the pixel delta is rounded before it is added. At
    // zoom 8, -20 is -2.5 squares, rounded to -3, and 3 - 3 is held at the minimum of 2. Next, 20
    // gives +3 and 5, and 4 gives +1 and 3. Then -4 gives -1 and 4, and 12 gives +2 and 5. The
    // last row would go far below zero and stops at 2.
    const struct Case {
        float dx, dy;
        int width, height;
    } cases[] = {{-20, -20, 2, 2}, {20, 4, 5, 3}, {-4, 12, 4, 5}, {-400, 0, 2, 5}};
    for (const Case& c : cases) {
        // Selecting again in a fixed order each round keeps the first box the first in the
        // selection, which is the one a resize acts on.
        modifier.ClearSelection(false);
        modifier.AddToSelection(CInstHandle(&box));
        // The contents list follows creation order, so index 1 is the second box, the one at
        // (10,0).
        modifier.AddToSelection(CInstHandle(Module().GetContents().m_insts[1]));
        modifier.ResizeSelection(c.dx, c.dy);
        EXPECT_EQ(box.width, c.width) << c.dx;
        EXPECT_EQ(box.height, c.height) << c.dy;
        EXPECT_EQ(static_cast<BoxInst*>(Module().GetContents().m_insts[1])->width, 4) << "only the first";
    }
}

TEST_F(ModifierSelectionTest, RemoveAndReinsertRestoreTheSchematic) {
    // The root ends up holding this module, then the input, then the output. The module has a
    // component of its own, so removing it takes a nested part along.
    CInstCustom& inner = AddModule(Module(), "inner");
    CInst& in = *CreateInstById(kWirelessInputId, &synth, &inner, 2, 2);
    inner.GetContents().AddInst(&in);
    CInst& first = *CreateInstById(kWirelessInputId, &synth, &Module(), 10, 2);
    Module().GetContents().AddInst(&first);
    CInst& last = *CreateInstById(kWirelessOutputId, &synth, &Module(), 20, 2);
    Module().GetContents().AddInst(&last);
    // Joins the two root components, so removing either of them affects a link as well as the
    // component.
    Module().LinkInsts(&first, &last, 0, 0);
    // The saved bytes are the reference for the whole test. Comparing them covers whatever the
    // file format stores without listing fields one by one.
    const std::vector<uint8_t> saved = SaveSchematicBytes(Module());
    // The third list names the components in a different order from the module's, so an exact
    // restore cannot rely on the order of the list. Each list starts from the state that the
    // previous one restored.
    const std::vector<std::vector<CInstHandle>> lists{
        {CInstHandle(&first)}, {CInstHandle(&inner)}, {CInstHandle(&last), CInstHandle(&inner), CInstHandle(&first)}};
    for (const auto& list : lists) {
        modifier.RemoveComponents(list);
        // Guards against a removal that does nothing, which would make the restore check pass
        // without meaning.
        EXPECT_NE(SaveSchematicBytes(Module()), saved);
        modifier.ReinsertComponents(list);
        EXPECT_EQ(SaveSchematicBytes(Module()), saved) << list.size();
    }
}

TEST_F(ModifierSelectionTest, TabVisitsSynchronisedCopies) {
    std::vector<CInstCustom*> copies;
    for (int i = 0; i < 3; ++i) {
        copies.push_back(&AddModule(Module()));
        // A shared m_syncId is what makes these modules copies of each other.
        copies.back()->m_syncId = 5;
    }
    // This module is not given the id. The count of 3 in the markers shows that it is left out of
    // the round.
    AddModule(Module());
    // The stored index counts from zero, so it is raised by one for the displayed text.
    const auto marker = [&] { return std::to_string(Services().m_copyIndex + 1) + " of " + std::to_string(Services().m_copyCount); };
    modifier.AddToSelection(CInstHandle(copies[0]));
    const struct Step {
        int copy;
        // Navigation starts from the selected first copy, so the first step already lands on the
        // second. From the third copy the next step wraps round to the first.
        const char* marker;
    } forward[] = {{1, "2 of 3"}, {2, "3 of 3"}, {0, "1 of 3"}, {1, "2 of 3"}};
    for (const Step& step : forward) {
        modifier.TabForward(CInstHandle());
        EXPECT_EQ(Services().m_currentCopy, copies[step.copy]);
        EXPECT_EQ(marker(), step.marker);
        EXPECT_EQ(Selected(), (std::vector<CInst*>{copies[step.copy]}));
    }
    // Ends the forward round, so the backward step below is a fresh start and not a continuation
    // from the second copy.
    modifier.EndNavigation();
    modifier.ClearSelection(false);
    modifier.AddToSelection(CInstHandle(copies[0]));
    modifier.TabBackward(CInstHandle());
    EXPECT_EQ(Services().m_currentCopy, copies[2]) << "backwards starts at the last copy";
    EXPECT_EQ(marker(), "2 of 3") << "a fresh start sets index 1";
    modifier.TabBackward(CInstHandle());
    EXPECT_EQ(Services().m_currentCopy, copies[1]);
    EXPECT_EQ(marker(), "1 of 3");
}

// A wireless input fed by two outputs; navigation visits both and returns.
TEST_F(ModifierSelectionTest, WirelessNavigationVisitsPartners) {
    CInstCustom& inner = AddModule(Module());
    CInstWirelessOut& w1 = AddOut(Module(), "bus");
    CInstWirelessOut& w2 = AddOut(Module(), "bus");
    CInstWirelessIn& input = AddIn(inner, "bus");
    // The outputs were created before the input existed, so they are relinked now. The assertion
    // on two sources confirms the set-up before any navigation is judged.
    w1.Relink();
    w2.Relink();
    ASSERT_EQ(Sources(input).size(), 2u);
    // The first call takes the starting component and moves on to its first partner at once. The
    // later calls pass an empty handle and continue the running navigation.
    modifier.NextWirelessPartner(CInstHandle(&input));
    // The start takes its own turn after the last partner, so the round has three stops and the
    // fourth visit repeats the first.
    const std::vector<CInst*> visits{&w1, &w2, &input, &w1};
    for (size_t i = 0; i < visits.size(); ++i) {
        if (i > 0)
            modifier.NextWirelessPartner(CInstHandle());
        EXPECT_EQ(Services().m_wirelessTarget, visits[i]) << i;
        EXPECT_EQ(Selected(), (std::vector<CInst*>{visits[i]})) << i;
        // The input lies in the inner module and the outputs in the root, so the shown module has
        // to change along the way.
        EXPECT_EQ(modifier.GetShownModule(), visits[i]->GetParent()) << i;
    }
    int count = 0;
    bool isInput = false;
    // The loop ends on w1. Index 0 stands for the starting input and the partners count from 1,
    // while the count of 2 covers the partners without the start. The flag is true although w1 is
    // an output, so it describes where the navigation began.
    EXPECT_EQ(modifier.GetWirelessPartnerIndex(count, isInput), 1);
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(isInput);
    modifier.PrevWirelessPartner(CInstHandle());
    EXPECT_EQ(Services().m_wirelessTarget, &input);
    EXPECT_EQ(modifier.GetWirelessPartnerIndex(count, isInput), 0);
    modifier.EndNavigation();
    EXPECT_FALSE(modifier.IsWirelessNavigationActive());
    // An index of -1 means that no navigation is running.
    EXPECT_EQ(modifier.GetWirelessPartnerIndex(count, isInput), -1);
}

// Going up the module path selects the module just left, or, while a
// wireless navigation runs, the partner that lies in the module shown.
TEST_F(ModifierSelectionTest, GoToLevelSelectsTheWirelessPartnerShown) {
    CInstCustom& inner = AddModule(Module());
    CInstWirelessOut& output = AddOut(Module(), "bus");
    CInstWirelessIn& input = AddIn(inner, "bus");
    output.Relink();
    struct Case {
        const char* what;
        bool navigating;
        CInst* selected;
    };
    // Both rows go from the inner module up to the root. Without navigation the module just left
    // is selected; with it, the output is selected, since it is the partner lying in the root.
    const Case cases[] = {{"no navigation", false, &inner}, {"navigating", true, &output}};
    for (const Case& c : cases) {
        // Clears any navigation left by the previous row, so the first case really runs without
        // one.
        modifier.EndNavigation();
        if (c.navigating) {
            modifier.NextWirelessPartner(CInstHandle(&input));
            ASSERT_EQ(Services().m_wirelessTarget, &output) << c.what;
        }
        modifier.GoToModule(CInstHandle(&inner));
        ASSERT_EQ(modifier.GetShownModule(), &inner) << c.what;
        EXPECT_TRUE(modifier.GoToLevel(0)) << c.what;
        EXPECT_EQ(modifier.GetShownModule(), &Module()) << c.what;
        EXPECT_EQ(Selected(), std::vector<CInst*>{c.selected}) << c.what;
    }
    modifier.EndNavigation();
}

// Navigation state names components; removing or destroying one of them
// (or a module around it) must end the navigation, not leave it dangling.
TEST_F(ModifierSelectionTest, RemovedComponentsEndNavigation) {
    // Three ways for the target to go: removed by itself, removed along with its parent module, or
    // deleted through its handle without the modifier's removal.
    enum class Way { RemoveTarget,
                     RemoveModuleAroundTarget,
                     DestroyDirectly };
    for (Way way : {Way::RemoveTarget, Way::RemoveModuleAroundTarget, Way::DestroyDirectly}) {
        CInstCustom& inner = AddModule(Module());
        CInstWirelessOut& output = AddOut(Module(), "net");
        CInstWirelessIn& input = AddIn(inner, "net");
        output.Relink();
        // Starts from the output in the root, so the target is the input inside the inner module.
        modifier.NextWirelessPartner(CInstHandle(&output));
        ASSERT_EQ(Services().m_wirelessTarget, &input);
        // The window deletes from the module it shows.
        modifier.GoToModule(CInstHandle(&Module()));
        // Set by hand to the component about to go, so this pointer is tested too. When the module
        // is removed it names the module itself, while the wireless target names a component
        // inside it.
        Services().m_currentCopy = way == Way::RemoveModuleAroundTarget ? static_cast<CInst*>(&inner) : &input;
        // One entry survives and one goes, which shows that the list is pruned and not simply
        // emptied.
        Services().m_toolboxFilter = {&output, &input};
        CInst* destroyed = nullptr;
        switch (way) {
            case Way::RemoveTarget:
                // RemoveComponents takes the component out but leaves it allocated, so that it
                // could be reinserted. The test therefore keeps the pointer and releases it after
                // the switch.
                modifier.RemoveComponents({CInstHandle(&input)});
                destroyed = &input;
                break;
            case Way::RemoveModuleAroundTarget:
                modifier.RemoveComponents({CInstHandle(&inner)});
                destroyed = &inner;
                break;
            case Way::DestroyDirectly:
                // Delete destroys the component itself, so destroyed stays null and the release
                // below is skipped.
                CInstHandle(&input).Delete();
                break;
        }
        if (destroyed)
            ReleaseInst(destroyed);
        EXPECT_FALSE(modifier.IsWirelessNavigationActive()) << static_cast<int>(way);
        int count = 0;
        bool isInput = false;
        EXPECT_EQ(modifier.GetWirelessPartnerIndex(count, isInput), -1);
        EXPECT_EQ(Services().m_currentCopy, nullptr) << static_cast<int>(way);
        // The input must be gone from the list even when its parent module was removed, not the
        // input directly.
        EXPECT_EQ(Services().m_toolboxFilter, (std::vector<CInst*>{&output})) << static_cast<int>(way);
        // The filter still names the output, which DeleteAll is about to destroy, so it is emptied
        // first. Rebuilding the module path then gives the next round a clean start at the root.
        Services().m_toolboxFilter.clear();
        Module().GetContents().DeleteAll();
        modifier.RebuildModulePath();
    }
}

TEST_F(ModifierSelectionTest, DistinctKindsAndGridOrder) {
    CInst& a = AddIn(Module(), "x");
    CInst& sameKind = AddIn(Module(), "y");
    CInst& other = AddOut(Module(), "x");
    CInstCustom& m1 = AddModule(Module(), "m");
    CInstCustom& m2 = AddModule(Module(), "m");
    // The list holds a second input with another name, an output that shares the first input's
    // name, two equal modules and a repeat of the first entry. Names do not decide the kind of a
    // primitive: x and y count as one kind, while the output called x is kept.
    std::vector<CInstHandle> all{CInstHandle(&a), CInstHandle(&sameKind), CInstHandle(&other), CInstHandle(&m1),
                                 CInstHandle(&m2), CInstHandle(&a)};
    std::vector<CInst*> kept;
    for (const CInstHandle& h : modifier.CollectDistinctKinds(all))
        kept.push_back(h.Get());
    EXPECT_EQ(kept, (std::vector<CInst*>{&a, &other, &m1})) << "same id and same structure are dropped";
    // The result is also stored in the services, as the same list in the same order.
    EXPECT_EQ(Services().m_toolboxFilter, kept);

    CInstCustom& holder = AddModule(Module(), "holder");
    CInstCustom& marked = AddModule(holder, "pack (T)");
    CInst& deep = AddIn(marked, "d");
    CInst& shallow = AddOut(holder, "s");
    // A second input in the holder. It is dropped, because the input inside the marked module was
    // already collected.
    AddIn(holder, "again");
    kept.clear();
    // Given this one module, the call returns kinds from its contents and not the module itself.
    for (const CInstHandle& h : modifier.CollectDistinctKinds({CInstHandle(&holder)}))
        kept.push_back(h.Get());
    EXPECT_EQ(kept, (std::vector<CInst*>{&deep, &shallow})) << "a (T) module is replaced by its contents";

    BoxInst& right = Box(10, 0);
    BoxInst& lower = Box(0, 5);
    BoxInst& upper = Box(0, 0);
    std::vector<CInstHandle> boxes{CInstHandle(&right), CInstHandle(&lower), CInstHandle(&upper)};
    // Column decides before row: the box at (0,5) comes before the one at (10,0) although it is
    // lower on the sheet.
    std::sort(boxes.begin(), boxes.end(), CompareByGridPosition);
    EXPECT_EQ(boxes, (std::vector<CInstHandle>{CInstHandle(&upper), CInstHandle(&lower), CInstHandle(&right)}));
}

TEST_F(ModifierSelectionTest, ModifiedFlagReachesTheEngine) {
    // Ends on true, so that the later call with false would show if it still reached the synth.
    for (bool modified : {true, false, true}) {
        modifier.SetModified(modified);
        EXPECT_EQ(synth.IsModified(), modified);
        EXPECT_EQ(modifier.IsModified(), modified);
    }
    // Detached, the modifier reports false and its setter has no effect on the synth, which keeps
    // the true from the loop.
    modifier.SetEngine(nullptr);
    modifier.SetModified(false);
    EXPECT_FALSE(modifier.IsModified()) << "nothing without an engine";
    EXPECT_TRUE(synth.IsModified());
    modifier.SetEngine(&synth);
}

TEST_F(ModifierSelectionTest, VisibleSheetRect) {
    modifier.SetViewOrigin({80, 16});
    // The view origin shifts the window's rectangle onto the sheet; its size is unchanged.
    const RectF visible = modifier.GetVisibleSheetRect({0, 0, 640, 480});
    EXPECT_EQ(visible.X, 80);
    EXPECT_EQ(visible.Y, 16);
    EXPECT_EQ(visible.Width, 640);
    EXPECT_EQ(visible.Height, 480);
}

// A window 400 x 300 on the headless backend; zoom changes from at least the
// default zoom keep the sheet point at the window's centre there.
TEST(ModifierWindowTest, ZoomKeepsTheCentre) {
    ResetProcessState();
    HeadlessWindowBackend backend;
    // The backend is a local whose address is handed out here, so it must be unset again before
    // this function returns.
    SetWindowBackend(&backend);
    ManualMode manual;
    {
        // The inner block ends the lives of the engine and the window while the backend is still
        // installed.
        CSynth engine;
        const NativeWindowId host = backend.CreateChild(0, WindowBounds{0, 0, 800, 600}, true, 0);
        CSchematicWnd window;
        ASSERT_TRUE(window.CreateEx(0, "schematic", CSchematicWnd::kChildVisibleStyle, 0, 0, 400, 300, host));
        window.BindEngine(&engine);
        CSchematicModifier& modifier = window.GetModifier();
        // From zoom 8 to 16 the centre (200,150) lands at (400,300), and taking off half the
        // window gives the origin (200,150). Going back returns to (0,0). At zoom 4 the origin
        // stays at zero. Leaving zoom 4 does not keep the centre, as 4 is below the default, so 8
        // gives (0,0) again. Zoom 24 gives 3 x 200 - 200 = 400 and 3 x 150 - 150 = 300. A NaN
        // changes nothing.
        const struct Case {
            float zoom;
            PointF origin;
        } cases[] = {{16, {200, 150}}, {8, {0, 0}}, {4, {0, 0}}, {8, {0, 0}}, {24, {400, 300}}, {NAN, {400, 300}}};
        for (const Case& c : cases) {
            modifier.SetZoom(c.zoom, false);
            EXPECT_EQ(modifier.GetViewOrigin().X, c.origin.X) << c.zoom;
            EXPECT_EQ(modifier.GetViewOrigin().Y, c.origin.Y) << c.zoom;
        }
        EXPECT_FALSE(modifier.HasKeyboardMidiListener());
        // Key messages without a keyboard MIDI listener must pass through without creating one.
        modifier.KeyDown('A', 1, 0);
        modifier.KeyUp('A', 1, 0);
        window.BindEngine(nullptr);
        // The same input once more with no engine bound. The reference is still valid, because the
        // window object lives until the end of the block.
        modifier.KeyDown('A', 1, 0);
        modifier.OfferKeyText(0);
        EXPECT_FALSE(modifier.HasKeyboardMidiListener());
        window.DestroyWindow();
    }
    SetWindowBackend(nullptr);
    ResetProcessState();
}

}  // namespace

namespace {

// These tests each use a local modifier and detach it as their last step, before the fixture takes
// the synth down.
class ModifierPanelsTest : public WirelessTest {};

TEST_F(ModifierPanelsTest, ShowInParentTogglesTogether) {
    CSchematicModifier modifier;
    modifier.SetEngine(&synth);
    std::vector<CInstModuleGui*> panels;
    for (int i = 0; i < 3; ++i) {
        CInstCustom& module = AddModule(Module());
        // The cast comes before the null check, which is fine because casting a null pointer gives
        // null again.
        auto* panel = static_cast<CInstModuleGui*>(CreateInstById(1191, &synth, &module, 0, 0));
        ASSERT_NE(panel, nullptr);
        module.GetContents().AddInst(panel);
        panels.push_back(module.FirstGui(false));
        ASSERT_NE(panels.back(), nullptr);
        modifier.AddToSelection(CInstHandle(&module));
    }
    // A module without a panel joins the selection, so the toggle has to cope with one that has
    // nothing to show.
    modifier.AddToSelection(CInstHandle(&AddModule(Module())));
    const auto shown = [&] {
        std::string text;
        for (CInstModuleGui* panel : panels)
            text += panel->m_drawFlag ? '1' : '0';
        return text;
    };
    // One shown panel is enough to hide them all; they are shown only when every one was hidden.
    // Hence 010 becomes 000 and not 101.
    const struct Case {
        const char* before;
        const char* after;
    } cases[] = {{"111", "000"}, {"000", "111"}, {"010", "000"}, {"100", "000"}};
    for (const Case& c : cases) {
        for (size_t i = 0; i < panels.size(); ++i)
            panels[i]->m_drawFlag = c.before[i] == '1';
        modifier.ToggleShowInParent();
        EXPECT_EQ(shown(), c.after) << c.before;
    }
    modifier.SetEngine(nullptr);
}

TEST_F(ModifierPanelsTest, EditPanelTogglesTogether) {
    CSchematicModifier modifier;
    modifier.SetEngine(&synth);
    std::vector<CInstCustom*> modules;
    for (int i = 0; i < 3; ++i) {
        CInstCustom& module = AddModule(Module());
        CInst* panel = CreateInstById(1191, &synth, &module, 0, 0);
        ASSERT_NE(panel, nullptr);
        module.GetContents().AddInst(panel);
        // Adding the panel to the module's contents is what sets its current panel, and the mode
        // toggle depends on having one.
        ASSERT_NE(module.m_currentGui, nullptr);
        modules.push_back(&module);
        modifier.AddToSelection(CInstHandle(&module));
    }
    CInstCustom& bare = AddModule(Module());
    modifier.AddToSelection(CInstHandle(&bare));
    const auto modes = [&] {
        std::string text;
        for (CInstCustom* module : modules)
            text += module->m_panelEditMode ? '1' : '0';
        return text;
    };
    // The opposite rule to showing in the parent: a mixed selection is switched on, and only when
    // all were on does the toggle switch them off. So 110 becomes 111.
    const struct Case {
        const char* before;
        const char* after;
    } cases[] = {{"000", "111"}, {"010", "111"}, {"110", "111"}, {"111", "000"}};
    for (const Case& c : cases) {
        for (size_t i = 0; i < modules.size(); ++i)
            modules[i]->m_panelEditMode = c.before[i] == '1';
        modifier.ToggleEditPanel();
        EXPECT_EQ(modes(), c.after) << c.before;
        EXPECT_FALSE(bare.m_panelEditMode) << "a module without a panel stays out";
    }
    modifier.SetEngine(nullptr);
}

TEST_F(ModifierPanelsTest, ExportTakesOneSelectedModule) {
    CSchematicModifier modifier;
    modifier.SetEngine(&synth);
    CInstCustom& module = AddModule(Module());
    CInstCustom& other = AddModule(Module());
    ProbeInst& primitive = Add();
    const struct Case {
        const char* what;
        std::vector<CInst*> selection;
        bool exported;
    } cases[] = {
        {"one module", {&module}, true},
        {"two modules", {&module, &other}, false},
        {"a primitive", {&primitive}, false},
        {"nothing", {}, false},
    };
    for (const Case& c : cases) {
        modifier.ClearSelection(false);
        for (CInst* selected : c.selection)
            modifier.AddToSelection(CInstHandle(selected));
        // Created anew for each case, so a dialog recorded by one case cannot count for the next.
        DiagnosticsCapture capture;
        modifier.ExportSelectedAsPlugin();
        const std::vector<DiagnosticsRecord> records = capture.Records();
        // The headless run leaves a diagnostics line for the dialog, and that text is the sign
        // that the export got as far as asking the user.
        const bool said = std::any_of(records.begin(), records.end(), [](const DiagnosticsRecord& r) {
            return r.text.find("[dialog] Create VST/VSTi") != std::string::npos;
        });
        EXPECT_EQ(said, c.exported) << c.what;
    }
    modifier.SetEngine(nullptr);
}

// Records which copy each clone is aimed at.
class AimedAction : public CAction {
public:
    // Records its target on construction, so the action built by the test is listed as well as the
    // clones. The vector is held by reference and must outlive each action.
    AimedAction(std::vector<CInst*>& aims, const CInstHandle& target) : CAction(nullptr, false), m_aims(aims) {
        m_aims.push_back(target.Get());
    }
    void Do() override {}
    void Undo() override {}
    // Returns a new object that shares the same list. The test deletes the clones it gets back.
    CAction* CloneForSync(const CInstHandle&, const CInstHandle& target) override {
        return new AimedAction(m_aims, target);
    }

private:
    std::vector<CInst*>& m_aims;
};

// Synchronised copies of `source` at the root, inside a plain module and
// inside a copy; one copy differs by a component moved one square.
TEST_F(ModifierPanelsTest, ClonesGoToStructurallyEqualCopies) {
    CSchematicModifier modifier;
    modifier.SetEngine(&synth);
    // Builds a module with a fixed sync id and a single input whose column is the parameter, so
    // two modules differ in structure exactly when x differs.
    const auto synced = [&](CInstCustom& parent, short x) -> CInstCustom& {
        CInstCustom& module = AddModule(parent);
        module.m_syncId = 7;
        AddIn(module, "x").m_x = x;
        return module;
    };
    CInstCustom& source = synced(Module(), 2);
    CInstCustom& equal = synced(Module(), 2);
    CInstCustom& moved = synced(Module(), 3);
    CInstCustom& holder = AddModule(Module());
    CInstCustom& nested = synced(holder, 2);
    // Has the same contents as the source but is not given the sync id, so equal structure alone
    // must not make it a target.
    CInstCustom& unsynced = AddModule(Module());
    AddIn(unsynced, "x").m_x = 2;
    std::vector<CInst*> aims;
    AimedAction action(aims, CInstHandle(&source));
    const std::vector<CAction*> clones = modifier.CloneActionForSyncedCopies(action, CInstHandle(&source));
    // The first entry comes from constructing the action itself. The other two are clones, and the
    // nested one shows that the search goes into modules that are not copies themselves.
    EXPECT_EQ(aims, (std::vector<CInst*>{&source, &equal, &nested})) << "none for the moved copy " << &moved;
    ASSERT_EQ(clones.size(), 2u);
    for (CAction* clone : clones) {
        // Clones carry the joined flag although the constructor of the original does not ask for
        // it here.
        EXPECT_TRUE(clone->JoinedFlag());
        delete clone;
    }
    // Without a sync id on the starting module there are no copies to aim at, even though equal
    // ones exist.
    EXPECT_TRUE(modifier.CloneActionForSyncedCopies(action, CInstHandle(&unsynced)).empty());
    modifier.SetEngine(nullptr);
}

// A flash marks the selection, returns at once and ends from a run-loop
// timer 150 ms later; a window that goes while flashing leaves no timer.
TEST(ModifierWindowTest, FlashEndsFromATimer) {
    ResetProcessState();
    HeadlessWindowBackend backend;
    SetWindowBackend(&backend);
    ManualMode manual;
    {
        CSynth engine;
        const NativeWindowId host = backend.CreateChild(0, WindowBounds{0, 0, 800, 600}, true, 0);
        // Counted before the window exists, for the check after it has gone.
        const size_t timersBefore = manual.Loop().TimerCount();
        {
            CSchematicWnd window;
            ASSERT_TRUE(window.CreateEx(0, "schematic", CSchematicWnd::kChildVisibleStyle, 0, 0, 400, 300, host));
            window.BindEngine(&engine);
            CSchematicModifier& modifier = window.GetModifier();
            // A second baseline, taken once the window is bound, so that timers from creating it
            // are not mistaken for the flash timer.
            const size_t timersShown = manual.Loop().TimerCount();
            modifier.FlashSelection();
            EXPECT_EQ(manual.Loop().TimerCount(), timersShown) << "nothing selected, nothing flashes";
            CInstCustom* shown = modifier.GetShownModule();
            ASSERT_NE(shown, nullptr);
            auto* component = new ProbeInst(shown);
            shown->GetContents().AddInst(component);
            modifier.AddToSelection(CInstHandle(component));
            modifier.FlashSelection();
            EXPECT_TRUE(modifier.IsFlashing());
            EXPECT_EQ(manual.Loop().TimerCount(), timersShown + 1);
            // The second flash comes 100 ms into the first and restarts the full 150 ms. At 249 ms
            // the marking is still on, though the first flash alone would have ended at 150, and
            // at 250 ms it goes off.
            manual.Advance(100);
            modifier.FlashSelection();
            EXPECT_EQ(manual.Loop().TimerCount(), timersShown + 1) << "a second flash reuses the timer";
            manual.Advance(149);
            EXPECT_TRUE(modifier.IsFlashing());
            manual.Advance(1);
            EXPECT_FALSE(modifier.IsFlashing());
            EXPECT_EQ(manual.Loop().TimerCount(), timersShown);
            // Left running on purpose, so the window is destroyed in the middle of a flash.
            modifier.FlashSelection();
            EXPECT_TRUE(modifier.IsFlashing());
            window.BindEngine(nullptr);
            window.DestroyWindow();
        }
        EXPECT_EQ(manual.Loop().TimerCount(), timersBefore) << "the flash timer went with the window";
        // Runs past the 150 ms at which the flash would have ended, so a timer left behind would
        // fire here against a destroyed modifier.
        manual.Advance(200);
    }
    SetWindowBackend(nullptr);
    ResetProcessState();
}

}  // namespace

// The schematic modifier's module path, bookmarks, view and removal, with
// what it tells the side panes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "catalogue/CreationTable.h"
#include "core/GraphFixture.h"
#include "editor/SchematicModifier.h"
#include "editor/model/SidePanes.h"

namespace {

using Gdiplus::PointF;

// Windows virtual-key codes. The function keys follow one another, so F12 is 112 + 11 = 123.
constexpr int kF1 = 112;
constexpr int kF3 = 114;
constexpr int kF12 = 123;

// top holds A and B; A holds A1 and A2; A1 holds A1x. Each module holds a
// component, so that its level has a label.
class ModifierPathTest : public GraphTest {
public:
    using GraphTest::Add;
    using GraphTest::Module;
    using GraphTest::synth;

    void SetUp() override {
        GraphTest::SetUp();
        // The creators have to be registered before AddModule, which makes modules through
        // CreateInstById. The engine is attached last, when the tree is complete.
        RegisterAllCreators();
        names[&Module()] = "top";
        a = &AddModule(Module(), "A");
        b = &AddModule(Module(), "B");
        a1 = &AddModule(*a, "A1");
        a2 = &AddModule(*a, "A2");
        a1x = &AddModule(*a1, "A1x");
        modifier.SetEngine(&synth);
    }
    // Detaches the panes and the engine before the base class takes the graph down.
    void TearDown() override {
        modifier.SetNavigator(nullptr);
        modifier.SetPropertyPanel(nullptr);
        modifier.SetEngine(nullptr);
        GraphTest::TearDown();
    }

    // Id 1 has to create a CInstCustom, as the static_cast is not checked. The name is recorded
    // because Path, Shown and Selection look modules up with at(), which throws for an unknown
    // one.
    CInstCustom& AddModule(CInstCustom& parent, const char* name) {
        auto* module = static_cast<CInstCustom*>(CreateInstById(1, &synth, &parent, 0, 0));
        parent.GetContents().AddInst(module);
        names[module] = name;
        return *module;
    }

    std::string Path() const {
        std::string text;
        for (CInstCustom* module : modifier.GetModulePath())
            text += (text.empty() ? "" : " ") + names.at(module);
        return text;
    }
    std::string Shown() const { return names.at(modifier.GetShownModule()); }
    // Works only while the selection holds modules, since the handles are cast to CInstCustom and
    // then looked up by name.
    std::string Selection() const {
        std::string text;
        for (const CInstHandle& handle : modifier.GetSelection())
            text += (text.empty() ? "" : " ") + names.at(static_cast<CInstCustom*>(handle.Get()));
        return text;
    }

    CSchematicModifier modifier;
    std::map<const CInstCustom*, std::string> names;
    CInstCustom* a = nullptr;
    CInstCustom* b = nullptr;
    CInstCustom* a1 = nullptr;
    CInstCustom* a2 = nullptr;
    CInstCustom* a1x = nullptr;
};

TEST_F(ModifierPathTest, PathUpkeep) {
    struct Case {
        const char* what;
        std::function<void(ModifierPathTest&)> steps;
        const char* path;
        int level;
        const char* shown;
        const char* selection;
    };
    const Case cases[] = {
        {"attaching the engine", [](ModifierPathTest&) {}, "top", 0, "top", ""},
        {"entering from the deepest level appends", [](ModifierPathTest& t) { t.modifier.EnterModule(t.a); },
         "top A", 1, "A", ""},
        {"leaving keeps the path",
         [](ModifierPathTest& t) {
             t.modifier.EnterModule(t.a);
             t.modifier.EnterModule(t.a1);
             // The path keeps A1 beyond the shown level, so there is a way back down, and A1, the
             // module just left, is selected in A.
             t.modifier.LeaveModule();
         },
         "top A A1", 1, "A", "A1"},
        {"going down re-enters",
         [](ModifierPathTest& t) {
             t.modifier.EnterModule(t.a);
             t.modifier.EnterModule(t.a1);
             t.modifier.LeaveModule();
             t.modifier.GoDownOneLevel();
         },
         "top A A1", 2, "A1", ""},
        {"entering the module ahead keeps the way forward",
         [](ModifierPathTest& t) {
             t.modifier.EnterModule(t.a);
             t.modifier.EnterModule(t.a1);
             t.modifier.GoToLevel(0);
             // A is the next entry of the path after the top, so entering it only raises the
             // level; A1 stays as the way on and is selected again.
             t.modifier.EnterModule(t.a);
         },
         "top A A1", 1, "A", "A1"},
        {"entering another module from a middle level cuts the path",
         [](ModifierPathTest& t) {
             t.modifier.EnterModule(t.a);
             t.modifier.EnterModule(t.a1);
             t.modifier.LeaveModule();
             // A2 is not the entry ahead, so A1 is dropped and A2 takes its place.
             t.modifier.EnterModule(t.a2);
         },
         "top A A2", 2, "A2", ""},
        {"entering with an empty path",
         [](ModifierPathTest& t) {
             // Without a viewed module the path is rebuilt empty. Entering A1 then starts the path
             // with A1 alone at level 0; its parents are not filled in.
             t.synth.m_viewedModule = nullptr;
             t.modifier.RebuildModulePath();
             t.modifier.EnterModule(t.a1);
         },
         "A1", 0, "A1", ""},
        {"a jump out of the path rebuilds it",
         [](ModifierPathTest& t) {
             t.modifier.EnterModule(t.b);
             // A1x is not in the path top B, so the path is built anew from its chain of parents,
             // which puts it at level 3.
             t.modifier.GoToModule(t.a1x);
         },
         "top A A1 A1x", 3, "A1x", ""},
        {"a jump into the path keeps it",
         [](ModifierPathTest& t) {
             t.modifier.EnterModule(t.a);
             t.modifier.EnterModule(t.a1);
             // Unlike LeaveModule and GoToLevel, this jump to an outer module leaves the selection
             // empty.
             t.modifier.GoToModule(&t.Module());
         },
         "top A A1", 0, "top", ""},
        {"a component is no module", [](ModifierPathTest& t) { EXPECT_FALSE(t.modifier.EnterModule(&t.Add())); },
         "top", 0, "top", ""},
        {"the top has no parent to leave to", [](ModifierPathTest& t) { EXPECT_FALSE(t.modifier.LeaveModule()); },
         "top", 0, "top", ""},
        {"levels outside the path", [](ModifierPathTest& t) { EXPECT_FALSE(t.modifier.GoToLevel(1)); }, "top", 0,
         "top", ""},
    };
    for (const Case& c : cases) {
        // Puts the modifier back to the top for each case. The viewed module is set first because
        // the rebuild starts from it, and the selection is cleared since earlier cases leave one.
        synth.m_viewedModule = &Module();
        modifier.RebuildModulePath();
        modifier.ClearSelection(false);
        c.steps(*this);
        EXPECT_EQ(Path(), c.path) << c.what;
        EXPECT_EQ(modifier.GetCurrentLevel(), c.level) << c.what;
        EXPECT_EQ(Shown(), c.shown) << c.what;
        EXPECT_EQ(Selection(), c.selection) << c.what;
    }
}

TEST_F(ModifierPathTest, PanesAreToldInOrder) {
    CNavigatorPane navigator;
    CPropertyPane properties;
    // Set before entering, so the panel is told 5 on attaching. The modules whose zoom is left
    // alone report 8 below.
    a->m_zoom = 5;
    modifier.EnterModule(a);
    modifier.SetNavigator(&navigator);
    modifier.SetPropertyPanel(&properties);
    EXPECT_EQ(navigator.Calls(), (std::vector<std::string>{"modifier", "rebuild", "level 1"}));
    EXPECT_EQ(properties.Calls(), (std::vector<std::string>{"modifier", "zoom 5"}));
    navigator.ClearCalls();
    properties.ClearCalls();
    modifier.EnterModule(a1);
    EXPECT_EQ(navigator.Calls(), (std::vector<std::string>{"rebuild", "level 2 animated"}));
    EXPECT_EQ(properties.Calls(), (std::vector<std::string>{"zoom 8"}));
    navigator.ClearCalls();
    properties.ClearCalls();
    // Going up does not change the path itself, so the navigator gets a new level but no rebuild.
    EXPECT_TRUE(modifier.GoToLevel(0));
    EXPECT_EQ(navigator.Calls(), (std::vector<std::string>{"level 0 animated"}));
    EXPECT_EQ(properties.Calls(), (std::vector<std::string>{"zoom 8"}));
    EXPECT_EQ(Selection(), "A");
    navigator.ClearCalls();
    modifier.NotifyPanes(&navigator);
    modifier.NotifyPanes(nullptr);
    modifier.SetNavigatorTracking(true);
    EXPECT_EQ(navigator.Calls(), (std::vector<std::string>{"redraw all", "tracking on"}));
    EXPECT_TRUE(navigator.IsTracking());
}

TEST_F(ModifierPathTest, PanesAttachBothWaysAndOnce) {
    CNavigatorPane navigator;
    CPropertyPane properties;
    modifier.EnterModule(a);
    modifier.EnterModule(a1);
    // Attaching from the pane's side has the same effect as from the modifier's, and repeating it
    // from either side records no further calls.
    navigator.SetModifier(&modifier);
    properties.SetModifier(&modifier);
    EXPECT_EQ(navigator.Calls(), (std::vector<std::string>{"modifier", "rebuild", "level 2"}));
    EXPECT_EQ(navigator.GetLevelCount(), 3);
    navigator.ClearCalls();
    properties.ClearCalls();
    navigator.SetModifier(&modifier);
    modifier.SetNavigator(&navigator);
    properties.SetModifier(&modifier);
    EXPECT_TRUE(navigator.Calls().empty());
    EXPECT_TRUE(properties.Calls().empty());
    {
        CSchematicModifier other;
        navigator.SetModifier(&other);
        properties.SetModifier(&other);
        // The first modifier no longer tells the panes anything.
        modifier.RefreshNavigator(false);
        // Counts are compared instead of texts because moving to the other modifier has itself
        // added calls.
        const size_t navigatorCalls = navigator.Calls().size();
        const size_t propertyCalls = properties.Calls().size();
        modifier.SetZoom(4.0f, true);
        EXPECT_EQ(navigator.Calls().size(), navigatorCalls);
        EXPECT_EQ(properties.Calls().size(), propertyCalls);
    }
    // The other modifier detached both panes when it went.
    EXPECT_EQ(navigator.GetModifier(), nullptr);
    EXPECT_EQ(properties.GetModifier(), nullptr);
    EXPECT_EQ(navigator.Calls().back(), "no modifier");
}

TEST_F(ModifierPathTest, Bookmarks) {
    modifier.EnterModule(a);
    modifier.SetBookmark(kF1);
    EXPECT_EQ(std::string(modifier.GetBookmarkLabel(a)), "F1");
    modifier.SetBookmark(kF3);
    EXPECT_EQ(std::string(modifier.GetBookmarkLabel(a)), "F3") << "F3 replaces F1 for the same module";
    modifier.GoToBookmark(kF1);
    EXPECT_EQ(Shown(), "A") << "F1 holds nothing any more";

    modifier.GoToModule(b);
    // The jump remembers B, where it came from, so pressing F3 again while at its target goes back
    // there.
    modifier.GoToBookmark(kF3);
    EXPECT_EQ(Shown(), "A");
    modifier.GoToBookmark(kF3);
    EXPECT_EQ(Shown(), "B") << "a second press returns";
    modifier.GoToBookmark(kF3);
    EXPECT_EQ(Shown(), "A") << "a third jumps back";

    modifier.GoToModule(a1x);
    modifier.SetBookmark(kF12);
    EXPECT_EQ(std::string(modifier.GetBookmarkLabel(a1x)), "F12");
    EXPECT_EQ(std::string(modifier.GetModulePathLabel(3)), "");  // A1x holds nothing
    EXPECT_EQ(std::string(modifier.GetModulePathLabel(1)), "F3");
    EXPECT_EQ(std::string(modifier.GetModulePathLabel(9)), "");
}

TEST_F(ModifierPathTest, ZoomRequests) {
    struct Case {
        float request;
        float zoom;
    };
    // Finite requests are rounded to whole numbers and held at 1 or more: 2.5 gives 3, 0.4 gives
    // 1. The last three rows depend on the order, as non-finite requests leave the 12 set just
    // before.
    const Case cases[] = {{0.4f, 1}, {-3, 1}, {7.6f, 8}, {2.5f, 3}, {12, 12}, {NAN, 12}, {INFINITY, 12}, {-INFINITY, 12}};
    for (const Case& c : cases) {
        modifier.SetZoom(c.request, false);
        EXPECT_EQ(modifier.GetZoom(), c.zoom) << c.request;
    }
    modifier.SetZoomAndOrigin({10.4f, 20.6f}, 3.5f);
    EXPECT_EQ(modifier.GetZoom(), 4);
    EXPECT_EQ(modifier.GetViewOrigin(), (PointF{10, 21}));
    GetPreferences().m_defaultZoom = 6.6f;
    modifier.ResetView();
    EXPECT_EQ(modifier.GetZoom(), 7);
    EXPECT_EQ(modifier.GetViewOrigin(), (PointF{0, 0}));
}

TEST_F(ModifierPathTest, ScrollLimits) {
    const float zoom = 4;
    // 1019 * 4 = 4076, the furthest origin on either axis.
    const float last = (1024 - 5) * zoom;
    struct Case {
        PointF start;
        PointF delta;
        PointF origin;
    };
    // Sums are rounded and clamped: 100 + 10.6 gives 111, 100 - 10.4 gives 90. One non-finite part
    // cancels the whole move, so the 5 on the other axis is not applied either.
    const Case cases[] = {
        {{100, 100}, {-500, -500}, {0, 0}},
        {{100, 100}, {1e6f, 1e6f}, {last, last}},
        {{100, 100}, {10.6f, -10.4f}, {111, 90}},
        {{100, 100}, {NAN, 5}, {100, 100}},
        {{100, 100}, {5, INFINITY}, {100, 100}},
    };
    modifier.SetZoom(zoom, false);
    for (const Case& c : cases) {
        modifier.SetViewOrigin(c.start);
        modifier.ScrollClamped(c.delta);
        EXPECT_EQ(modifier.GetViewOrigin(), c.origin) << c.delta.X << "," << c.delta.Y;
    }
    // The delta counts grid units and is scaled by the zoom: 50.4 + 2 * 4 = 58.4, rounded to 58,
    // and 60 - 3 * 4 = 48.
    modifier.ScrollFrom({50.4f, 60}, {2, -3});
    EXPECT_EQ(modifier.GetViewOrigin(), (PointF{58, 48}));
    modifier.ScrollFrom({NAN, 60}, {2, -3});
    EXPECT_EQ(modifier.GetViewOrigin(), (PointF{58, 48}));
    // Turns a point in the view into grid units: (58 + 12) / 4 = 17.5 and (48 + 4) / 4 = 13.
    modifier.SetPlacementPoint({12, 4});
    EXPECT_EQ(modifier.GetPlacementPoint(), (PointF{17.5f, 13}));
}

// Mends: removed modules leave no bookmark, path entry or return module
// behind; the components are destroyed before the jumps.
TEST_F(ModifierPathTest, Mends_RemovingAModuleForgetsWhatLiesInIt) {
    modifier.GoToModule(a1x);
    modifier.SetBookmark(kF1);
    modifier.GoToModule(a1);
    modifier.SetBookmark(kF3);
    modifier.GoToModule(b);
    modifier.SetBookmark(kF12);
    modifier.GoToModule(a1x);
    // Jumping from A1x makes it the return module, and the plain move to the top does not change
    // that. Removing A must therefore clear a module two levels below it.
    modifier.GoToBookmark(kF12);
    modifier.GoToModule(&Module());
    ASSERT_EQ(modifier.GetReturnModule().Get(), a1x);
    modifier.EnterModule(a);
    modifier.EnterModule(a1);
    modifier.GoToLevel(0);
    // Removal leaves the component alive, so the test deletes A itself. The modifier must already
    // have let go of A and of A1 and A1x within it, since the later calls would otherwise use
    // destroyed modules.
    modifier.RemoveComponents({CInstHandle(a)});
    delete a;
    a = nullptr;
    EXPECT_EQ(Path(), "top");
    EXPECT_FALSE(modifier.GoDownOneLevel());
    EXPECT_TRUE(modifier.GetReturnModule().IsEmpty());
    EXPECT_TRUE(modifier.GetSelection().empty());
    modifier.GoToBookmark(kF1);
    modifier.GoToBookmark(kF3);
    EXPECT_EQ(Shown(), "top");
    // B does not lie inside A, so its bookmark survives.
    modifier.GoToBookmark(kF12);
    EXPECT_EQ(Shown(), "B");
    EXPECT_EQ(Module().GetContents().m_insts.size(), 1u);
}

}  // namespace

// Component handles and index paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "base/RunMode.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/AutoPanels.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/IndexPath.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "core/InstWireless.h"
#include "core/ModulePorts.h"
#include "core/PropertyPanel.h"
#include "core/SchematicIO.h"
#include "editor/InstHandle.h"
#include "engine/Synth.h"
#include "support/ProcessState.h"

namespace {

// A port of an editor module, pointing back to its property record.
class PropertyPort : public CInstAllIn {
public:
    // The panel is a plain pointer that the port neither copies nor deletes, so the property
    // component that holds the panel has to outlive the port.
    PropertyPort(PropertyPanel* panel, CSynth* synth, CInstCustom* module)
        : CInstAllIn(138, synth, module, 0, 0), m_panel(panel) {
    }
    bool IsPropertyPort() override { return true; }
    PropertyPanel* GetPropertyPanel() override { return m_panel; }

private:
    PropertyPanel* m_panel;
};

// A property component whose editor module holds a property port and a panel.
class PropertyProbe : public CInst {
public:
    // The panel is a member, so its back pointer is set here, before an editor can exist. A port
    // in the editor then leads to the panel, and the panel leads on to this component.
    explicit PropertyProbe(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0) { m_panel.m_owner = this; }
    int GetEditValue() override { return 1; }
    PropertyPanel* GetEditObject() override { return &m_panel; }
    // A second call while an editor exists does nothing, so created counts real builds. The port
    // goes in first and the 402 component second, and the tests rely on that order when they read
    // m_insts[1].
    void CreateEditor() override {
        if (m_panel.m_module)
            return;
        CSynth* synth = GetSynth();
        // The editor module gets no parent and joins no module's contents; it hangs on the panel's
        // m_module alone.
        auto* editor = new CInstCustom(1, synth, nullptr, 0, 0);
        editor->GetContents().AddInst(new PropertyPort(&m_panel, synth, editor));
        editor->GetContents().AddInst(CreateInstById(402, synth, editor, 4, 4));
        m_panel.m_module = editor;
        ++created;
    }
    // A set m_keep blocks the deletion. Otherwise the pointer has to be nulled after the delete,
    // because CreateEditor takes a non-null m_module for a living editor.
    void DestroyEditor() override {
        if (m_panel.m_keep)
            return;
        delete m_panel.m_module;
        m_panel.m_module = nullptr;
    }

    PropertyPanel m_panel;
    int created = 0;
};

class IndexPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProcessState();
        RegisterAllCreators();
        root = std::make_unique<CInstCustom>(0, &synth, synth.GetTopModule(), 10, 10);
    }
    // The tree is torn down first, while the engine and the process state it was built with still
    // exist.
    void TearDown() override {
        root.reset();
        ResetProcessState();
    }

    // The component is appended, so its index is the number of components added to that module
    // before it. The expected paths below are worked out from this order.
    CInst* Add(CInstCustom& module, int id) {
        CInst* component = CreateInstById(id, &synth, &module, 0, 0);
        module.GetContents().AddInst(component);
        return component;
    }

    // The cast relies on id 1 creating a CInstCustom.
    CInstCustom& AddModule(CInstCustom& module) { return *static_cast<CInstCustom*>(Add(module, 1)); }

    // Every component below the module, with the parts of its automatic panels.
    static void Collect(CInstCustom& module, std::vector<CInst*>& all) {
        // A component is listed before what lies inside it. An editor module is not listed itself,
        // only its contents, since a path names the property component in its place.
        for (CInst* child : module.GetContents().m_insts) {
            all.push_back(child);
            if (child->IsModule())
                Collect(*static_cast<CInstCustom*>(child), all);
            if (child->GetEditValue() && child->GetEditObject() && child->GetEditObject()->m_module) {
                CInstCustom& editor = *child->GetEditObject()->m_module;
                Collect(editor, all);
            }
        }
        // A panel that is switched off counts as absent. The check applies to the module passed in
        // as well, so the parts of the root's own panels are listed too.
        if (CAutoMGUI* front = module.IsAutoMGUIOn() ? module.GetAutoMGUI() : nullptr) {
            all.push_back(front->m_gui.get());
            all.push_back(front->m_wirelessIn.get());
            all.push_back(front->m_wirelessOut.get());
        }
        if (CAutoPGUI* properties = module.IsAutoPGUIOn() ? module.GetAutoPGUI() : nullptr) {
            all.push_back(properties->m_gui.get());
            all.push_back(properties->m_wirelessOut.get());
        }
    }

    CSynth synth;
    std::unique_ptr<CInstCustom> root;
};

// Takes the stored form directly, a count followed by the entries, so that malformed vectors can
// be tried which ToStoredIndexPath would not be asked to make.
bool Resolve(CInst* root, std::vector<int32_t> stored, CInst*& out) {
    return ResolveIndexPath(out, root, stored);
}

TEST_F(IndexPathTest, EveryComponentRoundTrips) {
    Add(*root, 402);
    CInstCustom& outer = AddModule(*root);
    Add(outer, 401);
    CInstCustom& inner = AddModule(outer);
    Add(inner, 138);
    Add(inner, 139);
    inner.EnsureAutoMGUI();
    inner.EnsureAutoPGUI();
    root->EnsureAutoMGUI();
    auto* property = new PropertyProbe(&outer);
    outer.GetContents().AddInst(property);
    property->CreateEditor();

    std::vector<CInst*> all;
    Collect(*root, all);
    // Seven placed components, two inside the editor and 3 + 2 + 3 panel parts make 17, so the
    // bound fails if a whole panel or the editor is left out.
    ASSERT_GT(all.size(), 15u);
    for (CInst* component : all) {
        std::vector<int32_t> path;
        ASSERT_TRUE(BuildIndexPath(root.get(), component, path)) << component->GetPrimitiveId();
        CInst* found = nullptr;
        ASSERT_TRUE(ResolveIndexPath(found, root.get(), ToStoredIndexPath(path)));
        EXPECT_EQ(found, component) << component->GetPrimitiveId();
    }
    // The front panel of the inner module: its part index after the children.
    std::vector<int32_t> path;
    // Paths run from the component outwards. The inner module has two children, 0 and 1, so its
    // first panel part is 2; inner is child 1 of outer, and outer is child 1 of the root.
    ASSERT_TRUE(BuildIndexPath(root.get(), inner.GetAutoMGUI()->m_gui.get(), path));
    EXPECT_EQ(path, (std::vector<int32_t>{2, 1, 1}));
    // Switched off, the same path names nothing.
    inner.SwitchOffAutoMGUI();
    CInst* found = nullptr;
    EXPECT_FALSE(ResolveIndexPath(found, root.get(), ToStoredIndexPath(path)));
}

TEST_F(IndexPathTest, EditorModuleIsRecreatedAndKept) {
    CInstCustom& outer = AddModule(*root);
    auto* property = new PropertyProbe(&outer);
    outer.GetContents().AddInst(property);
    property->CreateEditor();
    // Index 0 is the property port, index 1 the 402 component.
    CInst* inside = property->m_panel.m_module->GetContents().m_insts[1];
    std::vector<int32_t> path;
    ASSERT_TRUE(BuildIndexPath(root.get(), inside, path));
    // The editor module adds no entry of its own: 1 is the place inside the editor, the first 0 is
    // the property in outer, the last 0 is outer in the root.
    EXPECT_EQ(path, (std::vector<int32_t>{1, 0, 0}));
    EXPECT_TRUE(property->m_panel.m_keep);
    // Building the path has set the keep flag, and DestroyEditor would return early if it stayed
    // set. After the deletion the pointer inside is dangling and must not be used again.
    property->m_panel.m_keep = false;
    property->DestroyEditor();
    CInst* found = nullptr;
    ASSERT_TRUE(ResolveIndexPath(found, root.get(), ToStoredIndexPath(path)));
    // Resolving had to call CreateEditor a second time to reach the component. The result is
    // therefore compared with the new module's child, not with the old pointer.
    EXPECT_EQ(property->created, 2);
    EXPECT_TRUE(property->m_panel.m_keep);
    EXPECT_EQ(found, property->m_panel.m_module->GetContents().m_insts[1]);
}

TEST_F(IndexPathTest, LeaveOutModeSkipsExcludedModules) {
    CInstCustom& a = AddModule(*root);
    CInstCustom& b = AddModule(*root);
    a.m_excludedFromExport = true;
    std::vector<int32_t> path;
    ASSERT_TRUE(BuildIndexPath(root.get(), &b, path));
    EXPECT_EQ(path, (std::vector<int32_t>{1}));
    synth.m_exportStrip = 1;
    // The vector still holds {1} from the call before, so the result {0} also shows that building
    // replaces the old content. With a skipped, b moves from index 1 to 0.
    ASSERT_TRUE(BuildIndexPath(root.get(), &b, path));
    EXPECT_EQ(path, (std::vector<int32_t>{0}));
    EXPECT_FALSE(BuildIndexPath(root.get(), &a, path));
    synth.m_exportStrip = 0;
}

TEST_F(IndexPathTest, StoredCountsAreChecked) {
    CInstCustom& outer = AddModule(*root);
    CInst* leaf = Add(outer, 402);
    std::vector<int32_t> path;
    // The root is named by the empty path, which counts as success and not as failure.
    EXPECT_TRUE(BuildIndexPath(root.get(), root.get(), path));
    EXPECT_TRUE(path.empty());

    struct Case {
        std::vector<int32_t> stored;
        CInst* expected;
    };
    // A null expectation means that resolving must fail. In {2, 0, 0} the 2 is the count and the
    // zeros are the entries. A count of 0 names the root, and entries beyond the count, as in {0,
    // 5, 5}, are ignored.
    const Case cases[] = {
        {{0}, root.get()},
        {{0, 5, 5}, root.get()},
        {{2, 0, 0}, leaf},
        {{3, 0, 0}, nullptr},  // count beyond the stored entries
        {{-1, 0}, nullptr},    // negative count
        {{1, -1}, nullptr},    // negative entry
        {{1, 7}, nullptr},     // past the children and the panel parts
        {{2, 0, 1}, nullptr},  // below a component that is no module
        {{}, nullptr},
    };
    for (const Case& c : cases) {
        CInst* found = nullptr;
        const bool ok = Resolve(root.get(), c.stored, found);
        EXPECT_EQ(ok, c.expected != nullptr) << c.stored.size();
        if (ok) {
            EXPECT_EQ(found, c.expected);
        }
    }
    std::vector<int32_t> outside;
    // With no parent, there is no way up from this module to the root, so no path can be built.
    CInstCustom loose(1, &synth, nullptr, 0, 0);
    EXPECT_FALSE(BuildIndexPath(root.get(), &loose, outside));
}

TEST_F(IndexPathTest, HandleIsNeutralWhenEmptyOrOutOfRange) {
    CInstHandle empty;
    EXPECT_TRUE(empty.GetParent().IsEmpty());
    EXPECT_EQ(empty.GetTypeId(), 0);
    EXPECT_FALSE(empty.IsModule());
    EXPECT_FALSE(empty.IsWireless());
    EXPECT_TRUE(empty.GetLabel().IsEmpty());
    EXPECT_TRUE(empty.Duplicate().IsEmpty());
    EXPECT_EQ(empty.GetPinCount(), 0);
    EXPECT_EQ(empty.GetPinType(0), 0);
    EXPECT_FALSE(empty.IsPinLinked(0));
    EXPECT_TRUE(empty.GetPinName(0).IsEmpty());
    EXPECT_TRUE(empty.GetAllowedPinTypes(0).empty());
    EXPECT_EQ(empty.GetPinAt({0, 0}, 8.0f), -1);
    EXPECT_EQ(empty.GetOutputColour(0, 1.0f), 0x80000000u);
    EXPECT_EQ(empty.GetGridRect(), GridRect{});
    // Both start at 5 so that a call which leaves its arguments untouched does not pass as an
    // answer of 0.
    int items = 5, total = 5;
    empty.CountContents(items, total);
    EXPECT_EQ(items, 0);
    // Neither call returns anything to compare; the test is that both come back without touching a
    // component.
    empty.SetPinType(0, 2);
    empty.Delete();

    CInstHandle wireless(Add(*root, 401));
    EXPECT_TRUE(wireless.IsWirelessOutput());
    EXPECT_TRUE(wireless.IsPlainWirelessOutput());
    EXPECT_EQ(wireless.GetParent().Get(), root.get());
    // The component has a single pin, 0, so 1 is the first index past the end; -1 and 100 try the
    // other side and a distant value.
    for (int pin : {-1, 1, 100}) {
        EXPECT_EQ(wireless.GetPinType(pin), 0);
        EXPECT_FALSE(wireless.IsPinLinked(pin));
        EXPECT_TRUE(wireless.GetPinName(pin).IsEmpty());
        EXPECT_EQ(wireless.GetPinPosition(pin, 2.0f).X, 0.0f);
        EXPECT_EQ(wireless.GetOutputColour(pin, 1.0f), 0x80000000u);
        wireless.SetPinType(pin, 3);
    }
    // The index is valid here, but the pin is no output, so the neutral colour is returned as for
    // a bad index.
    EXPECT_EQ(wireless.GetOutputColour(0, 1.0f), 0x80000000u) << "an input";
}

TEST_F(IndexPathTest, PinHitIncludesLeftAndTopEdgesOnly) {
    CInstHandle handle(Add(*root, 402));
    // The position is set before the pin's rectangle is read, so that the rectangle and the hit
    // test refer to the same place.
    handle.Get()->m_x = 10;
    handle.Get()->m_y = 20;
    const Gdiplus::RectF rect = handle.Get()->m_outputs[0]->GetRect();
    // Rectangles are in grid units and GetPinAt takes pixels. A zoom that is a power of two scales
    // floats exactly, so rounding cannot push a point across an edge.
    const float zoom = 4.0f;
    struct Case {
        float x, y;
        int expected;
    };
    // The range is half open: two pins that share an edge would never both claim a point on it.
    // The last case lies 0.01 units, or 0.04 pixels, outside the left edge.
    const Case cases[] = {
        {rect.X, rect.Y, 0},
        {rect.X, rect.Y + rect.Height / 2, 0},
        {rect.X + rect.Width, rect.Y, -1},
        {rect.X, rect.Y + rect.Height, -1},
        {rect.X - 0.01f, rect.Y, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(handle.GetPinAt({c.x * zoom, c.y * zoom}, zoom), c.expected) << c.x << "," << c.y;
}

TEST_F(IndexPathTest, HandleCountsDuplicatesAndDeletes) {
    CInstCustom& module = AddModule(*root);
    Add(module, 402);
    Add(AddModule(module), 401);
    int items = 0;
    int total = 0;
    CInstHandle(&module).CountContents(items, total);
    // The count goes down into nested modules: the 402 component, the inner module and the 401
    // component inside it. The module asked is not counted.
    EXPECT_EQ(items, 3);
    CInstHandle copy = CInstHandle(module.GetContents().m_insts[0]).Duplicate();
    ASSERT_FALSE(copy.IsEmpty());
    EXPECT_EQ(copy.GetParent().Get(), &module);
    // The copy joins the same module as its original, behind the two components already there.
    EXPECT_EQ(module.GetContents().m_insts.size(), 3u);
    copy.Delete();
    EXPECT_EQ(module.GetContents().m_insts.size(), 2u);
    // The inner module was at index 1 before the copy came and must still report 1 after it has
    // gone.
    EXPECT_EQ(module.GetContents().m_insts[1]->GetIndex(), 1);
}

TEST_F(IndexPathTest, EveryComponentOfTheFixtureFilesRoundTrips) {
    const char* source = std::getenv("TESSARK_SOURCE_DIR");
    // This has to stop the test, since a path cannot be built from a null pointer.
    ASSERT_NE(source, nullptr);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(source) / "tests/data/schematic_fixtures")) {
        if (entry.path().extension() != ".tks")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        // The extra parentheses round the first iterator keep the line from being parsed as a
        // function declaration.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::unique_ptr<CInstCustom> loaded = LoadRootModuleFromBytes(bytes, &synth);
        std::vector<CInst*> all;
        Collect(*loaded, all);
        // Guards against a load that yields a nearly empty tree, for which the loop below would
        // pass without testing much.
        ASSERT_GT(all.size(), 10u);
        for (CInst* component : all) {
            std::vector<int32_t> path;
            ASSERT_TRUE(BuildIndexPath(loaded.get(), component, path)) << entry.path();
            CInst* found = nullptr;
            ASSERT_TRUE(ResolveIndexPath(found, loaded.get(), ToStoredIndexPath(path))) << entry.path();
            EXPECT_EQ(found, component) << entry.path();
        }
        ++files;
    }
    // The count is exact, so adding or removing a fixture file means changing it here.
    EXPECT_EQ(files, 10);
}

}  // namespace

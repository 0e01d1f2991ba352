// Placing new components and making modules with the schematic modifier.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "core/Link.h"
#include "core/SchematicIO.h"
#include "core/WirelessFixture.h"
#include "editor/LinkHandle.h"
#include "editor/SchematicModifier.h"
#include "support/TemporaryFolder.h"

namespace {

using Gdiplus::PointF;

// Drops components and toolbox items through CSchematicModifier and turns groups of components
// into modules, then checks the grid positions, links and ports that result. Not and Link build a
// small schematic in the top module, the modifier changes it, and OfId and Linked read the
// outcome. Drop points are in pixels, while m_x and m_y are in grid units. MakeModule copies its
// group and leaves the originals in place, which the link counts here rely on. Some tests also
// save the schematic and read it back, directly or through tkdump, to check what is stored.
constexpr short kNotId = 256;  // one Boolean input, one Boolean output
// Pixels per grid unit in the drop points. DropsStayOnTheSheet sets no zoom on anything, so this
// has to equal the zoom the modifier uses there.
constexpr float kPlacingZoom = 8.0f;

class PlacingTest : public WirelessTest {
protected:
    void SetUp() override {
        WirelessTest::SetUp();
        modifier.SetEngine(&synth);
    }
    void TearDown() override {
        modifier.SetEngine(nullptr);
        WirelessTest::TearDown();
    }

    // Takes grid units, not pixels. The component's grid rectangle starts one unit left of m_x, so
    // one at x 21 has its rectangle at 20.
    CInst& Not(short x, short y) {
        CInst* component = CreateInstById(kNotId, &synth, &Module(), x, y);
        Module().GetContents().AddInst(component);
        return *component;
    }
    void Link(CInst& from, CInst& to) { Module().LinkInsts(&from, &to, 0, 0); }

    // Components of a module by primitive id, in contents order.
    static std::vector<CInst*> OfId(CInstCustom& module, short id) {
        // Looks only at the module's direct children. The tests rely on the order, taking the
        // first copy found as the copy of the first handle given to MakeModule.
        std::vector<CInst*> found;
        for (CInst* component : module.GetContents().m_insts) {
            if (component->GetPrimitiveId() == id)
                found.push_back(component);
        }
        return found;
    }
    // A handle numbers its inputs first and its outputs after them, so output n is pin
    // GetInputCount() + n. For a component with one input, output 0 is pin 1.
    static bool Linked(CInst* from, int output, CInst* to, int input) {
        return CInstHandle(to).FindLinkFrom(input, CInstHandle(from), CInstHandle(from).GetInputCount() + output) !=
               nullptr;
    }

    CSchematicModifier modifier;
};

TEST_F(PlacingTest, DropsStayOnTheSheet) {
    struct Case {
        const char* what;
        PointF point;
    };
    // The sheet is 1024 units each way. The second point is 8692 / 8 = 1086.5 units across and
    // 1024 down, so the component has to be moved back until its right and bottom edges are at
    // 1024.
    const Case cases[] = {
        {"negative drop", {-50, -50}},
        {"beyond the corner", {1024 * kPlacingZoom + 500, 1024 * kPlacingZoom}},
        {"inside", {100 * kPlacingZoom, 200 * kPlacingZoom}},
    };
    for (const Case& c : cases) {
        const CInstHandle placed = modifier.PlaceComponentAt(c.point, kNotId);
        ASSERT_FALSE(placed.IsEmpty()) << c.what;
        const GridRect grid = placed.GetGridRect();
        EXPECT_LE(grid.x + grid.width, 1024) << c.what;
        EXPECT_LE(grid.y + grid.height, 1024) << c.what;
        EXPECT_EQ(placed.Get()->GetParent(), &Module()) << c.what;
    }
    // Each drop is appended to the contents, so the indices 0, 1 and 2 follow the order of the
    // cases.
    const CInst* negative = Module().GetContents().m_insts[0];
    // With m_x at 1 the grid rectangle starts at 0, the left edge of the sheet.
    EXPECT_EQ(negative->m_x, 1) << "x is kept at one grid unit";
    EXPECT_EQ(negative->m_y, 0);
    const GridRect corner = CInstHandle(Module().GetContents().m_insts[1]).GetGridRect();
    EXPECT_EQ(corner.x + corner.width, 1024) << "pulled back inside";
    EXPECT_EQ(corner.y + corner.height, 1024);
    EXPECT_EQ(Module().GetContents().m_insts[2]->m_x, 100);
    // Every ordered comparison with NaN is false, so limits alone would not bring this point onto
    // the sheet; the drop is refused with an empty handle.
    EXPECT_TRUE(modifier.PlaceComponentAt({NAN, 0}, kNotId).IsEmpty());
    ToolboxItem moduleItem;
    EXPECT_TRUE(modifier.PlaceToolboxItem({0, 0}, &moduleItem).IsEmpty());
    EXPECT_TRUE(modifier.PlaceToolboxItem({0, 0}, nullptr).IsEmpty());
}

// Repeated insertions form a row: the first lands at (6, 6), and each later one starts 4 units
// after the right side of the one before. With a width of 7 the x values are 6, 17 and 28.
TEST_F(PlacingTest, InsertionsAtThePlacementPoint) {
    const Gdiplus::RectF client{0, 0, 800, 600};
    ToolboxItem item;
    item.primitiveId = kNotId;
    std::vector<CInst*> placed;
    for (int i = 0; i < 3; ++i)
        placed.push_back(modifier.PlaceToolboxItemAtPlacementPoint(client, &item).Get());
    const int width = CInstHandle(placed[0]).GetGridRect().width;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(placed[i]->m_x, 6 + i * (width + 4)) << i;
        EXPECT_EQ(placed[i]->m_y, 6) << i;
    }
    // The origin is in pixels, so the view now starts at 4000 / 8 = 500 and 2000 / 8 = 250 units.
    // Moving it begins a new row instead of carrying on after the third component.
    modifier.SetViewOrigin({4000, 2000});
    CInst* far = modifier.PlaceToolboxItemAtPlacementPoint(client, &item).Get();
    EXPECT_EQ(far->m_x, 500 + 6) << "6 units inside the visible area";
    EXPECT_EQ(far->m_y, 250 + 6);
    CInst* next = modifier.PlaceToolboxItemAtPlacementPoint(client, &item).Get();
    EXPECT_EQ(next->m_x, 506 + width + 4);
    EXPECT_EQ(next->m_y, 256);
}

// An empty group must not leave an empty module behind in the contents.
TEST_F(PlacingTest, EmptyGroupMakesNothing) {
    EXPECT_TRUE(modifier.MakeModule({}).IsEmpty());
    EXPECT_TRUE(Module().GetContents().m_insts.empty());
}

// X -> A -> B; the group {A, B} becomes a module fed from X.
TEST_F(PlacingTest, MakeModuleOfALinkedPair) {
    // X stays outside the group, so its link to A is the only one that crosses the border. B's
    // output leads nowhere, which is why the module gets one input and no output.
    CInst& x = Not(0, 10);
    CInst& a = Not(20, 10);
    CInst& b = Not(30, 12);
    Link(x, a);
    Link(a, b);
    const CInstHandle made = modifier.MakeModule({CInstHandle(&a), CInstHandle(&b)});
    ASSERT_TRUE(made.IsModule());
    auto& module = *static_cast<CInstCustom*>(made.Get());
    EXPECT_EQ(made.GetInputCount(), 1);
    EXPECT_EQ(made.GetOutputCount(), 0);
    EXPECT_TRUE(Linked(&x, 0, &module, 0)) << "the outside source feeds the new input pin";
    const std::vector<CInst*> copies = OfId(module, kNotId);
    // Id 138 is the input port and 139 the output port, as the dumps further down show.
    const std::vector<CInst*> ports = OfId(module, 138);
    ASSERT_EQ(copies.size(), 2u);
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_TRUE(Linked(copies[0], 0, copies[1], 0)) << "the inner link is kept";
    EXPECT_TRUE(Linked(ports[0], 0, copies[0], 0));
    // The whole group is shifted by one offset, so its inner distances stay. A goes from (20, 10)
    // to (21, 3) and B from (30, 12) to (31, 5), which puts the corner of their bounds at (20, 3).
    const GridRect group = CInstHandle(copies[0]).GetGridRect();
    EXPECT_EQ(group.x, 20) << "the group's corner goes to (20, 3)";
    EXPECT_EQ(group.y, 3);
    // 20 - 16 = 4 across, and one unit below the group's top at 3.
    EXPECT_EQ(ports[0]->m_x, 4) << "inputs 16 units left of the group";
    EXPECT_EQ(ports[0]->m_y, 4);

    const std::vector<uint8_t> saved = SaveSchematicBytes(Module());
    // Read into a separate tree, so the checks below see what was stored and not the objects still
    // in memory.
    const std::unique_ptr<CInstCustom> reloaded = LoadRootModuleFromBytes(saved, &synth);
    ASSERT_NE(reloaded, nullptr);
    // Id 1 is a module, which makes the cast below valid.
    const std::vector<CInst*> modules = OfId(*reloaded, 1);
    ASSERT_EQ(modules.size(), 1u) << "the group is still there until the action removes it";
    auto& copy = *static_cast<CInstCustom*>(modules[0]);
    EXPECT_EQ(CInstHandle(&copy).GetInputCount(), 1);
    EXPECT_EQ(copy.GetContents().m_links.size(), 2u) << "the port's link and the inner link";
    EXPECT_EQ(reloaded->GetContents().m_links.size(), 3u) << "X to A, A to B and X to the module";
    ASSERT_EQ(OfId(copy, 138).size(), 1u);
    EXPECT_EQ(OfId(copy, 138)[0]->m_x, 4);
    EXPECT_EQ(CInstHandle(OfId(copy, kNotId)[0]).GetGridRect().x, 20);
}

// The group lies in a module that is not the one shown, at another zoom.
TEST_F(PlacingTest, MakeModuleAwayFromTheShownModuleUsesTheGroupsZoom) {
    auto& inner = static_cast<CInstCustom&>(*CreateInstById(1, &synth, &Module(), 2, 2));
    Module().GetContents().AddInst(&inner);
    // The zooms differ by a factor of two, so converting the group's places with the shown
    // module's 16 instead of its own 8 would miss the grid positions expected below.
    Module().m_zoom = 16.0f;
    inner.m_zoom = kPlacingZoom;
    synth.m_viewedModule = &Module();
    std::vector<CInstHandle> group;
    // The rows are 8 units apart, and the copies must keep that distance.
    for (short y : {short{12}, short{20}}) {
        CInst* component = CreateInstById(kNotId, &synth, &inner, 30, y);
        inner.GetContents().AddInst(component);
        group.emplace_back(component);
    }
    const CInstHandle made = modifier.MakeModule(group);
    ASSERT_TRUE(made.IsModule());
    const std::vector<CInst*> copies = OfId(*static_cast<CInstCustom*>(made.Get()), kNotId);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(CInstHandle(copies[0]).GetGridRect().x, 20);
    EXPECT_EQ(CInstHandle(copies[0]).GetGridRect().y, 3);
    EXPECT_EQ(copies[1]->m_y - copies[0]->m_y, 8);
    // Cleared by hand, because the fixture's TearDown only detaches the modifier.
    synth.m_viewedModule = nullptr;
}

// X feeds A and B; A and B both feed Y: one port on each side.
TEST_F(PlacingTest, SharedOutsidePinsShareOnePort) {
    CInst& x = Not(0, 10);
    CInst& a = Not(20, 10);
    CInst& b = Not(20, 20);
    CInst& y = Not(50, 10);
    Link(x, a);
    Link(x, b);
    Link(a, y);
    Link(b, y);
    // Four links cross the border, but they touch just two outside pins, X's output and Y's input.
    // Ports are made for each outside pin and not for each link, so one input port feeds both
    // copies and one output port collects from both.
    const CInstHandle made = modifier.MakeModule({CInstHandle(&a), CInstHandle(&b)});
    ASSERT_TRUE(made.IsModule());
    auto& module = *static_cast<CInstCustom*>(made.Get());
    EXPECT_EQ(made.GetInputCount(), 1);
    EXPECT_EQ(made.GetOutputCount(), 1);
    const std::vector<CInst*> copies = OfId(module, kNotId);
    const std::vector<CInst*> inputs = OfId(module, 138);
    const std::vector<CInst*> outputs = OfId(module, 139);
    ASSERT_EQ(copies.size(), 2u);
    ASSERT_EQ(inputs.size(), 1u);
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_TRUE(Linked(inputs[0], 0, copies[0], 0));
    EXPECT_TRUE(Linked(inputs[0], 0, copies[1], 0));
    EXPECT_TRUE(Linked(copies[0], 0, outputs[0], 0));
    EXPECT_TRUE(Linked(copies[1], 0, outputs[0], 0));
    EXPECT_TRUE(Linked(&x, 0, &module, 0));
    EXPECT_TRUE(Linked(&module, 0, &y, 0));
    // Y's input still holds the links from A and B, since the originals remain, and the module's
    // link comes last among them. The count is checked first so that the last link is not asked of
    // a pin without links.
    const CLinkHandle intoY(y.m_inputs[0]->GetLinkCount() > 0 ? CInstHandle(&y).GetLastLink(0) : CLinkHandle());
    EXPECT_EQ(intoY.GetStartHandle().Get(), &module);
    const GridRect group = CInstHandle(copies[0]).GetGridRect();
    // The first copy is 7 units wide, so this is 20 + 7 + 10 = 37, the place that kSharedPortsDump
    // gives too.
    EXPECT_EQ(outputs[0]->m_x, group.x + group.width + 10) << "outputs 10 units right of the group";
    EXPECT_EQ(outputs[0]->m_y, 4);
}

// A module item is the record a module save writes; it lands as a drop of a
// primitive does, with x kept at two grid units.
TEST_F(PlacingTest, ModuleItemsFromStoredData) {
    CInstCustom& stored = AddModule(Module(), "stored");
    CInst* inner = CreateInstById(kNotId, &synth, &stored, 3, 4);
    stored.GetContents().AddInst(inner);
    ToolboxItem item;
    // Taken after the inner component was added, so the record contains it. Each placement below
    // builds a new module from these bytes.
    item.moduleData = SaveModuleRecord(stored);
    struct Case {
        const char* what;
        PointF point;
        int x, y;
    };
    // -50 pixels is -6.25 units, so the first drop is held at 2 across and 0 down; the second only
    // has its pixels divided by the zoom.
    const Case cases[] = {
        {"negative drop", {-50, -50}, 2, 0},
        {"inside", {100 * kPlacingZoom, 200 * kPlacingZoom}, 100, 200},
    };
    for (const Case& c : cases) {
        const CInstHandle placed = modifier.PlaceToolboxItem(c.point, &item);
        ASSERT_TRUE(placed.IsModule()) << c.what;
        EXPECT_EQ(placed.Get()->GetParent(), &Module()) << c.what;
        EXPECT_EQ(placed.Get()->m_x, c.x) << c.what;
        EXPECT_EQ(placed.Get()->m_y, c.y) << c.what;
        auto& module = *static_cast<CInstCustom*>(placed.Get());
        EXPECT_EQ(module.GetLabel(), CString("stored")) << c.what;
        ASSERT_EQ(OfId(module, kNotId).size(), 1u) << c.what;
        EXPECT_EQ(OfId(module, kNotId)[0]->m_x, 3) << c.what;
    }
    // Taken after the good placements, so comparing the whole schematic with it shows up anything
    // a refused item leaves behind.
    const std::vector<uint8_t> before = SaveSchematicBytes(Module());
    // No data at all, a good record broken off halfway, and four bytes that do not load as a
    // module.
    const std::vector<std::vector<uint8_t>> refused{
        {},
        {item.moduleData.begin(), item.moduleData.begin() + static_cast<long>(item.moduleData.size() / 2)},
        {0x01, 0x01, 0x00, 0x00},
    };
    for (const std::vector<uint8_t>& data : refused) {
        ToolboxItem broken;
        broken.moduleData = data;
        EXPECT_TRUE(modifier.PlaceToolboxItem({0, 0}, &broken).IsEmpty()) << data.size();
        EXPECT_EQ(SaveSchematicBytes(Module()), before) << "nothing half-loaded is left, " << data.size();
    }
}

// Group copies at (20, 3) by their bounds, input ports 16 units left of
// them, output ports 10 units right, each link at its old place on its pins.
constexpr const char* kLinkedPairDump = R"(  [3] module "" at 24,10 zoom=8 view=0,0 panel=6x4 sync=0 error=0 gui=none pinned=0 excluded=0 shift=0,0
    [0] 256 "" at 21,3
    [1] 256 "" at 31,5
    [2] 138 "" at 4,4 in-port type=15 flags=0 text=""
    link 0.0 -> 1.0 orders=0,0
    link 2.0 -> 0.0 orders=0,0
)";
// The two orders of a link are its places among the links on its start pin and on its end pin. The
// port's second link, 2.0 -> 1.0, has 1,0, and the second link into the output port, 1.0 -> 3.0,
// has 0,1.
constexpr const char* kSharedPortsDump = R"(  [4] module "" at 19,10 zoom=8 view=0,0 panel=6x4 sync=0 error=0 gui=none pinned=0 excluded=0 shift=0,0
    [0] 256 "" at 21,3
    [1] 256 "" at 21,13
    [2] 138 "" at 4,4 in-port type=15 flags=0 text=""
    [3] 139 "" at 37,4 out-port type=15 flags=0 text=""
    link 2.0 -> 0.0 orders=0,0
    link 2.0 -> 1.0 orders=1,0
    link 0.0 -> 3.0 orders=0,0
    link 1.0 -> 3.0 orders=0,1
)";

// The made module as tkdump prints the reloaded schematic: ports, pins,
// links and the places of the links on their pins.
TEST_F(PlacingTest, MadeModulesReloadAsDumped) {
    // Links and group refer to components by their index in places, because the components exist
    // only once the loop has made them.
    struct Case {
        const char* what;
        std::vector<std::pair<short, short>> places;  // of the Not components
        std::vector<std::pair<int, int>> links;       // by index in `places`
        std::vector<int> group;
        const char* dump;
    };
    const Case cases[] = {
        {"a linked pair with one incoming link", {{0, 10}, {20, 10}, {30, 12}}, {{0, 1}, {1, 2}}, {1, 2}, kLinkedPairDump},
        {"shared outside pins", {{0, 10}, {20, 10}, {20, 20}, {50, 10}}, {{0, 1}, {0, 2}, {1, 3}, {2, 3}}, {1, 2}, kSharedPortsDump},
    };
    TemporaryFolder folder;
    for (const Case& c : cases) {
        std::vector<CInst*> made;
        for (const auto& [x, y] : c.places)
            made.push_back(&Not(x, y));
        // The order in the list matters: links are attached one after another, and their places on
        // shared pins appear as orders in the dump.
        for (const auto& [from, to] : c.links)
            Link(*made[static_cast<size_t>(from)], *made[static_cast<size_t>(to)]);
        std::vector<CInstHandle> group;
        for (int index : c.group)
            group.emplace_back(made[static_cast<size_t>(index)]);
        ASSERT_TRUE(modifier.MakeModule(group).IsModule()) << c.what;
        const std::filesystem::path file = folder.Path("made.tks");
        WriteFileBytes(file, SaveSchematicBytes(Module()));
        std::string dump;
        ASSERT_EQ(CaptureCommand(BinaryPath("tools/tkdump/tkdump").string() + " " + file.string(), dump), 0) << c.what;
        // The new module's own block, the last child of the dumped root.
        const size_t start = dump.rfind("  [" + std::to_string(c.places.size()) + "] module");
        ASSERT_NE(start, std::string::npos) << dump;
        std::istringstream lines(dump.substr(start));
        std::string block;
        std::string line;
        // The module's own line is indented by only two spaces, so it is taken before the loop,
        // which would stop at it.
        std::getline(lines, line);
        block += line + "\n";
        // What belongs to the module is indented by at least four spaces; the first line with
        // less, or the end of the dump, closes the block.
        while (std::getline(lines, line) && line.rfind("    ", 0) == 0)
            block += line + "\n";
        EXPECT_EQ(block, c.dump) << c.what << "\n"
                                 << dump;
        // Empties the top module so that the next case counts from 0 again. The index in its
        // expected dump, and the one searched for, equal its number of places.
        Module().GetContents().DeleteAll();
    }
}

}  // namespace

// The schematic window's module work: sizes by SetSize and by the resize
// grip, the minimised front panel, the body of a module without a panel,
// pins in the plug-in, dropped files and text, bitmaps kept by toolbox
// entries, port texts and the preview's fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "EditWindowFixture.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/InOutSymbol.h"
#include "components/graphics/InstBitmapSources.h"
#include "components/graphics/InstMultiLineEdit.h"
#include "core/InstModuleGui.h"
#include "core/ModulePorts.h"
#include "core/SymbolSwitches.h"
#include "drawing/SchematicImageList.h"
#include "editor/PortTexts.h"
#include "editor/toolbox/Module.h"
#include "editor/undo/SchematicActions.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/win/DropTarget.h"
#include "support/PixelProbe.h"
#include "support/TemporaryFolder.h"

namespace {

using Gdiplus::PointF;
using Gdiplus::RectF;
using Bytes = std::vector<uint8_t>;

// The connector types are built once per process: here in the plug-in's run
// mode, before any test, as a plug-in builds them; their shapes are there all the same.
class PluginRunModeTypes : public ::testing::Environment {
public:
    void SetUp() override {
        RunMode.store(2);
        GetConnectorTypeTable();
        RunMode.store(0);
    }
};
const ::testing::Environment* const kPluginTypes = ::testing::AddGlobalTestEnvironment(new PluginRunModeTypes);

// A view component behind a panel that fills what it is asked to draw (the
// whole panel without a rectangle), as drawing components do.
class Ink : public CInst {
public:
    static constexpr uint32_t kColour = 0xFFFF0000;
    explicit Ink(CInstCustom* parent) : CInst(0, parent->GetSynth(), parent, 0, 0) {
        m_inputs.push_back(std::make_unique<CConnectorIn>(this, 0, 0, 0));
        m_inputs.back()->SetType(ConnectorType::View);
    }
    void L2R_Draw(uint32_t, Gdiplus::Graphics& graphics, float, float x, float y, int, const RectF* area) override {
        const RectF part = area != nullptr ? RectF{area->X - x, area->Y - y, area->Width, area->Height}
                                           : RectF{-1000, -1000, 4000, 4000};
        Gdiplus::SolidBrush ink(kColour);
        graphics.FillRectangle(ink, part);
    }
};

class SchematicWindowTest : public EditWindowTest {
protected:
    static CInst* Add(CInstCustom& module, int id, short x, short y, const char* label) {
        CInst* component = CreateInstById(static_cast<short>(id), module.GetSynth(), &module, x, y);
        EXPECT_NE(component, nullptr) << id;
        component->SetLabel(label);
        module.GetContents().AddInst(component);
        return component;
    }
    CInstCustom& NewModule(short x, short y, int inputs) {
        auto& module = *static_cast<CInstCustom*>(Add(*f.root, 1, x, y, "six"));
        for (int i = 0; i < inputs; ++i)
            Add(module, 138, 1, static_cast<short>(2 + 4 * i), "in");
        module.ArrangePorts();
        return module;
    }
    float Zoom() { return Modifier().GetZoom(); }
    POINT Client(const PointF& sheet) {
        const PointF origin = Modifier().GetViewOrigin();
        return POINT{static_cast<LONG>(std::lround(sheet.X - origin.X)),
                     static_cast<LONG>(std::lround(sheet.Y - origin.Y))};
    }
    // The last square of the symbol, where the resize grip is.
    POINT Grip(CInst* component) {
        const RectF r = CInstHandle(component).GetScaledGridRect(Zoom());
        return Client(PointF{r.X + r.Width - Zoom() / 2, r.Y + r.Height - Zoom() / 2});
    }
    void Press(POINT p) { window->OnLButtonDown(MK_LBUTTON, p.x, p.y); }
    void MoveTo(POINT p) { window->OnMouseMove(MK_LBUTTON, p.x, p.y); }
    void Release(POINT p) { window->OnLButtonUp(0, p.x, p.y); }
    int GridWidth(CInst* component) { return CInstHandle(component).GetGridRect().width; }
    // A front panel of the given box on the module, shown on its symbol.
    CInstModuleGui& AddPanel(CInstCustom& module, float width, float height) {
        auto* panel = static_cast<CInstModuleGui*>(Add(module, CInstModuleGui::kFrontPanelId, 10, 10, "panel"));
        panel->m_boxWidth = width;
        panel->m_boxHeight = height;
        module.UpdateGuiLayout();
        return *panel;
    }
    // The window's surface filled with a colour no drawing uses, so that
    // what a repaint leaves alone shows.
    static constexpr uint32_t kUntouched = 0xFFFF00FF;
    void FillSurface() {
        window->Repaint();
        ASSERT_NE(window->Window().Surface(), nullptr);
        Gdiplus::Graphics graphics(*window->Window().Surface());
        graphics.Clear(kUntouched);
    }
    uint32_t SurfaceAt(POINT p) { return PixelProbe(*window->Window().Surface()).At(p.x, p.y); }
};

// ---------------------------------------------------------------------------
// Size.

TEST_F(SchematicWindowTest, SetSizeFollowsTheWidthAndHeightRules) {
    // sub: two inputs and one output, no panel.
    struct Case {
        const char* name;
        float width;
        float height;
        int panelWidth;
        int panelHeight;
    };
    const Case cases[] = {
        {"fractions cut off, two squares for the pins", 10.7f, 9.0f, 8, 6},
        {"never narrower than 2", 1.0f, 1.0f, 2, 6},
        {"without a panel the height is 3, raised for the pin rows", 12.0f, 40.0f, 10, 6},
        {"a width that is not a number", std::nanf(""), 3.0f, 2, 6},
    };
    for (const Case& c : cases) {
        f.sub->SetSize(c.width, c.height);
        EXPECT_EQ(f.sub->m_panelWidth, c.panelWidth) << c.name;
        EXPECT_EQ(f.sub->m_panelHeight, c.panelHeight) << c.name;
        // The output follows the right edge; the bounds hold the pins.
        EXPECT_EQ(f.sub->m_outputs[0]->m_x, c.panelWidth - 1) << c.name;
        const GridRect grid = CInstHandle(f.sub).GetGridRect();
        EXPECT_EQ(grid.width, c.panelWidth + 2) << c.name;
        EXPECT_EQ(grid.height, c.panelHeight) << c.name;
    }
    EXPECT_TRUE(f.sub->IsResizable());

    // With a front panel the panel's box takes the size.
    auto* panel = static_cast<CInstModuleGui*>(Add(*f.sub, CInstModuleGui::kFrontPanelId, 10, 10, "panel"));
    ASSERT_EQ(f.sub->m_currentGui, panel);
    f.sub->SetSize(14.0f, 9.5f);
    EXPECT_EQ(panel->m_boxWidth, 12.0f);
    EXPECT_EQ(panel->m_boxHeight, 9.0f);
    EXPECT_EQ(CInstHandle(f.sub).GetGridRect().width, 14);
}

TEST_F(SchematicWindowTest, ResizeByHandleAndUndoAreByteExact) {
    const Bytes loaded = f.Bytes();
    GridRect size{0, 0, 1, 1};
    CInstHandle(f.sub).SetGridSize(size);
    EXPECT_EQ(size.width, 2) << "raised and written back";
    EXPECT_EQ(size.height, 2);
    CInstHandle(f.sub).ResizeBy(-10.0f, -10.0f);
    EXPECT_EQ(CInstHandle(f.sub).GetGridRect().width, 4) << "2 squares of panel and the pins' 2";

    // The same through the window: one step, undone to the loaded bytes.
    CInstHandle(f.sub).ResizeBy(4.0f, 0.0f);  // back to 8 wide
    ASSERT_EQ(f.Bytes(), loaded);
    Select({f.sub});
    const GridRect before = CInstHandle(f.sub).GetGridRect();
    GridRect after = before;
    after.width += 5;
    window->PerformAction(new CActionResizeSelected(&Modifier(), before, after));
    EXPECT_EQ(CInstHandle(f.sub).GetGridRect().width, before.width + 5);
    const Bytes resized = f.Bytes();
    EXPECT_NE(resized, loaded);
    window->UndoLast();
    EXPECT_EQ(f.Bytes(), loaded);
    window->RedoLast();
    EXPECT_EQ(f.Bytes(), resized);
}

TEST_F(SchematicWindowTest, DraggingTheGripResizesAndHoldsInsideTheEdge) {
    const Bytes loaded = f.Bytes();
    Select({f.sub});
    const int width = GridWidth(f.sub);
    const POINT grip = Grip(f.sub);
    const LONG z = static_cast<LONG>(Zoom());
    Press(grip);
    ASSERT_EQ(window->m_dragMode, 6);
    MoveTo(POINT{grip.x + 3 * z, grip.y});
    EXPECT_EQ(GridWidth(f.sub), width + 3);
    // Far to the left: the smallest size.
    MoveTo(POINT{grip.x - 20 * z, grip.y});
    EXPECT_EQ(GridWidth(f.sub), 4);
    // Back right, still inside the symbol: the size waits for the edge.
    MoveTo(POINT{grip.x - 17 * z, grip.y});
    EXPECT_EQ(GridWidth(f.sub), 4);
    // Past the right edge it grows with the pointer again.
    const RectF now = CInstHandle(f.sub).GetScaledGridRect(Zoom());
    const LONG edge = Client(PointF{now.X + now.Width, 0}).x;
    MoveTo(POINT{edge + 2 * z, grip.y});
    EXPECT_EQ(GridWidth(f.sub), 6);
    Release(POINT{edge + 2 * z, grip.y});
    EXPECT_EQ(window->m_dragMode, 0);
    ASSERT_EQ(Done(), 1u);
    EXPECT_NE(f.Bytes(), loaded);
    window->UndoLast();
    EXPECT_EQ(f.Bytes(), loaded);
}

// ---------------------------------------------------------------------------
// Minimise.

TEST_F(SchematicWindowTest, MinimiseIsDrawnSavedAndReloaded) {
    auto* panel = static_cast<CInstModuleGui*>(Add(*f.sub, CInstModuleGui::kFrontPanelId, 10, 10, "panel"));
    panel->m_boxWidth = 20.0f;
    panel->m_boxHeight = 12.0f;
    f.sub->UpdateGuiLayout();
    const Bytes shown = f.Bytes();
    const GridRect open = CInstHandle(f.sub).GetGridRect();
    EXPECT_EQ(open.width, 22);
    Select({f.sub});
    EXPECT_TRUE(window->RunActionButtonType(8));
    EXPECT_TRUE(CInstHandle(f.sub).IsMinimized());
    EXPECT_EQ(Done(), 0u) << "not an undo step";
    // The symbol folds to the module's own size: bounds, pins and body alike.
    const GridRect folded = CInstHandle(f.sub).GetGridRect();
    EXPECT_EQ(folded.width, f.sub->m_panelWidth + 2);
    EXPECT_EQ(f.sub->m_outputs[0]->m_x, f.sub->m_panelWidth - 1);
    EXPECT_EQ(f.sub->BodyWidth(), static_cast<float>(f.sub->m_panelWidth));
    EXPECT_FALSE(CInstHandle(f.sub).HitTestGui(PointF{(f.sub->m_x + 2) * Zoom(), (f.sub->m_y + 2) * Zoom()}, Zoom()));

    // Saved and read back: the copy is minimised too.
    const Bytes minimised = f.Bytes();
    EXPECT_NE(minimised, shown);
    CSynth other;
    std::unique_ptr<CInstCustom> reloaded = LoadRootModuleFromBytes(minimised, &other);
    CInstCustom* copy = nullptr;
    for (CInst* component : reloaded->GetContents().m_insts)
        if (component->GetLabel() == CString("sub"))
            copy = static_cast<CInstCustom*>(component);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->IsMinimized());
    EXPECT_EQ(CInstHandle(copy).GetGridRect(), folded);
    EXPECT_EQ(SaveSchematicBytes(*reloaded), minimised);
    reloaded.reset();

    // Toggled back, the schematic is the one before.
    EXPECT_TRUE(window->RunActionButtonType(8));
    EXPECT_FALSE(CInstHandle(f.sub).IsMinimized());
    EXPECT_EQ(f.Bytes(), shown);
    EXPECT_EQ(CInstHandle(f.sub).GetGridRect(), open);
}

// ---------------------------------------------------------------------------
// The handle.

// The handle's module rows: geometry, state, the zoom clamp and the tree
// edits, for a module with a framed panel, a primitive and an empty handle.
TEST_F(SchematicWindowTest, TheHandlesModuleRows) {
    const CInstHandle module(f.sub);
    // Tree edits, before the module has a panel: a port without outside
    // links taken out and put back gives the schematic back.
    const Bytes loaded = f.Bytes();
    const CInstHandle out(f.portOut);
    ASSERT_EQ(module.GetOutputCount(), 1);
    out.RemoveFromParent();
    EXPECT_EQ(module.GetOutputCount(), 0);
    out.ReinsertIntoParent();
    EXPECT_EQ(module.GetOutputCount(), 1);
    EXPECT_EQ(f.Bytes(), loaded);
    const CInstHandle port(f.portB);
    // Ports moved above one another swap their pins once rebuilt.
    f.portB->Offset(0, -8);
    port.RebuildParentPorts();
    EXPECT_EQ(module.GetPinName(0), CString("b"));
    f.portB->Offset(0, 8);
    port.RebuildParentPorts();
    EXPECT_EQ(module.GetPinName(0), CString("a"));
    // Reinit holds the engine's regeneration back only while it runs.
    f.synth.m_rebuildSuspended = 0;
    port.Reinit();
    EXPECT_EQ(f.synth.m_rebuildSuspended, 0);
    EXPECT_EQ(f.Bytes(), loaded);

    AddPanel(*f.sub, 14, 10);
    const CInstHandle primitive(f.edit);
    const CInstHandle none;
    const float z = Zoom();

    using Query = bool (CInstHandle::*)() const;
    struct Row {
        const char* name;
        Query query;
        bool module;
    };
    const Row rows[] = {
        {"HasGui", &CInstHandle::HasGui, true},
        {"HasFrontPanel", &CInstHandle::HasFrontPanel, true},
        {"HasPropertiesPanel", &CInstHandle::HasPropertiesPanel, false},
        {"ShowsPropertiesPanel", &CInstHandle::ShowsPropertiesPanel, false},
        {"IsMinimized", &CInstHandle::IsMinimized, false},
        {"IsInPanelEditMode", &CInstHandle::IsInPanelEditMode, false},
        {"GetPanelState", &CInstHandle::GetPanelState, false},
        {"IsGuiFramed", &CInstHandle::IsGuiFramed, true},
        {"HasOnlyUntypedPins", &CInstHandle::HasOnlyUntypedPins, false},
        {"HasNoFrontPanel", &CInstHandle::HasNoFrontPanel, false},
        {"IsEmptyModule", &CInstHandle::IsEmptyModule, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ((module.*row.query)(), row.module) << row.name;
        EXPECT_FALSE((primitive.*row.query)()) << row.name << " of a primitive";
        EXPECT_FALSE((none.*row.query)()) << row.name << " of an empty handle";
    }
    // Toggles and setters answer back through their queries.
    struct Toggle {
        const char* name;
        std::function<void(bool)> set;
        Query query;
    };
    const Toggle toggles[] = {
        {"ToggleMinimize", [&](bool) { module.ToggleMinimize(); }, &CInstHandle::IsMinimized},
        {"TogglePanelEditMode", [&](bool) { module.TogglePanelEditMode(); }, &CInstHandle::IsInPanelEditMode},
        {"SetPanelState", [&](bool on) { module.SetPanelState(on); }, &CInstHandle::GetPanelState},
    };
    for (const Toggle& t : toggles) {
        t.set(true);
        EXPECT_TRUE((module.*t.query)()) << t.name;
        t.set(false);
        EXPECT_FALSE((module.*t.query)()) << t.name;
    }

    // The view zoom never goes below 1; a primitive answers 8.
    const struct {
        float given;
        float kept;
    } zooms[] = {{4.0f, 4.0f}, {1.0f, 1.0f}, {0.5f, 1.0f}, {-3.0f, 1.0f}, {std::nanf(""), 1.0f}};
    for (const auto& c : zooms) {
        module.SetGuiZoom(c.given);
        EXPECT_EQ(module.GetGuiZoom(), c.kept) << c.given;
    }
    primitive.SetGuiZoom(2.0f);
    EXPECT_EQ(primitive.GetGuiZoom(), 8.0f);
    module.SetGuiZoom(8.0f);
    module.SetViewOrigin(PointF{12.5f, -3.0f});
    EXPECT_EQ(module.GetViewOrigin().X, 12.5f);
    EXPECT_EQ(module.GetViewOrigin().Y, -3.0f);
    module.SetViewOrigin(PointF{0, 0});

    // Geometry: the panel's area in grid units and scaled, set back scaled.
    const RectF grid = module.GetGuiArea(1.0f);
    const RectF scaled = module.GetGuiArea(z);
    EXPECT_EQ(scaled.X, grid.X * z);
    EXPECT_EQ(scaled.Width, grid.Width * z);
    EXPECT_EQ(primitive.GetGuiArea(z).Width, 0.0f);
    module.SetGuiArea(RectF{scaled.X, scaled.Y, scaled.Width - 2 * z, scaled.Height - z}, z);
    EXPECT_EQ(module.GetGuiArea(1.0f).Width, grid.Width - 2);
    EXPECT_EQ(module.GetGuiArea(1.0f).Height, grid.Height - 1);
    module.SetGuiArea(grid, 1.0f);
    EXPECT_EQ(module.GetGuiArea(1.0f).Width, grid.Width);
    EXPECT_EQ(module.GetGuiOffset(z).X, 2 * z);
    EXPECT_EQ(module.GetGuiOffset(z).Y, 0.0f);
    EXPECT_EQ(primitive.GetGuiOffset(z).X, 0.0f);

    // DrawAt: drawn where the origin puts it; the transform is given back.
    {
        Gdiplus::Bitmap bitmap(400, 300, Gdiplus::PixelFormat32bppARGB);
        Gdiplus::Graphics graphics(bitmap);
        const PointF origin{0, -100};
        module.DrawAt(graphics, z, origin);
        Gdiplus::Matrix after;
        graphics.GetTransform(after);
        float elements[6] = {};
        after.GetElements(elements);
        EXPECT_EQ(elements[5], 0.0f);
        const PixelProbe probe(bitmap);
        const PointF pin = module.GetPinPosition(0, z);
        auto drawn = [&](float x, float y) { return (probe.At(static_cast<int>(x), static_cast<int>(y)) >> 24) != 0; };
        EXPECT_TRUE(drawn(pin.X, pin.Y - origin.Y));
        EXPECT_FALSE(drawn(pin.X, pin.Y)) << "not where it lies without the origin";
    }
}

// ---------------------------------------------------------------------------
// Drawing.

constexpr float kZoom = 8.0f;

// Mends: a module without a panel was drawn 6 x 3 while its pins and its hit
// area followed the stored size, so pins below the second row hung in the air.
TEST_F(SchematicWindowTest, Mends_ABodyWithoutPanelHoldsEveryPin) {
    CInstCustom& module = NewModule(10, 5, 6);
    ASSERT_EQ(module.GetInputCount(), 6);
    SymbolLabelSwitch = false;
    Gdiplus::Bitmap bitmap(260, 200, Gdiplus::PixelFormat32bppARGB);
    {
        Gdiplus::Graphics graphics(bitmap);
        module.Draw(graphics, module.m_x, module.m_y, kZoom);
    }
    SymbolLabelSwitch = true;
    const PixelProbe probe(bitmap);
    const RectF bounds = CInstHandle(&module).GetScaledGridRect(kZoom);
    // The body: one square right of the bounds' left edge, as tall as they are.
    const RectF body{bounds.X + kZoom, bounds.Y, bounds.Width - 2 * kZoom, bounds.Height};
    EXPECT_EQ(body.Height, 14 * kZoom) << "2 x 6 + 2 rows";
    auto drawn = [&](float x, float y) { return (probe.At(static_cast<int>(x), static_cast<int>(y)) >> 24) != 0; };
    // Body pixels down to the last row, nothing below it.
    const float inside = body.X + 3 * kZoom;
    EXPECT_TRUE(drawn(inside, body.Y + body.Height - 2)) << "bottom of the body";
    EXPECT_FALSE(drawn(inside, body.Y + body.Height + 2)) << "below the body";
    for (int pin = 0; pin < 6; ++pin) {
        const PointF anchor = CInstHandle(&module).GetPinPosition(pin, kZoom);
        EXPECT_GE(anchor.Y, body.Y) << pin;
        EXPECT_LT(anchor.Y, body.Y + body.Height) << pin;
        EXPECT_TRUE(drawn(anchor.X, anchor.Y)) << "pin " << pin << " is drawn";
        // The body beside every pin is what the window hits.
        const PointF beside{body.X + kZoom, anchor.Y};
        EXPECT_TRUE(drawn(beside.X, beside.Y)) << pin;
        CInstHandle hit;
        ASSERT_TRUE(Modifier().HitTest(beside, hit)) << pin;
        EXPECT_EQ(hit.Get(), &module) << pin;
    }
    CInstHandle below;
    Modifier().HitTest(PointF{inside, body.Y + body.Height + kZoom}, below);
    EXPECT_NE(below.Get(), &module);
}

// Mends: the connector types had no shapes in the plug-in's run mode, so a
// module's pins drawn there showed nothing. A window that edits draws them;
// the plug-in's own surface (no editing) draws panels only, without pins.
TEST_F(SchematicWindowTest, Mends_ModulePinsAreDrawnInThePluginRunMode) {
    ASSERT_GT(GetConnectorTypeSymbol(ConnectorType::Template)->GetShapeCount(), 0u)
        << "the table was built in run mode 2";
    CInstCustom& module = NewModule(10, 5, 2);
    const POINT pin = Client(CInstHandle(&module).GetPinPosition(0, Zoom()));
    // The template badge's opaque dark grey fill at the pin's centre.
    constexpr uint32_t kBadgeFill = 0xff404040;
    struct Case {
        const char* name;
        bool editing;
        bool pinDrawn;
    };
    const Case cases[] = {{"authoring view", true, true}, {"plug-in surface", false, false}};
    RunMode.store(2);
    for (const Case& c : cases) {
        window->SetEditing(c.editing, c.editing);
        window->Repaint();
        ASSERT_NE(window->Window().Surface(), nullptr);
        const PixelProbe probe(*window->Window().Surface());
        EXPECT_EQ(probe.At(pin.x, pin.y) == kBadgeFill, c.pinDrawn) << c.name << std::hex << " " << probe.At(pin.x, pin.y);
        EXPECT_FALSE(f.synth.m_plainDrawing) << c.name << ": the switch is only held while drawing";
    }
    RunMode.store(0);
    window->SetEditing(true, true);
}

// A Shift band toggles a selected module off: the base layer of the band
// left it out (it was selected), so the band's own list of components draws
// it while the band lasts, and each step repaints only the band's area.
TEST_F(SchematicWindowTest, ABandDrawsTheComponentsInsideIt) {
    CInstCustom& module = NewModule(40, 40, 2);
    Select({&module});
    window->Repaint();
    const RectF bounds = CInstHandle(&module).GetScaledGridRect(Zoom());
    // Inside the body, and the same place of the grid far right on empty sheet.
    const POINT body = Client(PointF{bounds.X + 3.5f * Zoom(), bounds.Y + 1.5f * Zoom()});
    const POINT empty{body.x + static_cast<LONG>(20 * Zoom()), body.y};
    const POINT from = Client(PointF{bounds.X - 2 * Zoom(), bounds.Y - 2 * Zoom()});
    const POINT to = Client(PointF{bounds.X + bounds.Width + 2 * Zoom(), bounds.Y + bounds.Height + 2 * Zoom()});
    window->OnLButtonDown(MK_LBUTTON | MK_SHIFT, from.x, from.y);
    const int64_t paintedBefore = window->PaintedPixels();
    window->OnMouseMove(MK_LBUTTON | MK_SHIFT, to.x, to.y);
    ASSERT_EQ(window->m_dragMode, 5);
    EXPECT_TRUE(Modifier().GetSelection().empty()) << "toggled off";
    const PixelProbe probe(*window->Window().Surface());
    EXPECT_NE(probe.At(body.x, body.y), probe.At(empty.x, empty.y)) << "the module is drawn";
    EXPECT_LT(window->PaintedPixels() - paintedBefore, int64_t{640} * 480) << "the band's area, not the window";
    window->OnLButtonUp(MK_SHIFT, to.x, to.y);
    EXPECT_EQ(window->m_dragMode, 0);
}

// The contents pass draws what its caller chooses: every component and link,
// pins only for modules without a panel of their own, no links at all, links
// filtered by the listed components, links over the components.
TEST_F(SchematicWindowTest, ContentsDrawingModes) {
    auto& holder = *static_cast<CInstCustom*>(Add(*f.root, 1, 60, 60, "holder"));
    // Right of the module, so that its link crosses the module's body.
    CInst* source = Add(holder, 11, 44, 11, "source");
    auto* inner = static_cast<CInstCustom*>(Add(holder, 1, 30, 10, "inner"));
    Add(*inner, 138, 1, 2, "in");
    inner->ArrangePorts();
    holder.LinkInsts(source, inner, 0, 0);
    const float z = kZoom;
    const RectF body{(inner->m_x - 1) * z, inner->m_y * z, inner->BodyWidth() * z, inner->BodyHeight() * z};
    const PointF from = CInstHandle(source).GetPinPosition(CInstHandle(source).GetInputCount(), z);
    const PointF to = CInstHandle(inner).GetPinPosition(0, z);
    struct Case {
        const char* name;
        bool pinsOnly;
        bool noLinks;
        bool filter;
        bool linksOnTop;
        std::vector<CInst*> include;
        std::vector<CInst*> exclude;
        bool bodyDrawn;
        bool linkDrawn;
        bool linkOverPin;
    };
    const Case cases[] = {
        {"everything", false, false, true, false, {}, {}, true, true, false},
        {"no links", false, true, true, false, {}, {}, true, false, false},
        {"pins only for framed modules", true, false, true, false, {}, {}, false, true, false},
        {"an excluded end takes its link along", false, false, true, false, {}, {source}, true, false, false},
        {"unfiltered, the link stays", false, false, false, false, {}, {source}, true, true, false},
        {"an included end keeps its link", false, false, true, false, {inner}, {}, true, true, false},
        {"links on top", false, false, true, true, {}, {}, true, true, true},
    };
    // Where the link crosses the body, as drawn with the links below.
    std::vector<uint32_t> linksBelow;
    auto aroundPin = [&](const PixelProbe& probe) {
        std::vector<uint32_t> pixels;
        for (int x = static_cast<int>(body.X + 2 * z); x <= static_cast<int>(body.X + body.Width - z); ++x) {
            const float y = to.Y + (from.Y - to.Y) * (static_cast<float>(x) - to.X) / (from.X - to.X);
            for (int dy = -1; dy <= 1; ++dy)
                pixels.push_back(probe.At(x, static_cast<int>(y) + dy));
        }
        return pixels;
    };
    for (const Case& c : cases) {
        Gdiplus::Bitmap bitmap(400, 260, Gdiplus::PixelFormat32bppARGB);
        {
            Gdiplus::Graphics graphics(bitmap);
            CInstCustomContents::DrawOptions options;
            options.pinsOnlyForFramed = c.pinsOnly;
            options.noLinks = c.noLinks;
            options.filterLinks = c.filter;
            options.linksOnTop = c.linksOnTop;
            holder.DrawContentsAt(graphics, z, PointF{0, 0}, c.include, c.exclude, options);
        }
        const PixelProbe probe(bitmap);
        const uint32_t middle = probe.At(static_cast<int>(body.X + body.Width / 2), static_cast<int>(body.Y + z));
        EXPECT_EQ((middle >> 24) != 0, c.bodyDrawn) << c.name;
        const int linkX = static_cast<int>((from.X + to.X) / 2);
        int linkPixels = 0;
        for (int y = static_cast<int>(std::min(from.Y, to.Y)) - 3; y <= static_cast<int>(std::max(from.Y, to.Y)) + 3; ++y)
            linkPixels += (probe.At(linkX, y) >> 24) != 0 ? 1 : 0;
        EXPECT_EQ(linkPixels > 0, c.linkDrawn) << c.name;
        if (std::string(c.name) == "everything") {
            linksBelow = aroundPin(probe);
        } else if (c.linkOverPin) {
            EXPECT_NE(aroundPin(probe), linksBelow) << c.name;
        }
    }
}

// Two panels answer a window-area question through one input: the one the
// engine's latest mouse event came through wins, else the first.
TEST_F(SchematicWindowTest, TheCurrentPanelsWindowAreaIsPreferred) {
    auto& module = *static_cast<CInstCustom*>(Add(*f.root, 1, 40, 40, "panels"));
    CInst* first = Add(module, CInstModuleGui::kFrontPanelId, 2, 2, "first");
    CInst* second = Add(module, CInstModuleGui::kFrontPanelId, 2, 8, "second");
    CInst* asker = Add(module, CInstModuleGui::kFrontPanelId, 20, 2, "asker");
    module.LinkInsts(first, asker, 0, 0);
    module.LinkInsts(second, asker, 0, 0);
    const RectF area{1, 1, 2, 2};
    auto owner = [&] {
        CSchematicControlArea* answer = asker->m_inputs[0]->R2L_GetWndArea(asker->NewTriggerId(), &area, 8.0f);
        return answer != nullptr ? static_cast<CInst*>(answer->GetOwner()) : nullptr;
    };
    f.synth.m_currentPanel = nullptr;
    EXPECT_EQ(owner(), first);
    f.synth.m_currentPanel = second;
    EXPECT_EQ(owner(), second);
    f.synth.m_currentPanel = nullptr;
}

// ---------------------------------------------------------------------------
// Painting.

// The overlay draws the selected components within the repainted part of
// the window: a panel drawn without its image (plain drawing) draws only its
// part inside that rectangle, or the whole panel for the whole window.
TEST_F(SchematicWindowTest, TheOverlayDrawsOnlyTheVisiblePartOfAPanel) {
    auto& module = *static_cast<CInstCustom*>(Add(*f.root, 1, 10, 20, "panelled"));
    CInstModuleGui& panel = AddPanel(module, 20, 12);
    auto* ink = new Ink(&module);
    module.GetContents().AddInst(ink);
    module.LinkInsts(&panel, ink, 0, 0);
    Select({&module});
    const float z = Zoom();
    const RectF area = CInstHandle(&module).GetGuiArea(z);
    const POINT corner = Client(PointF{module.m_x * z + area.X, module.m_y * z + area.Y});
    const RectF inner{static_cast<float>(corner.x), static_cast<float>(corner.y), area.Width, area.Height};
    ASSERT_GT(inner.Width, 4 * z);
    const POINT left{corner.x + static_cast<LONG>(inner.Width / 4), corner.y + static_cast<LONG>(inner.Height / 2)};
    const POINT right{corner.x + static_cast<LONG>(3 * inner.Width / 4), left.y};
    struct Case {
        const char* name;
        RectF view;
        bool rightDrawn;
    };
    const Case cases[] = {
        {"the left half repainted", RectF{0, 0, inner.X + inner.Width / 2, 480}, false},
        {"the whole window repainted", RectF{0, 0, 640, 480}, true},
    };
    f.synth.m_plainDrawing = true;
    for (const Case& c : cases) {
        Gdiplus::Bitmap bitmap(640, 480, Gdiplus::PixelFormat32bppARGB);
        {
            Gdiplus::Graphics graphics(bitmap);
            Modifier().DrawSelectionOverlay(graphics, c.view, true, false, true);
        }
        const PixelProbe probe(bitmap);
        EXPECT_EQ(probe.At(left.x, left.y), Ink::kColour) << c.name;
        EXPECT_EQ(probe.At(right.x, right.y) == Ink::kColour, c.rightDrawn) << c.name << std::hex << " "
                                                                            << probe.At(right.x, right.y);
    }
    f.synth.m_plainDrawing = false;
}

// A paint waits for the drawing lock another thread holds and draws its
// frame once it is free; it never gives the frame up and leaves the window
// blank.
TEST_F(SchematicWindowTest, APaintWaitsForTheDrawingLock) {
    struct Case {
        const char* name;
        Gdiplus::Rect area;
        bool whole;
    };
    const Case cases[] = {{"Repaint", {}, true}, {"RepaintArea", {20, 30, 200, 100}, false}};
    for (const Case& c : cases) {
        FillSurface();
        std::promise<void> held;
        std::atomic<bool> released{false};
        std::thread holder([&] {
            GuiLockGuard lock(&f.synth, GuiLockGuard::Wait);
            held.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            released = true;
        });
        held.get_future().wait();
        if (c.whole)
            window->Repaint();
        else
            window->RepaintArea(c.area);
        EXPECT_TRUE(released) << c.name << " drew while the lock was held";
        holder.join();
        const Gdiplus::Rect a = c.whole ? Gdiplus::Rect{0, 0, 640, 480} : c.area;
        const PixelProbe probe(*window->Window().Surface());
        EXPECT_EQ(probe.CountOther(kUntouched, a.X, a.Y, a.X + a.Width, a.Y + a.Height), a.Width * a.Height)
            << c.name << ": every pixel drawn";
    }
}

// A single selection's pin strips reach over its pins' name tabs, so the
// tabs are drawn; with more selected there are no tabs to reach.
TEST_F(SchematicWindowTest, PinStripsGrowOverTheTabsOfASingleSelection) {
    SetLabelText(CInstHandle(f.portA), "a\\nA long port name");
    const CInstHandle sub(f.sub);
    const RectF tab = Modifier().GetPinLabelRect(sub, 0);
    const RectF strip = sub.GetScaledGridRect(Zoom());
    ASSERT_LT(tab.X + 2, strip.X - Zoom()) << "the tab lies left of the strip";
    const POINT inTab = Client(PointF{tab.X + 2, tab.Y + tab.Height / 2});
    struct Case {
        const char* name;
        std::vector<CInst*> selection;
        bool tabDrawn;
    };
    const Case cases[] = {{"single selection", {f.sub}, true}, {"two selected", {f.sub, f.edit}, false}};
    for (const Case& c : cases) {
        Modifier().ClearSelection(false);
        for (CInst* component : c.selection)
            Modifier().AddToSelection(CInstHandle(component));
        FillSurface();
        window->RepaintPinStrips(sub, false);
        EXPECT_EQ(SurfaceAt(inTab) != kUntouched, c.tabDrawn) << c.name;
    }
}

// Mends: a patch was copied to the window with an unbounded source copy,
// which cleared the whole window around it to transparent.
TEST_F(SchematicWindowTest, Mends_ASinglePatchLeavesTheRestOfTheWindowAlone) {
    Select({f.sub});
    const CInstHandle sub(f.sub);
    const RectF bounds = sub.GetScaledGridRect(Zoom());
    const POINT body = Client(PointF{bounds.X + 2 * Zoom(), bounds.Y + Zoom()});
    struct Case {
        const char* name;
        std::function<void()> repaint;
    };
    const Case cases[] = {
        {"RepaintComponent", [&] { window->RepaintComponent(sub); }},
        {"RepaintPinStrips", [&] { window->RepaintPinStrips(sub, false); }},
    };
    for (const Case& c : cases) {
        FillSurface();
        c.repaint();
        EXPECT_NE(SurfaceAt(body), kUntouched) << c.name << ": the patch is drawn";
        EXPECT_EQ(SurfaceAt(POINT{600, 400}), kUntouched) << c.name << ": nothing else changes";
    }
}

// A component's partial repaint stays on its symbol: a module showing a
// framed panel leaves out the last 3 squares on the right and the bottom one.
TEST_F(SchematicWindowTest, AComponentAreaRepaintStaysOnTheSymbol) {
    struct Case {
        const char* name;
        bool panel;
        float cutWidth;
        float cutHeight;
    };
    const Case cases[] = {{"no panel", false, 0, 0}, {"framed panel", true, 3, 1}};
    const float z = Zoom();
    for (const Case& c : cases) {
        if (c.panel) {
            AddPanel(*f.sub, 14, 10);
            ASSERT_TRUE(CInstHandle(f.sub).IsGuiFramed());
        }
        const RectF bounds = CInstHandle(f.sub).GetScaledGridRect(z);
        const RectF symbol = CInstHandle(f.sub).GetSymbolRect(z);
        EXPECT_EQ(symbol.Width, bounds.Width - c.cutWidth * z) << c.name;
        EXPECT_EQ(symbol.Height, bounds.Height - c.cutHeight * z) << c.name;
        FillSurface();
        RECT area{0, 0, 640, 480};
        window->RepaintComponentArea(CInstHandle(f.sub), area);
        const POINT from = Client(PointF{symbol.X, symbol.Y});
        const POINT to = Client(PointF{symbol.X + symbol.Width, symbol.Y + symbol.Height});
        EXPECT_EQ(area.left, from.x) << c.name;
        EXPECT_EQ(area.top, from.y) << c.name;
        EXPECT_EQ(area.right, to.x) << c.name;
        EXPECT_EQ(area.bottom, to.y) << c.name;
        const POINT inside = Client(PointF{symbol.X + z, symbol.Y + z});
        const POINT cut = Client(PointF{bounds.X + bounds.Width - z, bounds.Y + bounds.Height - z / 2});
        EXPECT_NE(SurfaceAt(inside), kUntouched) << c.name;
        EXPECT_EQ(SurfaceAt(cut) == kUntouched, c.panel) << c.name;
    }
}

// A component repainted alone looks as the whole window's paint drew it: its
// patch is drawn with the base layer's smoothing, not with hard edges.
TEST_F(SchematicWindowTest, AComponentRepaintedAloneLooksAsTheWholePaintDrewIt) {
    const float z = Zoom();
    const RectF symbol = CInstHandle(f.sub).GetSymbolRect(z);
    const POINT from = Client(PointF{symbol.X, symbol.Y});
    const POINT to = Client(PointF{symbol.X + symbol.Width, symbol.Y + symbol.Height});
    const auto symbolPixels = [&] {
        const PixelProbe probe(*window->Window().Surface());
        std::vector<uint32_t> pixels;
        for (LONG y = from.y; y < to.y; ++y)
            for (LONG x = from.x; x < to.x; ++x)
                pixels.push_back(probe.At(x, y));
        return pixels;
    };
    window->Repaint();
    const std::vector<uint32_t> whole = symbolPixels();
    RECT area{0, 0, 640, 480};
    window->RepaintComponentArea(CInstHandle(f.sub), area);
    const std::vector<uint32_t> alone = symbolPixels();
    ASSERT_EQ(alone.size(), whole.size());
    int differing = 0;
    for (size_t i = 0; i < whole.size(); ++i)
        differing += alone[i] != whole[i] ? 1 : 0;
    EXPECT_EQ(differing, 0);
}

// The window's repaint rectangles are rounded half away from zero, each of
// x, y, width and height on its own.
TEST_F(SchematicWindowTest, RepaintRectanglesRoundHalvesAwayFromZero) {
    struct Case {
        RectF given;
        RectF rounded;
    };
    const Case cases[] = {
        {{0.5f, -0.5f, 2.5f, -2.5f}, {1, -1, 3, -3}},
        {{1.49f, -1.49f, 1.51f, -1.51f}, {1, -1, 2, -2}},
        {{0, -0.0f, 7, 1e6f + 0.5f}, {0, 0, 7, 1e6f + 1}},
    };
    for (const Case& c : cases) {
        const RectF r = RoundRectF(c.given);
        EXPECT_EQ(r.X, c.rounded.X) << c.given.X;
        EXPECT_EQ(r.Y, c.rounded.Y) << c.given.Y;
        EXPECT_EQ(r.Width, c.rounded.Width) << c.given.Width;
        EXPECT_EQ(r.Height, c.rounded.Height) << c.given.Height;
    }
    // A component's repaint at a view origin of half a pixel.
    CInstHandle(f.root).SetViewOrigin(PointF{-0.5f, 0.5f});
    const RectF symbol = CInstHandle(f.sub).GetSymbolRect(Zoom());
    RECT area{0, 0, 640, 480};
    window->RepaintComponentArea(CInstHandle(f.sub), area);
    EXPECT_EQ(area.left, std::lround(symbol.X + 0.5f)) << "x + 0.5 rounded up";
    EXPECT_EQ(area.top, std::lround(symbol.Y - 0.5f)) << "y - 0.5 rounded away from zero";
    CInstHandle(f.root).SetViewOrigin(PointF{0, 0});
}

// While the pointer rests on "Add to Toolbox" under a mixed selection, the
// components it would leave out are greyed instead of highlighted.
TEST_F(SchematicWindowTest, HoveringAddToToolboxGreysWhatItLeavesOut) {
    Select({f.sub, f.edit});
    int button = -1;
    for (int i = 0; i < Modifier().GetActionButtonCount(); ++i)
        if (Modifier().GetActionButtonType(i) == 5)
            button = i;
    ASSERT_GE(button, 0) << "the mixed selection offers Add to Toolbox";
    const RectF buttonRect = Modifier().GetActionButtonRect(button);
    auto pixelsOf = [&](CInst* component) {
        window->Repaint();
        // Inside the bounds, clear of the outline and the action bar below.
        const RectF r = CInstHandle(component).GetScaledGridRect(Zoom());
        const POINT from = Client(PointF{r.X + Zoom(), r.Y + Zoom()});
        const POINT to = Client(PointF{r.X + r.Width - Zoom(), r.Y + r.Height - Zoom()});
        const PixelProbe probe(*window->Window().Surface());
        std::vector<uint32_t> pixels;
        for (LONG y = from.y; y < to.y; ++y)
            for (LONG x = from.x; x < to.x; ++x)
                pixels.push_back(probe.At(x, y));
        return pixels;
    };
    const std::vector<uint32_t> edit = pixelsOf(f.edit);
    const std::vector<uint32_t> module = pixelsOf(f.sub);
    window->UpdateActionBarHover(PointF{buttonRect.X + buttonRect.Width / 2, buttonRect.Y + buttonRect.Height / 2});
    ASSERT_EQ(window->GetHoveredActionButton(), button);
    EXPECT_NE(pixelsOf(f.edit), edit) << "the edit box is greyed";
    EXPECT_EQ(pixelsOf(f.sub), module) << "the module keeps its highlight";
}

// A pan at a zoom of at most 4 draws the whole sheet once; each step shows
// the visible part of that picture. Closer in there is no picture.
TEST_F(SchematicWindowTest, APanAtSmallZoomShowsTheSheetPicture) {
    // Far enough from the corner to stay in view after the pan.
    CInstCustom& distant = NewModule(60, 40, 2);
    struct Case {
        float zoom;
        bool snapshot;
    };
    const Case cases[] = {{4.0f, true}, {8.0f, false}};
    for (const Case& c : cases) {
        f.root->m_zoom = c.zoom;
        Modifier().SetViewOrigin(PointF{0, 0});
        window->Repaint();
        WindowInput alt;
        alt.kind = WindowInput::Kind::KeyDown;
        alt.virtualKey = VK_MENU;
        alt.sidedKey = VK_LMENU;
        UpdateKeyState(alt);
        WindowInput press;
        press.kind = WindowInput::Kind::ButtonDown;
        press.button = 1;
        press.modifiers = kInputAlt;
        UpdateKeyState(press);
        // A press and move of their own: the window passes over a move to where the last one was.
        const POINT from{static_cast<LONG>(560 + 10 * c.zoom), 450};
        window->OnLButtonDown(MK_LBUTTON, from.x, from.y);
        ASSERT_EQ(window->m_dragMode, 1) << c.zoom;
        const Gdiplus::Bitmap* snapshot = window->GetSheetSnapshot();
        EXPECT_EQ(snapshot != nullptr, c.snapshot) << c.zoom;
        window->OnMouseMove(MK_LBUTTON, from.x - 40, from.y - 24);
        EXPECT_EQ(Modifier().GetViewOrigin().X, 40.0f) << c.zoom;
        EXPECT_EQ(window->GetSheetSnapshot(), snapshot) << c.zoom << ": drawn once";
        if (snapshot != nullptr) {
            const PixelProbe picture(*const_cast<Gdiplus::Bitmap*>(snapshot));
            const PixelProbe shown(*window->Window().Surface());
            // The module and the sheet beside it, where the view now shows them.
            const RectF r = CInstHandle(&distant).GetScaledGridRect(c.zoom);
            for (const PointF& p : {PointF{r.X + 2 * c.zoom, r.Y + c.zoom}, PointF{r.X - 3 * c.zoom, r.Y}}) {
                const POINT view = Client(p);
                EXPECT_EQ(shown.At(view.x, view.y), picture.At(static_cast<int>(p.X), static_cast<int>(p.Y)))
                    << p.X << ", " << p.Y;
            }
        }
        window->OnLButtonUp(0, from.x - 40, from.y - 24);
        EXPECT_EQ(window->GetSheetSnapshot(), nullptr) << c.zoom;
        ResetKeyState();
    }
}

// ---------------------------------------------------------------------------
// Dropped files and text.

class DroppedFilesTest : public SchematicWindowTest {
protected:
    CString WriteFile(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = m_folder.Path(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return CString(path.string().c_str());
    }
    CString WriteModuleFile(const std::string& name) {
        CModule entry("Gain", "Effects", f.sub);
        const CString path = CString(m_folder.Path(name).string().c_str());
        EXPECT_TRUE(entry.SaveToFile(path));
        return path;
    }
    DROPEFFECT Drop(const FileDragInput& input, POINT at) {
        COleDataObject data(input);
        window->OnDragEnterFiles(&data, 0, at);
        return window->OnDropFiles(&data, DROPEFFECT_COPY, at);
    }
    static FileDragInput Files(std::vector<std::string> paths) {
        FileDragInput input;
        input.kind = FileDragInput::Kind::Drop;
        input.hasFiles = true;
        input.paths = std::move(paths);
        return input;
    }
    std::vector<CInst*> Added(size_t before) {
        const auto& list = f.root->GetContents().m_insts;
        return {list.begin() + static_cast<std::ptrdiff_t>(before), list.end()};
    }
    static CString TextOf(CInst* component) {
        return static_cast<CInstMultiLineEdit*>(component)->GetState().text;
    }

    TemporaryFolder m_folder;
};

TEST_F(DroppedFilesTest, ModuleTextFilesAndTextLandAtThePointOneStepEach) {
    const Bytes loaded = f.Bytes();
    const CString hom = WriteModuleFile("gain.hom");
    const CString txt = WriteFile("notes.TXT", "first line\r\nsecond");
    const CString other = WriteFile("picture.png", "not placed");
    const size_t count = f.root->GetContents().m_insts.size();
    const POINT at{400, 320};
    const std::vector<std::string> paths = {hom.GetString(), txt.GetString(), other.GetString()};

    // Dragging over the sheet is accepted when no control takes the files.
    COleDataObject over(Files(paths));
    EXPECT_EQ(window->OnDragOverFiles(&over, 0, at), DROPEFFECT_COPY);
    EXPECT_EQ(Drop(Files(paths), at), DROPEFFECT_COPY);
    const std::vector<CInst*> added = Added(count);
    ASSERT_EQ(added.size(), 2u) << "the module and the text; the picture is ignored";
    EXPECT_TRUE(added[0]->IsModule());
    EXPECT_EQ(static_cast<CInstCustom*>(added[0])->GetContents().m_insts.size(),
              f.sub->GetContents().m_insts.size());
    EXPECT_EQ(added[1]->GetPrimitiveId(), 236);
    EXPECT_EQ(TextOf(added[1]), CString("first line\r\nsecond"));
    EXPECT_EQ(CInstHandle(added[1]).GetGridRect().width, 70);
    // Both at the drop point (a grid step of placement care allowed).
    const float z = Zoom();
    for (CInst* component : added) {
        EXPECT_NEAR(component->m_x, at.x / z, 3.0f);
        EXPECT_NEAR(component->m_y, at.y / z, 3.0f);
    }
    EXPECT_EQ(Done(), 2u) << "each dropped file is its own step";
    window->UndoLast();
    window->UndoLast();
    EXPECT_EQ(f.Bytes(), loaded);

    // Dragged text becomes a text component too.
    FileDragInput text;
    text.kind = FileDragInput::Kind::Drop;
    text.hasText = true;
    text.text = std::string("dropped words\0tail", 18);
    EXPECT_EQ(Drop(text, at), DROPEFFECT_COPY);
    const std::vector<CInst*> texts = Added(count);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(TextOf(texts[0]), CString("dropped words"));
    window->UndoLast();
    EXPECT_EQ(f.Bytes(), loaded);

    // Without editing nothing lands on the sheet.
    window->SetEditing(false, false);
    COleDataObject refused(Files(paths));
    EXPECT_EQ(window->OnDragOverFiles(&refused, 0, at), DROPEFFECT_NONE);
    EXPECT_EQ(Drop(Files(paths), at), DROPEFFECT_NONE);
    EXPECT_EQ(f.root->GetContents().m_insts.size(), count);
}

// ---------------------------------------------------------------------------
// Toolbox entries.

// Mends: a module copied for the toolbox kept only positions in the
// engine's image list, so its bitmaps were lost in the entry and its file.
TEST_F(SchematicWindowTest, Mends_AToolboxEntryKeepsItsBitmapsThroughSaveAndReload) {
    Gdiplus::Bitmap picture(3, 2, Gdiplus::PixelFormat32bppARGB);
    picture.SetPixel(1, 1, 0xff112233);
    Bytes png;
    ASSERT_TRUE(picture.SavePng(png));
    auto* file = static_cast<CInstBitmapFile*>(Add(*f.sub, 105, 10, 12, "picture"));
    {
        Bytes record{0};
        const uint32_t length = static_cast<uint32_t>(png.size());
        for (int i = 0; i < 4; ++i)
            record.push_back(static_cast<uint8_t>(length >> (8 * i)));
        record.insert(record.end(), png.begin(), png.end());
        CMemFile memory(record.data(), static_cast<UINT>(record.size()));
        CArchive in(&memory, CArchive::load);
        file->LoadBinData(in, 156);
    }
    ASSERT_NE(file->GetImage(), nullptr);

    CModule entry("Picture", "Other", f.sub);
    EXPECT_EQ(f.synth.m_imagesByReference, 1) << "switched on again";
    TemporaryFolder folder;
    const CString path = CString(folder.Path("picture.hom").string().c_str());
    ASSERT_TRUE(entry.SaveToFile(path));
    std::ifstream stream(folder.Path("picture.hom"), std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    EXPECT_NE(saved.find(std::string(png.begin(), png.end())), std::string::npos) << "the file holds the pixels";

    CModule reloaded;
    short version = 0;
    ASSERT_TRUE(reloaded.LoadFromFile(path, false, version));
    ASSERT_NE(reloaded.GetComponent(), nullptr);
    CInstBitmapFile* copy = nullptr;
    for (CInst* component : reloaded.GetComponent()->GetContents().m_insts)
        if (component->GetLabel() == CString("picture"))
            copy = static_cast<CInstBitmapFile*>(component);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->GetImage(), nullptr);
    Gdiplus::Bitmap* pixels = copy->GetImage()->GetSourceBitmap();
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->GetWidth(), 3u);
    Gdiplus::ARGB colour = 0;
    pixels->GetPixel(1, 1, &colour);
    EXPECT_EQ(colour, 0xff112233u);
}

// ---------------------------------------------------------------------------
// Port texts and previews.

TEST_F(SchematicWindowTest, PortTextsSplitAtBackslashN) {
    const Bytes loaded = f.Bytes();
    auto* port = static_cast<CInstAllIn*>(f.portA);
    struct Case {
        const char* typed;
        const char* label;
        const char* name;
    };
    const Case cases[] = {
        {"Gain\\nLevel", "Gain", "Level"},
        {"Gain\\n", "Gain", "<0>"},
        {"Gain", "Gain", ""},
        {"\\nLevel\\nmore", "", "Level\\nmore"},
    };
    for (const Case& c : cases) {
        window->PerformAction(new CActionRenameComponent(&Modifier(), CInstHandle(port), c.typed));
        EXPECT_EQ(port->GetLabel(), CString(c.label)) << c.typed;
        EXPECT_EQ(port->m_text, CString(c.name)) << c.typed;
        EXPECT_EQ(GetPortText(CInstHandle(port)), CString(c.typed)) << c.typed;
    }
    // The module's pin shows the port name.
    window->PerformAction(new CActionRenameComponent(&Modifier(), CInstHandle(port), "Gain\\nLevel"));
    EXPECT_EQ(CInstHandle(f.sub).GetPinName(0), CString("Level"));
    // Other components keep the text whole.
    SetLabelText(CInstHandle(f.number), "a\\nb");
    EXPECT_EQ(f.number->GetLabel(), CString("a\\nb"));
    SetLabelText(CInstHandle(f.number), "number");
    while (window->CanUndo())
        window->UndoLast();
    EXPECT_EQ(f.Bytes(), loaded);
}

TEST_F(SchematicWindowTest, PreviewFitsTheContentsWithItsMinimums) {
    auto& empty = *static_cast<CInstCustom*>(Add(*f.root, 1, 40, 40, "empty"));
    auto& wide = *static_cast<CInstCustom*>(Add(*f.root, 1, 40, 50, "wide"));
    // One module child whose bounds end at (106, 63).
    Add(wide, 1, 100, 60, "far");
    float extentWidth = 0;
    float extentHeight = 0;
    wide.GetContents().GetExtent(extentWidth, extentHeight);
    ASSERT_EQ(extentWidth, 106.0f);
    ASSERT_EQ(extentHeight, 63.0f);
    struct Case {
        CInstCustom* module;
        float width;
        float height;
        float zoom;
    };
    const Case cases[] = {
        {&empty, 110, 78, 2.0f},  // both minimums, 55 x 39
        {&empty, 55, 78, 1.0f},   // the width decides
        {&empty, 110, 19.5f, 0.5f},
        {&wide, 222, 136, 2.0f},  // extent plus 5
        {&wide, 111, 136, 1.0f},
        {&empty, 0, 0, 0.00001f},  // never below the smallest zoom
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ModulePreview(c.module).FitZoom(c.width, c.height), c.zoom)
            << c.module->GetLabel().GetString() << " " << c.width << " x " << c.height;

    // The empty module's text, only in a box large enough for it.
    auto pixelsIn = [](CInstCustom& module, float width, float height) {
        Gdiplus::Bitmap bitmap(200, 100, Gdiplus::PixelFormat32bppARGB);
        ModulePreview preview(&module);
        {
            Gdiplus::Graphics graphics(bitmap);
            preview.Draw(graphics, RectF{0, 0, width, height});
        }
        return PixelProbe(bitmap).CountOther(0, 0, 0, 200, 100);
    };
    EXPECT_GT(pixelsIn(empty, 120, 40), 0);
    EXPECT_EQ(pixelsIn(empty, 50, 40), 0);
    EXPECT_GT(pixelsIn(wide, 120, 80), 0) << "the contents drawn";
}

}  // namespace

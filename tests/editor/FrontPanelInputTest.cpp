// Front-panel input on the headless backend: what the window sends to the
// module under the pointer, in which order and where, for each gesture; the
// nested panel's control sees the same records relative to itself.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/GuiMouseEvent.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "core/ModulePorts.h"
#include "editor/InstHandle.h"
#include "editor/SchematicWnd.h"
#include "engine/RunMode.h"
#include "engine/StreamInterfaces.h"
#include "engine/Synth.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"

namespace {

struct Record {
    int kind;
    float x, y;
    bool operator==(const Record&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Record& r) {
    return out << "{" << r.kind << ", " << r.x << ", " << r.y << "}";
}

// The root module, recording what the window hands it.
class RecordingModule : public CInstCustom {
public:
    using CInstCustom::CInstCustom;
    void OnGuiMouse(GuiMouseEvent* event) override {
        records.push_back({event->kind, event->x, event->y});
        wheels.push_back(event->wheel);
        files = event->files;
        CInstCustom::OnGuiMouse(event);
    }
    std::vector<Record> records;
    std::vector<float> wheels;
    std::vector<std::string> files;
};

// A control under the nested panel: the whole panel is its item; it takes
// the capture on a press and lets it go on the captured release.
class Control : public CInst, public IKeyComponent {
public:
    explicit Control(CInstCustom* parent) : CInst(0, parent->GetSynth(), parent, 0, 0) {
        m_inputs.push_back(std::make_unique<CConnectorIn>(this, 0, 0, 0));
        m_inputs.back()->SetType(ConnectorType::View);
        m_info.m_owner = this;
    }
    void L2R_Mouse(uint32_t, GuiMouseEvent* event, int) override {
        records.push_back({event->kind, event->x, event->y});
        event->handled = true;
        if (event->kind == GuiMouseEvent::kLeftDown || event->kind == GuiMouseEvent::kRightDown)
            m_inputs[0]->R2L_CaptureMouse(NewTriggerId());
        if (event->kind == GuiMouseEvent::kLeftUpCaptured)
            m_inputs[0]->R2L_ReleaseMouse(NewTriggerId());
    }
    MousePositionInfo* L2R_GetMousePositionInfo(uint32_t, const Gdiplus::PointF&, int) override { return &m_info; }
    void OnKey(int virtualKey, int, int) override { keys.push_back(virtualKey); }

    std::vector<Record> records;
    std::vector<int> keys;

private:
    MousePositionInfo m_info;
};

class FrontPanelInput : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterAllCreators();
        SetWindowBackend(&m_backend);
        RunMode.store(2);
        m_engine = std::make_unique<CSynth>();
        BuildPanels();
        m_host = m_backend.CreateChild(0, WindowBounds{0, 0, 400, 300}, true, 0);
        m_window = std::make_unique<CSchematicWnd>();
        ASSERT_TRUE(m_window->CreateEx(0, "panel", CSchematicWnd::kChildVisibleStyle, 0, 0, 160, 80, m_host));
        m_window->BindEngine(m_engine.get());
        m_window->SetEditing(false, false);
        m_engine->m_schematicWindow = m_window.get();
        CInstCustom* top = m_engine->GetTopModule();
        top->m_zoom = 8;
        top->m_viewX = 80;
        top->m_viewY = 80;
    }

    void TearDown() override {
        m_window.reset();
        m_engine.reset();
        SetWindowBackend(nullptr);
        ResetProcessState();
    }

    CInstModuleGui* AddPanel(CInstCustom& module, float width, float height, float x, float y) {
        auto* panel = static_cast<CInstModuleGui*>(
            CreateInstById(CInstModuleGui::kFrontPanelId, m_engine.get(), &module, 0, 0));
        module.GetContents().AddInst(panel);
        panel->m_snap.m_bits = 0;
        panel->m_inner = PanelRect{0, 0, width, height};
        panel->m_boxWidth = width;
        panel->m_boxHeight = height;
        panel->m_positionX = x;
        panel->m_positionY = y;
        return panel;
    }

    // The root at (10, 10) shows a 20 x 10 panel at the window's corner; a
    // nested module's 4 x 4 panel lies at (2, 3) in it, all control.
    void BuildPanels() {
        CInstCustom* top = m_engine->GetTopModule();
        m_root = new RecordingModule(0, m_engine.get(), top, 10, 10);
        top->GetContents().AddInst(m_root);
        m_rootPanel = AddPanel(*m_root, 20, 10, 0, 0);
        auto* nested = new CInstCustom(1, m_engine.get(), m_root, 30, 30);
        m_root->GetContents().AddInst(nested);
        auto* port = static_cast<CInstAllIn*>(CreateInstById(138, m_engine.get(), nested, 0, 0));
        nested->GetContents().AddInst(port);
        port->SetOutputType(0, ConnectorType::View);
        nested->ArrangePorts();
        m_nestedPanel = AddPanel(*nested, 4, 4, 2, 3);
        nested->LinkInsts(port, m_nestedPanel, 0, 0);
        m_control = new Control(nested);
        nested->GetContents().AddInst(m_control);
        nested->LinkInsts(m_nestedPanel, m_control, 0, 0);
        m_root->LinkInsts(m_rootPanel, nested, 0, 0);
    }

    void Hover(bool on) {
        m_rootPanel->m_hoverDefault = on;
        m_nestedPanel->m_hoverDefault = on;
    }

    std::vector<int> Kinds() const {
        std::vector<int> kinds;
        for (const Record& r : m_root->records)
            kinds.push_back(r.kind);
        return kinds;
    }

    HeadlessWindowBackend m_backend;
    ManualMode m_manual;
    std::unique_ptr<CSynth> m_engine;
    std::unique_ptr<CSchematicWnd> m_window;
    NativeWindowId m_host = 0;
    RecordingModule* m_root = nullptr;
    CInstModuleGui* m_rootPanel = nullptr;
    CInstModuleGui* m_nestedPanel = nullptr;
    Control* m_control = nullptr;
};

// Client (24, 32) is grid (13, 14) on the sheet: (3, 4) in the root panel,
// (1, 1) in the nested one.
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
        {"files", [&](const CInstHandle& h) { return h.SendGuiFiles(K::kFileDragOver, {"a.wav", "b.wav"}, onControl, 8); }, true, Record{11, 13, 14}, 0, {"a.wav", "b.wav"}},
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

// Presses injected into the window over a module switched to its properties
// panel: each reaches the editor panel under it, the owner takes the edit,
// and the owner's output fires with the ids the editor's output sent.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "components/generic/InstAllEdit.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "core/Link.h"
#include "core/ModulePorts.h"
#include "core/PropertyPanel.h"
#include "editor/SchematicWnd.h"
#include "engine/Synth.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowInput.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

// Pixels per grid unit, so the 16 pixels of the colour drag are two units.
constexpr float kClickZoom = 8.0f;
// The properties panel is framed: its contents start a grid unit in.
constexpr float kInnerCorner = 1.0f;
// The virtual-key code of the Enter key.
constexpr unsigned kReturn = 0x0D;

struct ClickedEditor {
    short id;
    // The editor panel's place in the properties panel, in grid units.
    float x;
    float y;
};

// Float box, Boolean box, button, colour.
constexpr ClickedEditor kFloatBox{11, 1.0f, 1.0f};
constexpr ClickedEditor kBooleanBox{406, 15.0f, 1.0f};
constexpr ClickedEditor kButton{17, 1.0f, 9.0f};
constexpr ClickedEditor kColour{403, 15.0f, 9.0f};

// Builds a root module with one owner of each kind, shows its properties panel in a headless
// window, and places the four editors at known spots. Tests attach recorders with Watch, inject
// mouse or key input, and compare the trigger ids seen inside the editor with those the owner
// sends.
class PropertyEditorClicks : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterAllCreators();
        // Must be in place before the host and the schematic window are created, since both come
        // from this backend.
        SetWindowBackend(&m_backend);
        // The run mode is shared by the whole process, so its old value is kept for TearDown to
        // restore.
        m_runMode = RunMode.load();
        RunMode.store(2);
        m_engine = std::make_unique<CSynth>();
        m_host = m_backend.CreateChild(0, WindowBounds{0, 0, 400, 300}, true, 0);
        m_window = std::make_unique<CSchematicWnd>();
        ASSERT_TRUE(m_window->CreateEx(0, "panel", CSchematicWnd::kChildVisibleStyle, 0, 0, 400, 300, m_host));
        m_window->BindEngine(m_engine.get());
        m_window->SetEditing(false, false);
        m_engine->m_schematicWindow = m_window.get();
        // The window holds the focus at the start, so a test can tell that a field has opened by
        // seeing the focus elsewhere.
        m_backend.SetInputFocus(m_window->GetSafeHwnd());
        // The root's box corner is the window's: a pixel is an eighth of a grid unit.
        CInstCustom* top = m_engine->GetTopModule();
        top->m_zoom = kClickZoom;
        // The root sits at grid position 10, which is 80 pixels at zoom 8. Scrolling the view by
        // 80 cancels that on both axes.
        top->m_viewX = 80;
        top->m_viewY = 80;
        m_root = new CInstCustom(0, m_engine.get(), top, 10, 10);
        top->GetContents().AddInst(m_root);
        AddPanel(CInstModuleGui::kFrontPanelId, 4);
        AddPanel(CInstModuleGui::kPropertiesPanelId, 30);
        short y = 40;
        for (const ClickedEditor& editor : {kFloatBox, kBooleanBox, kButton, kColour}) {
            CInst* owner = CreateInstById(editor.id, m_engine.get(), m_root, 4, y);
            ASSERT_NE(owner, nullptr) << editor.id;
            m_root->GetContents().AddInst(owner);
            // Its editor shows in the properties panel.
            owner->ToggleEdit();
            y = static_cast<short>(y + 12);
        }
        // Comes after the properties panel and the owners with their open editors have been added,
        // so that there is something to show.
        m_root->ToggleProperties();
        ASSERT_TRUE(m_root->ShowsPropertiesPanel());
        // Refitted into its frame, however wide it was set.
        ASSERT_EQ(m_root->m_currentGui->m_inner.x, kInnerCorner);
        ASSERT_EQ(m_root->m_currentGui->m_inner.y, kInnerCorner);
        for (const ClickedEditor& editor : {kFloatBox, kBooleanBox, kButton, kColour}) {
            PropertyPanel* panel = Owner(editor)->GetEditObject();
            ASSERT_NE(panel, nullptr) << editor.id;
            ASSERT_NE(panel->m_module, nullptr) << editor.id;
            std::vector<CInstModuleGui*> panels;
            std::vector<CInstWirelessIn*> inputs;
            panel->CollectGuiItems(panels, inputs);
            // Only the first panel is moved, so an editor with several would leave some of them at
            // unknown places.
            ASSERT_EQ(panels.size(), 1u) << editor.id;
            panels[0]->m_positionX = editor.x;
            panels[0]->m_positionY = editor.y;
        }
    }

    void TearDown() override {
        // The window is bound to the engine and goes first. Both go before the backend is
        // withdrawn.
        m_window.reset();
        m_engine.reset();
        SetWindowBackend(nullptr);
        RunMode.store(m_runMode);
    }

    void AddPanel(short id, short x) {
        auto* panel = static_cast<CInstModuleGui*>(CreateInstById(id, m_engine.get(), m_root, x, 2));
        m_root->GetContents().AddInst(panel);
        panel->m_snap.m_bits = 0;
        panel->m_inner = PanelRect{0.0f, 0.0f, 34.0f, 22.0f};
        panel->m_boxWidth = 34.0f;
        panel->m_boxHeight = 22.0f;
        // Only the properties panel gets a wireless input, linked from the panel's output. The
        // link must exist before the wireless is told that its input changed.
        if (id == CInstModuleGui::kPropertiesPanelId) {
            CInst* wireless = CreateInstById(401, m_engine.get(), m_root, 40, 2);
            m_root->GetContents().AddInst(wireless);
            m_root->LinkInsts(panel, wireless, 0, 0);
            wireless->OnInputLinksChanged(0);
        }
    }

    // The primitive id is enough to find an owner because SetUp adds one component of each kind.
    // The result is null when the sheet has none.
    CInst* Owner(const ClickedEditor& editor) {
        for (CInst* inst : m_root->GetContents().m_insts)
            if (inst->GetPrimitiveId() == editor.id)
                return inst;
        return nullptr;
    }

    // The owner's output 0, and what feeds its editor's output 0 inside the
    // editor, watched.
    struct Watches {
        TriggerRecorder* owner;
        TriggerRecorder* editor;
    };
    // Call it before the input is injected, since the recorders see only what arrives after they
    // are linked. The given output applies to the owner; the editor side watches output port 0.
    Watches Watch(const ClickedEditor& editor, int ownerOutput) {
        CInst* owner = Owner(editor);
        auto* ownerWatch = new TriggerRecorder(m_root, 1);
        m_root->GetContents().AddInst(ownerWatch);
        m_root->LinkInsts(owner, ownerWatch, ownerOutput, 0);
        CInstCustom* module = owner->GetEditObject()->m_module;
        auto* editorWatch = new TriggerRecorder(module, 1);
        module->GetContents().AddInst(editorWatch);
        // The port passes on what reaches its inner input. Linking the recorder to the sources of
        // those links shows it the same triggers while they are still inside the editor.
        for (CLink* link : module->m_outputPorts[0]->m_inputs[0]->GetLinks())
            module->LinkInsts(link->m_source->GetOwner(), editorWatch, link->m_source->GetIndex(), 0);
        return {ownerWatch, editorWatch};
    }

    // Grid units of the properties panel, in the editor's panel, to pixels.
    static int Pixel(float panel, float offset) {
        // The frame corner is added first. For the Float box, an offset of 3 gives (1 + 1 + 3) * 8
        // = 40 pixels.
        return static_cast<int>((kInnerCorner + panel + offset) * kClickZoom);
    }

    void Click(const ClickedEditor& editor, float dx, float dy) {
        const int x = Pixel(editor.x, dx);
        const int y = Pixel(editor.y, dy);
        const NativeWindowId window = m_window->GetSafeHwnd();
        // The pointer is moved to the spot with no button down before the press, as a real mouse
        // would arrive there.
        m_backend.Move(window, x, y, 0);
        m_backend.Press(window, 1, x, y);
        m_backend.Release(window, 1, x, y);
        // Advances the manual clock after the release, so that work waiting on it is done before
        // the test reads any output.
        m_manual.Advance(1000);
    }

    // Declared before the engine and the window, so it is still alive when they are destroyed.
    HeadlessWindowBackend m_backend;
    ManualMode m_manual;
    std::unique_ptr<CSynth> m_engine;
    std::unique_ptr<CSchematicWnd> m_window;
    NativeWindowId m_host = 0;
    CInstCustom* m_root = nullptr;
    int m_runMode = 0;
};

TEST_F(PropertyEditorClicks, PressesOnTheCheckBoxAndTheButtonReachTheirOwners) {
    struct Case {
        ClickedEditor editor;
        int clicks;
    };
    for (const Case& c : {Case{kBooleanBox, 2}, Case{kButton, 2}}) {
        SCOPED_TRACE(c.editor.id);
        const Watches watches = Watch(c.editor, 0);
        std::vector<bool> values;
        for (int i = 0; i < c.clicks; ++i) {
            Click(c.editor, 3.0f, 1.5f);
            // Read after each click with a fresh trigger id, to see the box switch on and then off
            // again.
            if (c.editor.id == kBooleanBox.id)
                values.push_back(Owner(c.editor)->m_outputs[0]->GetBoolean(m_root->NewTriggerId()));
        }
        // Stops the test unless each click sent exactly one trigger; the next line reads the first
        // two ids.
        ASSERT_EQ(watches.editor->Ids().size(), static_cast<size_t>(c.clicks));
        EXPECT_NE(watches.editor->Ids()[0], watches.editor->Ids()[1]);
        // Equal lists mean that the owner fired once for each editor trigger, in the same order
        // and with the same id, not one of its own.
        EXPECT_EQ(watches.owner->Ids(), watches.editor->Ids());
        if (c.editor.id == kBooleanBox.id) {
            EXPECT_EQ(values, (std::vector<bool>{true, false}));
        }
    }
}

TEST_F(PropertyEditorClicks, AClickOpensTheFloatEditorsFieldAndTypingSetsTheOwner) {
    const Watches watches = Watch(kFloatBox, 0);
    Click(kFloatBox, 3.0f, 1.5f);
    const NativeWindowId field = m_backend.FocusWindow();
    // If no field had opened, the typing below would go to the schematic window.
    ASSERT_NE(field, m_window->GetSafeHwnd()) << "the press opened no field";
    m_backend.Type(field, "7.5");
    m_backend.Stroke(field, kReturn);
    CInst* owner = Owner(kFloatBox);
    EXPECT_FLOAT_EQ(owner->m_outputs[0]->GetFloat(m_root->NewTriggerId()), 7.5f);
    // Two empty lists would compare equal, so the comparison needs at least one trigger to mean
    // anything.
    ASSERT_FALSE(watches.editor->Ids().empty());
    EXPECT_EQ(watches.owner->Ids(), watches.editor->Ids());
}

// Pressed in its middle and dragged two grid units up, a step a pixel: each
// bar raises its channel by 16.
TEST_F(PropertyEditorClicks, DraggingAColourBarUpRaisesThatChannelOfTheOwner) {
    struct Case {
        const char* bar;
        float x;
        Gdiplus::ARGB shift;
    };
    // The shift is the channel's place in an ARGB value: red in bits 16 to 23, green in 8 to 15,
    // blue in 0 to 7.
    const Case cases[] = {{"red", 7.0f, 16}, {"green", 10.5f, 8}, {"blue", 14.0f, 0}};
    CInst* owner = Owner(kColour);
    const Watches watches = Watch(kColour, 0);
    const NativeWindowId window = m_window->GetSafeHwnd();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bar);
        // Read again for each bar, because the drags add up on the same owner. The color is copied
        // out here, before the drag changes it.
        const Gdiplus::ARGB before = *owner->m_outputs[0]->GetColor(m_root->NewTriggerId(), 0);
        // Drops the ids of the previous bar's drag, so that the comparison at the end covers this
        // drag alone.
        watches.owner->Clear();
        watches.editor->Clear();
        const int x = Pixel(kColour.x, c.x);
        // For every bar this is (1 + 9 + 4) * 8 = 112, and the two moves below go on to 104 and
        // 96.
        const int y = Pixel(kColour.y, 4.0f);
        m_backend.Move(window, x, y, 0);
        m_backend.Press(window, 1, x, y);
        // The flag reports the left button as held, which makes this move part of a drag, unlike
        // the one before the press.
        m_backend.Move(window, x, y - 8, MK_LBUTTON);
        m_backend.Move(window, x, y - 16, MK_LBUTTON);
        m_backend.Release(window, 1, x, y - 16);
        m_manual.Advance(1000);
        const Gdiplus::ARGB after = *owner->m_outputs[0]->GetColor(m_root->NewTriggerId(), 0);
        // Comparing the whole value also checks that alpha and the other channels stayed as they
        // were. For red the sum adds 0x100000.
        EXPECT_EQ(after, before + (Gdiplus::ARGB{16} << c.shift)) << std::hex << before << " " << after;
        ASSERT_FALSE(watches.editor->Ids().empty());
        EXPECT_EQ(watches.owner->Ids(), watches.editor->Ids());
    }
}

}  // namespace

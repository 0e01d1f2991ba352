// A packed plug-in whose root shows its properties panel, with a Float box's
// and an index selector's editors in it, played with xdotool on the display
// ctest runs under (ctest -L xvfb): typing into the edit box's field and
// picking an entry of the drop list change the owners, whose outputs feed
// preset floats the host's trace records as automation.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/Preferences.h"
#include "catalogue/CreationTable.h"
#include "core/IndexPath.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "core/PropertyPanel.h"
#include "core/StateData.h"
#include "core/ZipStream.h"
#include "drawing/SchematicImageList.h"
#include "editor/InstHandle.h"
#include "engine/Synth.h"
#include "package/PluginHeader.h"
#include "platform/mfc/File.h"
#include "presets/InstPresetBase.h"
#include "support/PluginStream.h"
#include "support/TemporaryFolder.h"
#include "tests/tools/tessark-demo-schematic/HostEditorTest.h"

namespace {

using namespace host_editor;

// Away from the other display tests' windows.
constexpr int kWindowX = 60;
constexpr int kWindowY = 520;
constexpr float kZoom = 8.0f;
constexpr short kFloatBoxId = 11;
constexpr short kIndexSelectorId = 408;
constexpr short kStringBoxId = 88;
constexpr short kPresetFloatId = 189;
constexpr int kPresetValueInput = 1;
constexpr int kPresetNameInput = 2;

struct Editor {
    short id;
    // The editor's panel in the properties panel, in grid units.
    float x;
    float y;
};
constexpr Editor kFloatBox{kFloatBoxId, 1.0f, 1.0f};
constexpr Editor kSelector{kIndexSelectorId, 15.0f, 1.0f};

int Pixel(float units) { return static_cast<int>(units * kZoom); }

// The root: a properties panel with the two editors open, each owner's
// output 0 feeding a preset float (parameters 0 and 1).
void WriteSchematic(const std::string& path) {
    RegisterAllCreators();
    CSynth engine;
    CInstCustom root(0, &engine, engine.GetTopModule(), 10, 10);
    auto add = [&](short id, short x, short y) {
        CInst* component = CreateInstById(id, &engine, &root, x, y);
        if (component == nullptr)
            throw std::runtime_error("component " + std::to_string(id) + " is not available");
        root.GetContents().AddInst(component);
        return component;
    };
    auto text = [&](const char* value, short x, short y) {
        CInst* box = add(kStringBoxId, x, y);
        CEditBaseStateData state(value);
        box->SetData(&state);
        return box;
    };
    CInst* manager = add(PresetManagerTypeId, 2, 60);
    CInst* selector = nullptr;
    short y = 4;
    for (const Editor& editor : {kFloatBox, kSelector}) {
        CInst* owner = add(editor.id, 4, y);
        if (editor.id == kIndexSelectorId) {
            selector = owner;
            root.LinkInsts(text("One,Two,Three", 0, static_cast<short>(y - 4)), owner, 0, 0);
        }
        auto* preset = static_cast<CInstPresetBase*>(add(kPresetFloatId, 40, y));
        root.LinkInsts(manager, preset, 0, 0);
        root.LinkInsts(text(editor.id == kFloatBoxId ? "Value" : "Index", 34, static_cast<short>(y + 4)), preset, 0,
                       kPresetNameInput);
        root.LinkInsts(owner, preset, 0, kPresetValueInput);
        y = static_cast<short>(y + 12);
    }
    manager->OnOutputLinksChanged(0);
    selector->OnInit();
    for (const Editor& editor : {kFloatBox, kSelector})
        for (CInst* inst : root.GetContents().m_insts)
            if (inst->GetPrimitiveId() == editor.id) {
                inst->ToggleEdit();
                std::vector<CInstModuleGui*> panels;
                std::vector<CInstWirelessIn*> inputs;
                inst->GetEditObject()->CollectGuiItems(panels, inputs);
                if (panels.size() != 1)
                    throw std::runtime_error("an editor without its panel");
                panels[0]->m_positionX = editor.x;
                panels[0]->m_positionY = editor.y;
            }
    auto* properties =
        static_cast<CInstModuleGui*>(add(CInstModuleGui::kPropertiesPanelId, 30, 2));
    properties->m_boxWidth = 34.0f;
    properties->m_boxHeight = 22.0f;
    properties->m_snap.m_bits = 0;
    properties->m_inner = PanelRect{0.0f, 0.0f, 34.0f, 22.0f};
    CInst* wireless = add(401, 40, 2);
    root.LinkInsts(properties, wireless, 0, 0);
    wireless->OnInputLinksChanged(0);
    root.RelinkPropertiesWireless();

    PluginHeader header;
    header.programs = 1;
    header.parameters = 2;
    header.uniqueId = "TkPe";
    header.isSynth = 0;
    header.zoom = kZoom;
    header.vendor = "Tessark";
    header.vendorVersion = 1000;
    header.effectName = "Tessark Property Editors";
    BuildIndexPath(&root, manager, header.presetManagerPath);
    WritePluginStream(header, root, path);
}

std::string Automation(int parameter, const char* value) {
    return "automate " + std::to_string(parameter) + " " + value;
}

class PropertyEditorsX11 : public SharedPluginEditorTest<PropertyEditorsX11, kWindowX, kWindowY> {
public:
    static constexpr const char* kPluginFile = "TessarkPropertyEditors.so";

    static bool MakePlugin(const TemporaryFolder& folder, const std::string& plugin, std::string& output) {
        const std::string sheet = folder.Path("editors.tks").string();
        try {
            WriteSchematic(sheet);
        } catch (const std::exception& error) {
            output = error.what();
            return false;
        }
        return RunCollecting(folder,
                             Tool("tools/tessark-pack/tessark-pack") + " --runtime " + PluginRuntime() +
                                 " --stream " + sheet + " --out " + plugin,
                             output) == 0;
    }

protected:
    // A left click in an editor's panel, at a point of it (grid units).
    void Click(const Editor& editor, float x, float y) {
        MoveTo(Pixel(editor.x + x), Pixel(editor.y + y));
        Xdotool("click 1");
    }

    // The host writes its trace when it ends: the edit's triggers go through
    // the GUI queue first.
    void Settle() {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        StopHost();
    }
};

// The field opens with the focus and the text selected; what is typed
// replaces it, and the Float box sends its value on.
TEST_F(PropertyEditorsX11, TypingIntoTheEditControlSetsTheFloatBox) {
    Click(kFloatBox, 3.0f, 1.5f);
    ASSERT_TRUE(WaitFor([&] { return Focus() != m_window && Focus() != 0; }, 20.0)) << "the field took no focus";
    Xdotool("type --delay 30 7.5");
    Xdotool("key Return");
    EXPECT_TRUE(WaitFor([&] { return Focus() == m_window; }, 20.0)) << "the field kept the focus";
    Settle();
    const std::vector<std::string> lines = TraceLines(Automation(0, ""));
    ASSERT_FALSE(lines.empty()) << ReadText(Path("host.txt"));
    EXPECT_EQ(lines.back(), Automation(0, "7.5"));
    EXPECT_TRUE(TraceLines(Automation(1, "")).empty()) << "the selector kept its pick";
}

// The list drops below the box; two Downs reach "Two", Return picks it.
TEST_F(PropertyEditorsX11, PickingFromTheDropListSetsTheIndexSelector) {
    const std::vector<ListedWindow> before = ListedWindows();
    Click(kSelector, 3.0f, 1.5f);
    std::optional<ListedWindow> menu;
    ASSERT_TRUE(WaitFor(
        [&] {
            menu = NewWindowAt(before, kWindowX + Pixel(kSelector.x + 0.5f), kWindowY + Pixel(kSelector.y + 2.5f), 4);
            return menu.has_value() && IsViewable(menu->id);
        },
        20.0))
        << "no list window listed";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Xdotool("key --delay 50 Down Down Return");
    EXPECT_TRUE(WaitFor([&] { return !IsListed(menu->id); }, 10.0)) << "the list window is still listed";
    Settle();
    EXPECT_EQ(TraceLines(Automation(1, "")), std::vector<std::string>{Automation(1, "1")});
    EXPECT_TRUE(TraceLines(Automation(0, "")).empty()) << "the Float box kept its value";
}

}  // namespace

// A Float box's editor panel in its module's properties panel, rendered by
// tessark-render from a written schematic: in run mode 2 the root shows its
// properties panel; in run mode 0 the root sheet shows a module symbol
// showing its properties panel. The editor's panel lies at the position its
// stored layout restores.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/Preferences.h"
#include "catalogue/CreationTable.h"
#include "components/generic/InstAllEdit.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "core/PropertyPanel.h"
#include "core/StateData.h"
#include "core/ZipStream.h"
#include "drawing/SchematicImageList.h"
#include "engine/Synth.h"
#include "package/PluginHeader.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/mfc/File.h"
#include "support/PixelProbe.h"
#include "support/PluginStream.h"
#include "support/TemporaryFolder.h"

namespace {

constexpr float kZoom = 8.0f;
// The editor's panel colour (docs/resources.md) at the top left of its panel.
constexpr uint32_t kEditorPanel = 0xFFD8D8D8;

// Where a colour first shows, scanning rows from the top; (-1, -1) for nowhere.
struct Found {
    int x = -1;
    int y = -1;
};

Found FindColour(const PixelProbe& pixels, uint32_t colour) {
    for (int y = 0; y < static_cast<int>(pixels.Height()); ++y)
        for (int x = 0; x < static_cast<int>(pixels.Width()); ++x)
            if (pixels.At(x, y) == colour)
                return {x, y};
    return {};
}

class PropertiesRender : public ::testing::Test {
protected:
    PropertiesRender() {
        RegisterAllCreators();
        GetPreferences().m_animateModules = false;
    }
    ~PropertiesRender() override { GetPreferences().m_animateModules = m_animate; }
    const bool m_animate = GetPreferences().m_animateModules;

    // A Float box with its editor open in the module, whose properties panel
    // shows; the editor's panel moved to (x, y) before the schematic is written.
    static void FillModule(CSynth& engine, CInstCustom& module, float x, float y) {
        auto* box = static_cast<CInstAllEdit*>(CreateInstById(11, &engine, &module, 4, 4));
        module.GetContents().AddInst(box);
        CEditBaseStateData state("2.5");
        box->SetData(&state);
        box->ToggleEdit();
        std::vector<CInstModuleGui*> panels;
        std::vector<CInstWirelessIn*> inputs;
        box->GetPanel()->CollectGuiItems(panels, inputs);
        ASSERT_EQ(panels.size(), 1u);
        panels[0]->m_positionX = x;
        panels[0]->m_positionY = y;
        // The module's properties panel, and the "Properties" output it feeds.
        AddPropertiesPanel(engine, module, 20, 30.0f, 16.0f);
        // The only panel is the current one.
        ASSERT_TRUE(module.ShowsPropertiesPanel());
        module.RelinkPropertiesWireless();
    }

    static void Write(CInstCustom& root, const std::string& path) {
        PluginHeader header;
        header.programs = 1;
        header.zoom = kZoom;
        header.effectName = "Properties";
        WritePluginStream(header, root, path);
    }

    // Renders a schematic whose editor panel lies at (x, y): in the root
    // (run mode 2) or in a module on the root sheet (run mode 0). Where the
    // editor's panel colour first shows.
    Found RenderAt(float x, float y, const std::string& mode) {
        CSynth engine;
        auto root = std::make_unique<CInstCustom>(0, &engine, engine.GetTopModule(), 10, 10);
        CInstCustom* holder = root.get();
        if (mode == "0") {
            holder = static_cast<CInstCustom*>(CreateInstById(1, &engine, root.get(), 2, 2));
            root->GetContents().AddInst(holder);
        }
        FillModule(engine, *holder, x, y);
        const std::string tag = mode + "-" + std::to_string(static_cast<int>(x));
        const std::string sheet = folder.Path("properties-" + tag + ".tks").string();
        const std::string png = folder.Path("properties-" + tag + ".png").string();
        Write(*root, sheet);
        std::string output;
        const std::string render = BinaryPath("tools/tessark-render/tessark-render").string() + " " + sheet +
                                   " --run-mode " + mode + " --zoom 8 --size 400x300 --out " + png + " 2>&1";
        EXPECT_EQ(CaptureCommand(render, output), 0) << output;
        EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
        std::unique_ptr<Gdiplus::Bitmap> bitmap = Gdiplus::Bitmap::FromFile(png);
        if (!bitmap)
            return {};
        PixelProbe pixels(*bitmap);
        const Found found = FindColour(pixels, kEditorPanel);
        // The panel's colour fills a whole box from there.
        EXPECT_EQ(pixels.At(found.x + 4, found.y + 4), kEditorPanel) << tag;
        return found;
    }

    TemporaryFolder folder;
};

// The editor's panel moves by the change of its stored position.
void ExpectMovedBy(const Found& first, const Found& moved, float dx, float dy) {
    ASSERT_GE(first.x, 0);
    ASSERT_GE(moved.x, 0);
    EXPECT_EQ(moved.x - first.x, static_cast<int>(dx * kZoom));
    EXPECT_EQ(moved.y - first.y, static_cast<int>(dy * kZoom));
}

TEST_F(PropertiesRender, TheRootsPropertiesPanelShowsTheEditorInRunModeTwo) {
    ExpectMovedBy(RenderAt(3.0f, 2.0f, "2"), RenderAt(5.0f, 3.0f, "2"), 2.0f, 1.0f);
}

TEST_F(PropertiesRender, AModuleSymbolShowsTheEditorInRunModeZero) {
    ExpectMovedBy(RenderAt(3.0f, 2.0f, "0"), RenderAt(5.0f, 3.0f, "0"), 2.0f, 1.0f);
}

}  // namespace

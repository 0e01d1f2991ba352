// A Float box, a colour, a button and an index selector with their editors
// open in their module's properties panel, rendered by tessark-render from a
// written schematic in run modes 2 (the root's properties panel) and 0 (a
// module on the root sheet showing it): each editor's panel lies at the
// position its layout gives, relative to the Float box's.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/Preferences.h"
#include "catalogue/CreationTable.h"
#include "components/generic/InstProperty.h"
#include "components/values/InstIndexSelector.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "core/PropertyPanel.h"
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
// The editors' panel colour (docs/resources.md).
constexpr uint32_t kEditorPanel = 0xFFD8D8D8;

struct Editor {
    short id;
    // The panel's place in the properties panel, in grid units.
    float x;
    float y;
};

// Float box, colour, button, index selector: their panels side by side.
constexpr Editor kEditors[] = {{11, 1.0f, 1.0f}, {403, 15.0f, 1.0f}, {17, 1.0f, 9.0f}, {408, 15.0f, 9.0f}};

class PropertyEditorsRender : public ::testing::Test {
protected:
    PropertyEditorsRender() {
        RegisterAllCreators();
        GetPreferences().m_animateModules = false;
    }
    ~PropertyEditorsRender() override { GetPreferences().m_animateModules = m_animate; }

    static PropertyPanel* OpenEditor(CInst* component) {
        component->ToggleEdit();
        return component->GetEditObject();
    }

    static void FillModule(CSynth& engine, CInstCustom& module) {
        short y = 4;
        for (const Editor& editor : kEditors) {
            CInst* component = CreateInstById(editor.id, &engine, &module, 4, y);
            ASSERT_NE(component, nullptr) << editor.id;
            module.GetContents().AddInst(component);
            y = static_cast<short>(y + 12);
            PropertyPanel* panel = OpenEditor(component);
            ASSERT_NE(panel, nullptr) << editor.id;
            std::vector<CInstModuleGui*> panels;
            std::vector<CInstWirelessIn*> inputs;
            panel->CollectGuiItems(panels, inputs);
            ASSERT_EQ(panels.size(), 1u) << editor.id;
            panels[0]->m_positionX = editor.x;
            panels[0]->m_positionY = editor.y;
        }
        AddPropertiesPanel(engine, module, 30, 34.0f, 22.0f);
        ASSERT_TRUE(module.ShowsPropertiesPanel());
        module.RelinkPropertiesWireless();
    }

    static void Write(CInstCustom& root, const std::string& path) {
        PluginHeader header;
        header.programs = 1;
        header.zoom = kZoom;
        header.effectName = "Editors";
        WritePluginStream(header, root, path);
    }

    std::unique_ptr<Gdiplus::Bitmap> Render(const std::string& mode) {
        CSynth engine;
        auto root = std::make_unique<CInstCustom>(0, &engine, engine.GetTopModule(), 10, 10);
        CInstCustom* holder = root.get();
        if (mode == "0") {
            holder = static_cast<CInstCustom*>(CreateInstById(1, &engine, root.get(), 2, 2));
            root->GetContents().AddInst(holder);
        }
        FillModule(engine, *holder);
        const std::string sheet = folder.Path("editors-" + mode + ".tks").string();
        const std::string png = folder.Path("editors-" + mode + ".png").string();
        Write(*root, sheet);
        std::string output;
        const std::string render = BinaryPath("tools/tessark-render/tessark-render").string() + " " + sheet +
                                   " --run-mode " + mode + " --zoom 8 --size 500x400 --out " + png + " 2>&1";
        EXPECT_EQ(CaptureCommand(render, output), 0) << output;
        EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
        return std::unique_ptr<Gdiplus::Bitmap>(Gdiplus::Bitmap::FromFile(png));
    }

    const bool m_animate = GetPreferences().m_animateModules;
    TemporaryFolder folder;
};

TEST_F(PropertyEditorsRender, EachEditorPanelShowsAtItsPosition) {
    for (const char* mode : {"2", "0"}) {
        SCOPED_TRACE(mode);
        std::unique_ptr<Gdiplus::Bitmap> bitmap = Render(mode);
        ASSERT_NE(bitmap, nullptr);
        PixelProbe pixels(*bitmap);
        // The Float box's panel is the first of the colour from the top left.
        int firstX = -1;
        int firstY = -1;
        for (int y = 0; y < static_cast<int>(pixels.Height()) && firstX < 0; ++y)
            for (int x = 0; x < static_cast<int>(pixels.Width()) && firstX < 0; ++x)
                if (pixels.At(x, y) == kEditorPanel) {
                    firstX = x;
                    firstY = y;
                }
        ASSERT_GE(firstX, 0);
        for (const Editor& editor : kEditors) {
            const int x = firstX + static_cast<int>((editor.x - kEditors[0].x) * kZoom);
            const int y = firstY + static_cast<int>((editor.y - kEditors[0].y) * kZoom);
            EXPECT_EQ(pixels.At(x + 2, y + 2), kEditorPanel) << "the editor of id " << editor.id;
            EXPECT_NE(pixels.At(x - 3, y + 2), kEditorPanel) << "left of the editor of id " << editor.id;
        }
    }
}

}  // namespace

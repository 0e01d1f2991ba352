// A section on a front panel, rendered by tessark-render from a written
// schematic and checked with tests/oracles/pixels.py: a red rectangle drawn
// below the section is moved by the section's position and cut to its size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "catalogue/CreationTable.h"
#include "components/graphics/InstColour.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "core/StateData.h"
#include "engine/Synth.h"
#include "package/PluginHeader.h"
#include "support/PluginStream.h"
#include "support/TemporaryFolder.h"

namespace {

constexpr int kSectionId = 84;
constexpr int kFillRectId = 218;
constexpr int kFloatToAreaId = 54;
constexpr int kFloatBoxId = 11;
constexpr int kViewAreaId = 420;
constexpr float kZoom = 8.0f;
// A plain ground over the panel's grid, so every other pixel is known.
constexpr const char* kGround = "FF204060";
constexpr const char* kRed = "FFFF0000";

class ViewSectionRender : public ::testing::Test {
protected:
    ViewSectionRender() { RegisterAllCreators(); }

    CInst* Add(int id, short x, short y) {
        CInst* component = CreateInstById(static_cast<short>(id), &engine, root.get(), x, y);
        root->GetContents().AddInst(component);
        return component;
    }

    // A Float box holding the value, linked to the target's input.
    void Feed(CInst* target, int input, float value, short x, short y) {
        CInst* box = Add(kFloatBoxId, x, y);
        CEditBaseStateData text(std::to_string(value).c_str());
        box->SetData(&text);
        root->LinkInsts(box, target, 0, input);
    }

    CInst* AddColour(Gdiplus::ARGB value, short x, short y) {
        auto* colour = static_cast<CInstColour*>(Add(CInstColour::kId, x, y));
        colour->SetColour(value);
        return colour;
    }

    // Panel (30 x 20 units) -> a ground fill of the whole view -> section at
    // (5, 4), 10 wide and 6 high -> a red fill of (2, 1, 12, 8) in the
    // section's coordinates.
    void Build() {
        auto* panel = static_cast<CInstModuleGui*>(Add(CInstModuleGui::kFrontPanelId, 0, 0));
        panel->m_boxWidth = 30.0f;
        panel->m_boxHeight = 20.0f;
        panel->m_snap.m_bits = 0;
        panel->m_inner = PanelRect{0.0f, 0.0f, 30.0f, 20.0f};
        CInst* ground = Add(kFillRectId, 20, 2);
        root->LinkInsts(panel, ground, 0, 0);
        CInst* view = Add(kViewAreaId, 10, 10);
        root->LinkInsts(panel, view, 0, 0);
        root->LinkInsts(view, ground, 0, 1);
        root->LinkInsts(AddColour(0xFF204060, 10, 14), ground, 0, 2);
        CInst* section = Add(kSectionId, 40, 2);
        root->LinkInsts(ground, section, 0, 0);
        const float limits[] = {5.0f, 4.0f, 10.0f, 6.0f};
        for (int i = 0; i < 4; ++i)
            Feed(section, i + 1, limits[i], 30, static_cast<short>(2 + 3 * i));
        CInst* fill = Add(kFillRectId, 60, 2);
        root->LinkInsts(section, fill, 0, 0);
        CInst* area = Add(kFloatToAreaId, 60, 20);
        const float rect[] = {2.0f, 1.0f, 12.0f, 8.0f};
        for (int i = 0; i < 4; ++i)
            Feed(area, i, rect[i], 50, static_cast<short>(20 + 3 * i));
        root->LinkInsts(area, fill, 0, 1);
        root->LinkInsts(AddColour(0xFFFF0000, 60, 40), fill, 0, 2);
    }

    std::string Render() {
        PluginHeader header;
        header.programs = 1;
        header.zoom = kZoom;
        header.effectName = "Section";
        const std::string sheet = folder.Path("section.tks").string();
        const std::string png = folder.Path("section.png").string();
        WritePluginStream(header, *root, sheet);
        std::string output;
        EXPECT_EQ(CaptureCommand(BinaryPath("tools/tessark-render/tessark-render").string() + " " + sheet +
                                     " --run-mode 2 --out " + png + " 2>&1",
                                 output),
                  0)
            << output;
        EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
        return png;
    }

    CSynth engine;
    std::unique_ptr<CInstCustom> root = std::make_unique<CInstCustom>(0, &engine, engine.GetTopModule(), 10, 10);
    TemporaryFolder folder;
};

TEST_F(ViewSectionRender, DrawingBelowIsMovedAndCutToTheSection) {
    Build();
    const std::string png = Render();
    // The rectangle moves to (7, 5) units and is cut at the section's right
    // (15) and bottom (10) edges: pixels (56, 40) to (120, 80) at zoom 8.
    // Everything else is the ground: nothing where the rectangle lay before
    // the move, nothing past the section's edges.
    std::ofstream figures(folder.Path("figures.txt"));
    figures << "background " << kGround << "\n"
            << "fill 56 40 64 40 " << kRed << "\n"
            << "area 58 42 60 36 " << kRed << " inside the moved rectangle\n"
            << "near 20 12 " << kGround << " " << kGround << " 0 where the rectangle lay unmoved\n"
            << "near 122 60 " << kGround << " " << kGround << " 0 just past the section's right edge\n"
            << "near 80 82 " << kGround << " " << kGround << " 0 just below the section's bottom edge\n";
    figures.close();
    std::string output;
    EXPECT_EQ(CaptureCommand("/usr/bin/python3 " + SourcePath("tests/oracles/pixels.py").string() + " check " +
                                 folder.Path("figures.txt").string() + " " + png,
                             output),
              0)
        << output;
    if (const char* keep = std::getenv("VIEW_SECTION_KEEP"))
        std::filesystem::copy_file(png, keep, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace

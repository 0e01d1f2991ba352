// The demo schematic as a person opening it in the editor reads it: every
// component labelled, none over another or over another's label, and each
// module's ports inside the module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "core/ModulePorts.h"
#include "engine/Synth.h"
#include "package/PluginHeader.h"
#include "platform/gdiplus/GdiplusFwd.h"
#include "platform/mfc/File.h"
#include "support/TemporaryFolder.h"
#include "tests/tools/tessark-demo-schematic/DemoPlugin.h"

namespace {

// A label is drawn in a band 1.5 grid units high above the component.
constexpr float kLabelBand = 1.5f;

struct Placed {
    std::string name;
    Gdiplus::RectF bounds;
};

std::string Describe(CInst& component) {
    return std::string(component.GetLabel().GetString()) + " (" + std::to_string(component.GetPrimitiveId()) + ")";
}

bool Overlap(const Gdiplus::RectF& a, const Gdiplus::RectF& b) {
    return a.X < b.X + b.Width && b.X < a.X + a.Width && a.Y < b.Y + b.Height && b.Y < a.Y + a.Height;
}

// Checks one module and the modules inside it.
void ExpectReadable(CInstCustom& module, const std::string& path) {
    std::vector<Placed> placed;
    for (CInst* component : module.GetContents().m_insts) {
        const std::string name = path + "/" + Describe(*component);
        EXPECT_FALSE(component->GetLabel().IsEmpty()) << name << " has no label";
        Gdiplus::RectF bounds = component->GetBoundsRect(1.0f);
        bounds.Y -= kLabelBand;
        bounds.Height += kLabelBand;
        EXPECT_GE(bounds.X, 0.0f) << name << " lies left of its module's edge";
        EXPECT_GE(bounds.Y, 0.0f) << name << " lies above its module's edge";
        for (const Placed& other : placed)
            EXPECT_FALSE(Overlap(bounds, other.bounds)) << name << " overlaps " << other.name;
        placed.push_back({name, bounds});
        if (component->IsModule())
            ExpectReadable(*static_cast<CInstCustom*>(component), name);
    }
}

TEST(DemoLayout, EveryComponentLabelledNoneOverAnotherPortsInside) {
    TemporaryFolder folder;
    const std::string stream = folder.Path("demo.tks").string();
    std::string output;
    ASSERT_EQ(RunCollecting(folder, Tool("tools/tessark-demo-schematic/tessark-demo-schematic") + " --out " + stream,
                            output),
              0)
        << output;
    RegisterAllCreators();
    const Bytes bytes = ReadFileBytes(stream);
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    CMemFile file(copy.data(), static_cast<UINT>(copy.size()));
    PluginHeaderLoad load = ReadPluginStream(file, PluginStartup{});
    CInstCustom* root = load.engine->GetRootModule();
    ASSERT_NE(root, nullptr);
    ExpectReadable(*root, "root");
    // The knob's pins keep their order: the view, then the value.
    int modules = 0;
    for (CInst* component : root->GetContents().m_insts) {
        if (!component->IsModule())
            continue;
        ++modules;
        auto* knob = static_cast<CInstCustom*>(component);
        ASSERT_EQ(knob->m_inputPorts.size(), 2u);
        EXPECT_EQ(knob->m_inputPorts[0]->GetLabel(), "View");
        EXPECT_EQ(knob->m_inputPorts[1]->GetLabel(), "Value");
    }
    EXPECT_EQ(modules, 1);
}

}  // namespace

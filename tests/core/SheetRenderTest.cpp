// A sheet with one component of every creatable primitive id and a link of
// every connector type, rendered by tessark-render in the authoring run mode;
// the oracle checks each link's colour near its middle, the badge colours at
// the pins of the linked components and the white text areas of the code
// components and the text box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationRows.h"
#include "catalogue/CreationTable.h"
#include "catalogue/InOutSymbol.h"
#include "catalogue/PrimitiveCatalogue.h"
#include "catalogue/PrimitiveSymbol.h"
#include "components/graphics/InstMultiLineEdit.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "core/Link.h"
#include "core/ZipStream.h"
#include "drawing/SchematicImageList.h"
#include "engine/Synth.h"
#include "package/PluginHeader.h"
#include "platform/mfc/File.h"
#include "stream/code/InstStreamCode.h"
#include "support/PluginStream.h"
#include "support/TemporaryFolder.h"

namespace {

using namespace Gdiplus;

constexpr float kSheetZoom = 8.0f;
constexpr ARGB kSheetColour = 0xffd7d7d7;
constexpr int kGridColumns = 28;
constexpr short kCell = 16;
constexpr short kLinkAreaX = kGridColumns * kCell + 8;
constexpr short kLinkAreaBottom = 420;
// Text areas sized to stay inside their grid cell, clear of the neighbours.
constexpr float kTextBoxWidth = 14.0f;
constexpr float kTextBoxHeight = 12.0f;
constexpr ARGB kPaper = 0xffffffff;

std::string Hex(ARGB colour) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", colour);
    return text;
}

// Where the oracle looks at a pin, in units from its centre, and the colour
// its badge has there; nothing for types that draw no badge.
struct BadgeProbe {
    float dx;
    float dy;
    ARGB colour;
};

std::optional<BadgeProbe> ProbeOfType(int type) {
    const ConnectorTypeRow* row = FindConnectorTypeRow(type);
    if (!row)
        return std::nullopt;
    switch (row->badge) {
        case SymbolBadge::Disc:
        case SymbolBadge::Double:
            // On the rim, where the badge reaches furthest right; rims with
            // alpha are blended over the shadow and are left out.
            if ((row->badgeColours.rim >> 24) != 0xff)
                return std::nullopt;
            return BadgeProbe{0.9f, 0.0f, row->badgeColours.rim};
        case SymbolBadge::Cluster:
            return BadgeProbe{0.6f, -0.6f, row->badgeColours.fill};
        case SymbolBadge::MemoryFrame:
            return BadgeProbe{0.9f, 0.0f, 0xff808080};
        case SymbolBadge::DoubleMemoryFrame:
            return BadgeProbe{0.9f, 0.3f, 0xff808080};
        case SymbolBadge::None:
            break;
    }
    return std::nullopt;
}

class SheetRender : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterAllCreators(); }

    CInst* Add(int id, short x, short y) {
        CInst* component = CreateInstById(static_cast<short>(id), &engine, root.get(), x, y);
        if (component != nullptr)
            root->GetContents().AddInst(component);
        return component;
    }

    // Every creatable id once, row by row.
    void AddEveryComponent() {
        int placed = 0;
        for (const CreationRow& row : CreationRows()) {
            for (const CreationId& id : row.ids) {
                const short x = static_cast<short>(2 + (placed % kGridColumns) * kCell);
                const short y = static_cast<short>(2 + (placed / kGridColumns) * kCell);
                if (CInst* component = Add(id.id, x, y)) {
                    PrepareTextBox(component);
                    ++placed;
                    if (id.catalogued)
                        creatable.push_back(id.id);
                }
            }
        }
        ASSERT_GT(placed, 500);
    }

    // Code components and text boxes sized to their cell. A sheet loads as a
    // plug-in, which keeps no code text beside a compiled image, so both text
    // areas are plain white.
    void PrepareTextBox(CInst* component) {
        if (auto* code = dynamic_cast<CInstStreamCode*>(component)) {
            code->SetSize(kTextBoxWidth, kTextBoxHeight);
            textBoxes.push_back({component, code->GetTextWidth(), code->GetTextHeight()});
        } else if (auto* box = dynamic_cast<CInstMultiLineEdit*>(component)) {
            box->SetSize(kTextBoxWidth, kTextBoxHeight);
            textBoxes.push_back({component, box->GetTextWidth(), box->GetTextHeight()});
        }
    }

    // For each connector type that has a colour, a link from a component
    // with such an output to one with such an input, the target's pin 21
    // right and 7 down of the source's: the middle lies in a grid cell's centre.
    void AddLinkOfEveryType() {
        std::map<int, std::pair<int, int>> sources;  // type -> (id, output index)
        std::map<int, std::pair<int, int>> targets;  // type -> (id, input index)
        for (int id : creatable) {
            const CPrimitiveSymbol* entry = GetPrimitiveSymbol(id);
            if (!entry)
                continue;
            for (size_t i = 0; i < entry->GetOutputs().size(); ++i)
                sources.try_emplace(entry->GetOutputs()[i].type->GetId(), id, static_cast<int>(i));
            for (size_t i = 0; i < entry->GetInputs().size(); ++i)
                targets.try_emplace(entry->GetInputs()[i].type->GetId(), id, static_cast<int>(i));
        }
        short x = kLinkAreaX;
        short y = 4;
        for (const auto& [type, source] : sources) {
            // A second column when the first reaches the picture's bottom.
            if (y > kLinkAreaBottom && x == kLinkAreaX) {
                x = kLinkAreaX + 60;
                y = 4;
            }
            const auto target = targets.find(type);
            const CInOutSymbol* symbol = GetConnectorTypeSymbol(type);
            if (target == targets.end() || !symbol || (symbol->GetColour() >> 24) == 0)
                continue;
            CInst* from = Add(source.first, x, y);
            CInst* to = Add(target->second.first, 0, 0);
            ASSERT_TRUE(from && to) << type;
            const PointF out = from->GetOutputConnector(static_cast<short>(source.second))->GetPosition();
            const PointF inOffset = to->GetInputConnector(static_cast<short>(target->second.second))->GetPosition();
            to->Offset(static_cast<short>(out.X + 21 - inOffset.X), static_cast<short>(out.Y + 7 - inOffset.Y));
            CLink* link = root->LinkInsts(from, to, source.second, target->second.second);
            ASSERT_NE(link, nullptr) << type;
            linked.push_back({from, to, link});
            const float bottom = std::max(from->GetBoundsRect(1).Y + from->GetBoundsRect(1).Height,
                                          to->GetBoundsRect(1).Y + to->GetBoundsRect(1).Height);
            y = static_cast<short>(std::max<float>(y + 10, bottom + 3));
        }
        ASSERT_GT(linked.size(), 30u);
    }

    // The oracle's figures: link middles over the sheet, badge probes, text areas.
    std::string Figures() const {
        std::string figures;
        for (const TextBox& entry : textBoxes) {
            // The text area (x + 1, y, width, height).
            figures += "area " + std::to_string(static_cast<int>((entry.component->m_x + 1) * kSheetZoom)) + " " +
                       std::to_string(static_cast<int>(entry.component->m_y * kSheetZoom)) + " " +
                       std::to_string(static_cast<int>(entry.width * kSheetZoom)) + " " +
                       std::to_string(static_cast<int>(entry.height * kSheetZoom)) + " " + Hex(kPaper) +
                       " text area of id " + std::to_string(entry.component->GetPrimitiveId()) + "\n";
        }
        for (const Linked& entry : linked) {
            const PointF a = entry.link->m_source->GetPosition();
            const PointF b = entry.link->m_target->GetPosition();
            const float mx = (a.X + b.X) / 2 * kSheetZoom;
            const float my = (a.Y + b.Y) / 2 * kSheetZoom;
            figures += "near " + std::to_string(static_cast<int>(std::floor(mx))) + " " +
                       std::to_string(static_cast<int>(std::floor(my))) + " " +
                       Hex(entry.link->m_source->GetColour(0)) + " " + Hex(kSheetColour) + " 24 link of type " +
                       std::to_string(entry.link->m_source->GetType()) + "\n";
            for (CInst* component : {entry.from, entry.to}) {
                std::vector<PointF> centres;
                for (int i = 0; i < component->GetInputCount(); ++i)
                    centres.push_back(component->GetInputConnector(static_cast<short>(i))->GetPosition());
                for (int i = 0; i < component->GetOutputCount(); ++i)
                    centres.push_back(component->GetOutputConnector(static_cast<short>(i))->GetPosition());
                auto probe = [&](const CConnectorBase& pin) {
                    const std::optional<BadgeProbe> p = ProbeOfType(pin.GetType());
                    if (!p)
                        return;
                    const PointF at = pin.GetPosition();
                    // Entries whose pins stand closer than a badge's width draw
                    // them over each other; those are not probed.
                    const bool crowded = std::any_of(centres.begin(), centres.end(), [&](const PointF& other) {
                        const float d = std::hypot(other.X - at.X, other.Y - at.Y);
                        return d > 0 && d < 2.2f;
                    });
                    if (crowded)
                        return;
                    figures += "near " + std::to_string(static_cast<int>(std::floor((at.X + p->dx) * kSheetZoom))) + " " +
                               std::to_string(static_cast<int>(std::floor((at.Y + p->dy) * kSheetZoom))) + " " +
                               Hex(p->colour) + " " + Hex(kSheetColour) + " 40 pin of type " +
                               std::to_string(pin.GetType()) + " of id " +
                               std::to_string(component->GetPrimitiveId()) + "\n";
                };
                for (int i = 0; i < component->GetInputCount(); ++i)
                    probe(*component->GetInputConnector(static_cast<short>(i)));
                for (int i = 0; i < component->GetOutputCount(); ++i)
                    probe(*component->GetOutputConnector(static_cast<short>(i)));
            }
        }
        return figures;
    }

    void Write(const std::string& path) {
        PluginHeader header;
        header.programs = 1;
        header.zoom = kSheetZoom;
        header.effectName = "Sheet";
        WritePluginStream(header, *root, path);
    }

    struct TextBox {
        CInst* component;
        float width;
        float height;
    };

    struct Linked {
        CInst* from;
        CInst* to;
        CLink* link;
    };

    CSynth engine;
    std::unique_ptr<CInstCustom> root = std::make_unique<CInstCustom>(0, &engine, engine.GetTopModule(), 10, 10);
    std::vector<Linked> linked;
    std::vector<TextBox> textBoxes;
    std::vector<int> creatable;
};

TEST_F(SheetRender, EveryComponentAndLinkTypeDrawsInTheAuthoringMode) {
    ASSERT_NO_FATAL_FAILURE(AddEveryComponent());
    ASSERT_NO_FATAL_FAILURE(AddLinkOfEveryType());
    ASSERT_GE(textBoxes.size(), 3u) << "code components and the text box";
    TemporaryFolder folder;
    const std::string sheet = folder.Path("sheet.tks").string();
    const std::string png = folder.Path("sheet.png").string();
    Write(sheet);
    std::ofstream(folder.Path("figures.txt")) << Figures();

    std::string output;
    const std::string render = BinaryPath("tools/tessark-render/tessark-render").string() + " " + sheet +
                               " --run-mode 0 --zoom 8 --size 4600x3700 --out " + png + " 2>&1";
    ASSERT_EQ(CaptureCommand(render, output), 0) << output;
    EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
    EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;

    const int status = CaptureCommand("/usr/bin/python3 " + SourcePath("tests/oracles/pixels.py").string() +
                                          " check " + folder.Path("figures.txt").string() + " " + png,
                                      output);
    EXPECT_EQ(status, 0) << output;
    if (const char* keep = std::getenv("SHEET_RENDER_KEEP"))
        std::filesystem::copy_file(png, keep, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace

// A schematic with front panels to edit, built with the graph API, saved and
// loaded again: module "panel" at (20, 4) shows a 30 x 20 panel holding the
// panels of its sub-modules "one", "two" and "three" (8 x 6 each, at (1, 1),
// (3, 2) and (5, 3), so that all three lie under the panel point (6, 4)).
// Module "grouped" sends its panel's view to a wireless output whose two
// inputs show "g1" with "g2", and "g3".
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "ActionsFixture.h"
#include "core/InstModuleGui.h"
#include "core/InstWireless.h"
#include "editor/FrontPanelEditOverlay.h"
#include "editor/GuiItemRefOps.h"
#include "editor/undo/FrontPanelActions.h"

// A plain class with no test base, so a test can create it directly and the round-trip builders
// below can take it by reference. The constructor does all the setup.
class FrontPanelEditFixture {
public:
    static constexpr float kZoom = 8.0f;

    FrontPanelEditFixture() {
        // Only the bytes leave this inner scope. The module built here is destroyed before
        // loading, so the tests run on a loaded schematic and no pointer from Build stays in use.
        std::vector<uint8_t> bytes;
        {
            CInstCustom built(0, &synth, synth.GetTopModule(), 10, 10);
            Build(built);
            bytes = SaveSchematicBytes(built);
        }
        // The loaded module is released from its smart pointer and put in the top module's
        // contents; root is a plain pointer to it from then on.
        root = LoadRootModuleFromBytes(bytes, &synth).release();
        synth.GetTopModule()->GetContents().AddInst(root);
        ActionsFixture::Settle(*root);
        synth.m_rootModule = root;
        synth.m_viewedModule = root;
        root->RelinkWirelessOuts();
        // Modules are looked up by label once the loaded schematic is in place and its wireless
        // links are made. The order of subs is fixed: 0 is "one", 1 is "two" and 2 is "three".
        panel = Module(*root, "panel");
        grouped = Module(*root, "grouped");
        for (const char* name : {"one", "two", "three"})
            subs.push_back(Module(*panel, name));
        modifier.SetEngine(&synth);
    }

    // Writes the fields directly. An area of {3, 2, 8, 6} gives an inner rectangle {0, 0, 8, 6}, a
    // box of 8 x 6 and the position (3, 2).
    static CInstModuleGui* AddGui(CInstCustom& module, const PanelRect& area) {
        auto* gui = static_cast<CInstModuleGui*>(ActionsFixture::Add(module, CInstModuleGui::kFrontPanelId, 0, 0, ""));
        gui->m_snap.m_bits = 0;
        gui->m_inner = PanelRect{0, 0, area.width, area.height};
        gui->m_boxWidth = area.width;
        gui->m_boxHeight = area.height;
        gui->m_positionX = area.x;
        gui->m_positionY = area.y;
        return gui;
    }

    // A module whose panel is fed through a view port.
    static CInstCustom* AddShownModule(CInstCustom& parent, const char* label, short x, short y,
                                       const PanelRect& area) {
        auto* module = static_cast<CInstCustom*>(ActionsFixture::Add(parent, 1, x, y, label));
        CInst* port = ActionsFixture::Add(*module, 138, 1, 2, "view");
        // The port becomes a View before the ports are arranged and linked. The caller can then
        // link a panel to input 0 of the finished module.
        port->SetOutputType(0, ConnectorType::View);
        module->ArrangePorts();
        CInstModuleGui* gui = AddGui(*module, area);
        module->LinkInsts(port, gui, 0, 0);
        return module;
    }

    static void Build(CInstCustom& top) {
        top.SetLabel("root");
        auto* shown = static_cast<CInstCustom*>(ActionsFixture::Add(top, 1, 20, 4, "panel"));
        CInstModuleGui* front = AddGui(*shown, {0, 0, 30, 20});
        // In panel units these cover x 1 to 9, 3 to 11 and 5 to 13, and y 1 to 7, 2 to 8 and 3 to
        // 9. The overlap is deliberate: tests can point at several items at once.
        const PanelRect areas[] = {{1, 1, 8, 6}, {3, 2, 8, 6}, {5, 3, 8, 6}};
        const char* names[] = {"one", "two", "three"};
        for (int i = 0; i < 3; ++i) {
            CInstCustom* sub = AddShownModule(*shown, names[i], static_cast<short>(2 + 10 * i), 30, areas[i]);
            // The one panel output feeds all three, linked in the order one, two, three.
            shown->LinkInsts(front, sub, 0, 0);
        }
        auto* grouped = static_cast<CInstCustom*>(ActionsFixture::Add(top, 1, 60, 4, "grouped"));
        CInstModuleGui* groupedFront = AddGui(*grouped, {0, 0, 30, 20});
        // The sender and both receivers carry the label "v", and each has its pin set to View
        // before anything is linked to it.
        CInst* sender = ActionsFixture::Add(*grouped, 401, 2, 20, "v");
        sender->SetInputType(0, ConnectorType::View);
        grouped->LinkInsts(groupedFront, sender, 0, 0);
        // Wireless inputs are found inside sub-modules: "pair" shows g1 and
        // g2, "single" shows g3.
        const PanelRect groupAreas[] = {{1, 1, 4, 4}, {6, 1, 4, 4}, {1, 10, 4, 4}};
        const char* groupNames[] = {"g1", "g2", "g3"};
        CInstCustom* holders[] = {static_cast<CInstCustom*>(ActionsFixture::Add(*grouped, 1, 2, 30, "pair")),
                                  static_cast<CInstCustom*>(ActionsFixture::Add(*grouped, 1, 12, 30, "single"))};
        CInst* receivers[2];
        for (int h = 0; h < 2; ++h) {
            receivers[h] = ActionsFixture::Add(*holders[h], 402, 2, 2, "v");
            receivers[h]->SetOutputType(0, ConnectorType::View);
        }
        for (int i = 0; i < 3; ++i) {
            // Indexes 0 and 1 go to "pair" and 2 to "single", so one receiver feeds two panels and
            // the other feeds one.
            CInstCustom& holder = *holders[i < 2 ? 0 : 1];
            CInstCustom* sub = AddShownModule(holder, groupNames[i], static_cast<short>(20 + 10 * i), 30, groupAreas[i]);
            holder.LinkInsts(receivers[i < 2 ? 0 : 1], sub, 0, 0);
        }
        // Has to come last, when the receivers inside both holders exist. The constructor relinks
        // again after loading.
        grouped->RelinkWirelessOuts();
    }

    // The result is cast without a check, so the label must exist and belong to a module.
    static CInstCustom* Module(CInstCustom& parent, const char* label) {
        return static_cast<CInstCustom*>(ActionsFixture::Find(parent, label));
    }
    // g1, g2 or g3 of "grouped".
    CInstCustom* Group(int index) const {
        // Two lookups are needed, because the shown modules sit inside a holder and not directly
        // in "grouped".
        CInstCustom* holder = Module(*grouped, index < 2 ? "pair" : "single");
        const char* names[] = {"g1", "g2", "g3"};
        return Module(*holder, names[index]);
    }
    // Sets a panel's place and size as stored, without the setters' fitting.
    static void Place(CInstCustom* module, const PanelRect& area) {
        // Changes the position and the inner size only; the box size that AddGui set keeps its old
        // value.
        CInstModuleGui* gui = GuiOf(module);
        gui->m_positionX = area.x;
        gui->m_positionY = area.y;
        gui->m_inner.width = area.width;
        gui->m_inner.height = area.height;
    }
    static CInstModuleGui* GuiOf(CInstCustom* module) { return module->FindFirstFrontPanel(); }

    // A sheet point at panel coordinates (grid squares) of the overlay's panel.
    Gdiplus::PointF At(float x, float y, float z = kZoom) const {
        // The origin is taken at the same zoom as the offset. At zoom 8 the panel point (6, 4)
        // lies 48 right of and 32 below it.
        const Gdiplus::PointF origin = overlay.GetPanelOrigin(z);
        return {origin.X + x * z, origin.Y + y * z};
    }

    // Matches by the panel object, so it finds only items of the module the overlay shows at the
    // time. A miss is reported as a failure but does not stop the test, which goes on with an
    // empty item.
    GuiItemRef ItemOf(CInstCustom* module) const {
        for (const GuiItemRef& item : overlay.GetItems()) {
            if (item.m_panel == GuiOf(module))
                return item;
        }
        ADD_FAILURE() << "no item of " << module->GetLabel().GetString();
        return {};
    }

    // Keeps the selection's order and length: an item without a panel gives a null entry instead
    // of being skipped.
    std::vector<CInstCustom*> SelectedModules() const {
        std::vector<CInstCustom*> modules;
        for (const GuiItemRef& item : overlay.GetSelection())
            modules.push_back(item.m_panel ? item.m_panel->GetParent() : nullptr);
        return modules;
    }

    // Uses the same saving as the constructor, so a test can compare the schematic before an edit
    // with the result of its undo.
    std::vector<uint8_t> Bytes() { return SaveSchematicBytes(*root); }

    // Declared first and so destroyed last, after the modifier and the overlay. The module
    // pointers further down own nothing.
    CSynth synth;
    CSchematicModifier modifier;
    CFrontPanelEditOverlay overlay;
    CInstCustom* root = nullptr;
    CInstCustom* panel = nullptr;
    CInstCustom* grouped = nullptr;
    std::vector<CInstCustom*> subs;
};

// The front-panel edits whose round trips the tests check, one per class.
using PanelBuilder = std::function<CAction*(FrontPanelEditFixture&)>;

// The builder returns a new action that has not been carried out, and the caller takes it over.
struct PanelRoundTrip {
    const char* name;
    PanelBuilder build;
};

// The list is made once, on the first call. The builders run only when a test calls them, so each
// action refers to the fixture passed in.
inline const std::vector<PanelRoundTrip>& PanelRoundTrips() {
    static const std::vector<PanelRoundTrip> cases = {
        {"change item area",
         [](FrontPanelEditFixture& f) {
             // Takes "two" from {3, 2, 8, 6} to another place and another size in one edit.
             return new CActionChangeGuiItemArea(&f.modifier, f.ItemOf(f.subs[1]), PanelRect{7, 9, 5, 3});
         }},
        {"offset selection",
         [](FrontPanelEditFixture& f) {
             return new CActionOffsetGuiSelection(&f.modifier, {f.ItemOf(f.subs[0]), f.ItemOf(f.subs[2])}, 20.0f,
                                                  -4.0f);
         }},
        {"reorder group",
         [](FrontPanelEditFixture& f) {
             // Switches the overlay first, as the group wanted is one of "grouped"; the overlay
             // goes on showing that module afterwards.
             f.overlay.SetShownModule(f.grouped);
             return new CActionReorderGuiItem(&f.modifier, f.overlay.GetGroups().front(), 1);
         }},
        {"resize panel area",
         [](FrontPanelEditFixture& f) {
             // These rectangles are scaled by kZoom: 240 x 160 is the panel's 30 x 20, and {8, 16,
             // 200, 120} is {1, 2, 25, 15}, so both origin and size change.
             return new CActionResizeGuiClientArea(&f.modifier, f.panel, Gdiplus::RectF{0, 0, 240, 160},
                                                   Gdiplus::RectF{8, 16, 200, 120});
         }},
        {"toggle edge alignment",
         [](FrontPanelEditFixture& f) {
             return new CActionToggleGuiItemEdgeAlignement(&f.modifier, f.ItemOf(f.subs[0]), 4, true);
         }},
    };
    return cases;
}

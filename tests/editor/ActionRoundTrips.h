// The table of edits whose round trips the action tests and the undo
// property tests check: each builds one action on the fixture.
#pragma once

#include <algorithm>
#include <functional>
#include <vector>

#include "ActionsFixture.h"
#include "core/ModulePorts.h"
#include "core/StateData.h"
#include "editor/MultiLineEditor.h"
#include "editor/undo/SchematicActions.h"

using Builder = std::function<CAction*(ActionsFixture&)>;

// A builder first brings the fixture into the state the edit starts from, then returns the action
// without calling Do. The pointer comes from new and the builder keeps no copy, so it passes to
// the caller.
struct RoundTrip {
    const char* name;
    Builder build;
};

// Each call allocates a new state, so the old and the new code of one action are separate objects.
inline CMultiLineStateData* Code(const char* text) {
    auto* state = new CMultiLineStateData;
    state->text = text;
    return state;
}

// The table is built once, on the first call, and shared by every later one. The lambdas capture
// nothing, so a row can be built on any number of fixtures.
inline const std::vector<RoundTrip>& RoundTrips() {
    static const std::vector<RoundTrip> cases = {
        {"rename component",
         [](ActionsFixture& f) { return new CActionRenameComponent(&f.modifier, f.edit, "renamed"); }},
        {"offset selected",
         [](ActionsFixture& f) {
             // The action gets only the modifier and the offset, so the selection has to be made
             // before it is constructed.
             f.Select({f.edit, f.sub});
             return new CActionOffsetSelected(&f.modifier, 16.0f, 8.0f);
         }},
        {"delete selected",
         [](ActionsFixture& f) {
             f.Select({f.number, f.sub});
             return new CActionDeleteSelected(&f.modifier);
         }},
        {"delete link",
         [](ActionsFixture& f) {
             // Pins are counted with the inputs first, so an output's index is the input count
             // plus its place among the outputs.
             return new CActionDeleteLink(&f.modifier, f.edit, f.FirstOutput(f.edit), f.sub, 0);
         }},
        {"delete top link", [](ActionsFixture& f) { return new CActionDeleteTopLink(&f.modifier, f.sub, 1); }},
        {"create link",
         [](ActionsFixture& f) {
             return new CActionCreateNewLink(&f.modifier, f.number, f.FirstOutput(f.number), f.sub, 0);
         }},
        {"create link output-relative",
         [](ActionsFixture& f) { return new CActionCreateNewLink(&f.modifier, f.number, 0, f.sub, 0, false, true); }},
        {"move link", [](ActionsFixture& f) { return new CActionMoveLink(&f.modifier, f.sub, 0, f.sub, 1); }},
        {"move link place",
         [](ActionsFixture& f) {
             // Input 0 already carries the link from edit; a second one gives it places 0 and 1 to
             // move between.
             CInstHandle(f.number).CreateLink(f.FirstOutput(f.number), f.sub, 0, false);
             return new CActionMoveLinkPos(&f.modifier, f.sub, 0, 0, 1);
         }},
        {"change link points",
         [](ActionsFixture& f) {
             std::vector<Gdiplus::PointF> before;
             std::vector<Gdiplus::PointF> after = {{80.0f, 96.0f}};
             return new CActionChangeLinkPoints(&f.modifier, CInstHandle(f.sub).GetLastLink(0), before, after);
         }},
        {"resize selected",
         [](ActionsFixture& f) {
             f.Select({f.text});
             const GridRect before = CInstHandle(f.text).GetGridRect();
             GridRect after = before;
             after.width += 6;
             after.height += 4;
             return new CActionResizeSelected(&f.modifier, before, after);
         }},
        {"drop items",
         [](ActionsFixture& f) {
             // Add already puts the item in the root, so building this row changes the schematic
             // before the action runs.
             CInst* dropped = ActionsFixture::Add(*f.root, 11, 40, 40, "dropped");
             return new CActionDropItems(&f.modifier, 0, 0, {dropped});
         }},
        {"make module",
         [](ActionsFixture& f) {
             f.Select({f.edit, f.number});
             return new CActionMakeModule(&f.modifier);
         }},
        {"state change",
         [](ActionsFixture& f) {
             return new CActionStateChange(&f.modifier, f.edit, f.edit->GetData(), new CEditBaseStateData("5"));
         }},
        {"change code",
         [](ActionsFixture& f) { return new CActionChangeCode(&f.modifier, f.text, Code(""), Code("a\r\nb")); }},
        {"change edit", [](ActionsFixture& f) { return new CActionChangeEdit(&f.modifier, f.edit, "0", "7"); }},
        {"change sync",
         [](ActionsFixture& f) {
             return new CActionChangeSync(&f.modifier, {CInstHandle(f.sub)}, int16_t{5}, true);
         }},
        {"automatic front panel",
         [](ActionsFixture& f) { return new CActionToggleAutoMGUI(&f.modifier, f.sub); }},
        {"automatic properties panel",
         [](ActionsFixture& f) { return new CActionToggleAutoPGUI(&f.modifier, f.sub); }},
        {"change connector type",
         [](ActionsFixture& f) {
             return new CActionChangeConnectorType(&f.modifier, f.portB, f.FirstOutput(f.portB), 6);
         }},
        // A module's pin name is its port's name: the file keeps it there.
        {"rename module input pin",
         [](ActionsFixture& f) { return new CActionRenameConnector(&f.modifier, f.sub, 0, "gain"); }},
        {"rename module output pin",
         [](ActionsFixture& f) { return new CActionRenameConnector(&f.modifier, f.sub, 2, "level"); }},
        {"rename named module pin",
         [](ActionsFixture& f) {
             // The pins of sub are a at 0, b at 1 and out at 2. Naming b beforehand means that
             // undo has to give back this text.
             static_cast<CInstAllIn*>(f.portB)->m_text = "first";
             return new CActionRenameConnector(&f.modifier, f.sub, 1, "second");
         }},
    };
    return cases;
}

// Where two saves part: -1 when equal; the shorter size when one is a prefix.
inline long FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Bytes are compared over the shared length, then the sizes decide: 1 2 3 against 1 9 gives 1,
    // 1 2 against 1 2 3 gives 2, and two empty saves give -1.
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        if (a[i] != b[i])
            return static_cast<long>(i);
    }
    return a.size() == b.size() ? -1 : static_cast<long>(common);
}

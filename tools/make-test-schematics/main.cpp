// make-test-schematics OUTDIR: writes schematics built with the graph API,
// each a uint16 version word and a root module record, for the round-trip
// tests and the independent reader.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/AutoPanels.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/InstCustom.h"
#include "core/InstModuleGui.h"
#include "core/InstWireless.h"
#include "core/Link.h"
#include "core/ModulePorts.h"
#include "core/SchematicIO.h"
#include "engine/Synth.h"
#include "platform/win/UserFile.h"
#include "tools/common/ToolMain.h"

namespace {

// T must be a class that id really creates, because the cast at the end is unchecked. The creators
// have to be registered first, or the lookup yields nothing and this throws.
template <typename T = CInst>
T* Add(CInstCustom& module, int id, short x, short y, const char* label = "") {
    CInst* component = CreateInstById(id, module.GetSynth(), &module, x, y);
    if (!component)
        throw std::runtime_error("no creator for id " + std::to_string(id));
    component->SetLabel(label);
    module.GetContents().AddInst(component);
    return static_cast<T*>(component);
}

CInstCustom* AddModule(CInstCustom& parent, short x, short y, const char* label) {
    return Add<CInstCustom>(parent, 1, x, y, label);
}

// Dereferences link without a test, so the LinkInsts call that supplies it has to succeed.
void Bend(CLink* link, std::initializer_list<std::pair<int, int>> points, bool straight) {
    for (auto [x, y] : points)
        link->Points().AddPoint(x, y);
    if (straight) {
        // Called for its effect alone, so that a straight link given no points gets the call too.
        link->Points();
        link->m_flags |= CLink::kStraight;
    }
}

// Ports are laid out as the editor leaves them.
void Arrange(CInstCustom& module) {
    // Works depth first: the modules inside have their ports arranged before this one does.
    for (CInst* child : module.GetContents().m_insts) {
        if (child->IsModule())
            Arrange(*static_cast<CInstCustom*>(child));
    }
    module.ArrangePorts();
}

using Builder = std::function<void(CInstCustom&)>;

// Fills rows of 1000, so the counts used here, up to 300, stay in row 0. Every third label, from i
// = 0, is empty, which puts both empty and filled labels in the file.
void Count(CInstCustom& root, int count) {
    for (int i = 0; i < count; ++i)
        Add(root, 402, static_cast<short>(i % 1000), static_cast<short>(i / 1000), i % 3 ? "w" : "");
}

// Nests inner in middle in outer, with a sibling beside middle. Both Write and WriteExported use
// this tree, so a change here alters nested.tks and exported.tks.
void Nested(CInstCustom& root) {
    root.m_zoom = 12.0f;
    root.m_viewX = 3.5f;
    root.m_viewY = -2.0f;
    CInstCustom* outer = AddModule(root, 20, 4, "outer");
    // The middle module gets the same sync id and the inner one a different id, so the tree has
    // both a shared and a single one.
    outer->m_syncId = 7;
    CInstCustom* middle = AddModule(*outer, 8, 6, "middle");
    middle->m_syncId = 7;
    CInstCustom* inner = AddModule(*middle, 3, 3, "inner");
    inner->m_syncId = 12;
    inner->m_panelWidth = 9;
    inner->m_panelHeight = 14;
    // Every flavour of port, plain and legacy-created.
    auto* plainIn = Add<CInstAllIn>(*inner, 138, 1, 2, "plain");
    auto* floatIn = Add<CInstAllIn>(*inner, 3, 1, 4, "float");
    auto* streamIn = Add<CInstAllIn>(*inner, 138, 1, 6, "stream");
    streamIn->SetOutputType(0, ConnectorType::Stream);
    auto* boolIn = Add<CInstAllIn>(*inner, 138, 1, 8, "bool");
    boolIn->SetOutputType(0, ConnectorType::StreamBoolean);
    auto* doubleIn = Add<CInstAllIn>(*inner, 138, 1, 10, "double");
    doubleIn->SetOutputType(0, ConnectorType::StreamDouble);
    Add<CInstAllIn>(*inner, 75, 1, 12, "mono");
    Add<CInstAllIn>(*inner, 122, 1, 14, "none");
    auto* plainOut = Add<CInstAllOut>(*inner, 139, 30, 2, "out");
    auto* polyOut = Add<CInstAllOut>(*inner, 24, 30, 4, "poly");
    Add<CInstAllOut>(*inner, 5, 30, 6, "float out")->m_text = "text";
    Add<CInstAllOut>(*inner, 136, 30, 8, "bus");
    // The four links cover each combination: neither points nor straight, points only, straight
    // only, and both.
    inner->LinkInsts(plainIn, plainOut, 0, 0);
    Bend(inner->LinkInsts(floatIn, plainOut, 0, 0), {{5, 5}, {6, 9}}, false);
    Bend(inner->LinkInsts(streamIn, polyOut, 0, 0), {}, true);
    Bend(inner->LinkInsts(boolIn, polyOut, 0, 0), {{12, 1}}, true);
    // Ports of the middle module and links to the inner module's pins.
    auto* middleIn = Add<CInstAllIn>(*middle, 138, 1, 2, "m in");
    auto* middleOut = Add<CInstAllOut>(*middle, 139, 40, 2, "m out");
    // Arranged here, ahead of the pass over the whole tree, because the links below address the
    // inner module's pins by index.
    Arrange(*inner);
    middle->LinkInsts(middleIn, inner, 0, 1);
    middle->LinkInsts(inner, middleOut, 0, 0);
    auto* sibling = AddModule(*outer, 30, 6, "sibling");
    // The one module in this tree marked as excluded, and so the one that makes the exported file
    // differ in its modules.
    sibling->m_excludedFromExport = true;
    Add(*sibling, 402, 2, 2, "feed");
    // Links middle's output 0 to its own input 0, so source and target are the same component.
    outer->LinkInsts(middle, middle, 0, 0);
}

void Panels(CInstCustom& root) {
    CInstCustom* framed = AddModule(root, 5, 5, "framed");
    auto* front = Add<CInstModuleGui>(*framed, 1191, 2, 2, "front");
    front->m_positionX = 3.0f;
    front->m_positionY = 4.0f;
    front->m_boxWidth = 12.0f;
    front->m_boxHeight = 6.0f;
    front->m_inner = {1.0f, 1.0f, 8.0f, 4.0f};
    // The module's other panel gets no anchor here, so the file has a panel with one set and a
    // panel without.
    front->m_anchor = std::make_unique<PanelRect>(PanelRect{-4.0f, -2.0f, 8.0f, 4.0f});
    front->m_alignment.m_bits = 5;
    auto* properties = Add<CInstModuleGui>(*framed, 1192, 2, 8, "properties");
    properties->m_snap.m_bits = 3;
    properties->m_inner = {1.0f, 1.0f, 10.0f, 5.0f};
    properties->m_drawFlag = false;
    // The current panel and the front panel are different components, so a reader that swapped the
    // two references would be noticed.
    framed->m_currentGui = properties;
    framed->m_frontPanel = front;
    framed->m_shiftX = 2;
    framed->m_shiftY = 1;
    framed->m_pinned = true;

    CInstCustom* plain = AddModule(root, 15, 5, "plain front");
    // Nothing is set beyond position and an empty label, in contrast to the framed module's
    // panels.
    Add<CInstModuleGui>(*plain, 1191, 1, 1);

    CInstCustom* automatic = AddModule(root, 25, 5, "automatic");
    automatic->EnsureAutoMGUI();
    automatic->EnsureAutoPGUI();
    // The panel is dereferenced at once, so EnsureAutoMGUI has to run before this.
    automatic->GetAutoMGUI()->m_wirelessIn->m_orderKey = 3;
    CInstCustom* inside = AddModule(*automatic, 2, 2, "inside auto");
    inside->EnsureAutoMGUI();

    auto* source = Add<CInstWirelessIn>(root, 402, 1, 20, "link");
    source->m_outputs[0]->SetType(ConnectorType::Float);
    // Assigned rather than or-ed in, so it replaces any flags the component already had.
    source->m_flags = kWirelessTyped;
    source->m_orderKey = 17;
    auto* out = Add<CInstWirelessOut>(root, 401, 1, 24, "link");
    out->m_inputs[0]->SetType(ConnectorType::Float);
    out->m_flags = kWirelessTyped;
    // In the top module an outer output has nothing to feed.
    Add<CInstWirelessOut>(root, 419, 1, 28, "outer");
    root.LinkInsts(source, out, 0, 0);
    // Targets of both kinds of output, written as their index paths.
    CInstCustom* receiver = AddModule(root, 35, 5, "receiver");
    auto* target = Add<CInstWirelessIn>(*receiver, 402, 2, 2, "link");
    target->m_outputs[0]->SetType(ConnectorType::Float);
    target->m_flags = kWirelessTyped;
    Add<CInstWirelessOut>(*receiver, 419, 2, 6, "outer");
    Add<CInstWirelessIn>(*plain, 402, 4, 4, "outer");
    // Runs last, once the inputs labelled "link" and "outer" that serve as targets have been
    // added.
    root.RelinkWirelessOuts();
}

// An exported file: excluded modules are written as empty slots.
void WriteExported(const std::string& directory) {
    CSynth synth;
    auto root = std::make_unique<CInstCustom>(0, &synth, synth.GetTopModule(), 10, 10);
    root->SetLabel("exported");
    Nested(*root);
    Arrange(*root);
    const std::vector<uint8_t> built = SaveSchematicBytes(*root);
    // The first tree is freed before the second loads, so the synth never holds both at once.
    root.reset();
    root = LoadRootModuleFromBytes(built, &synth);
    // Set for the second save only: the first save must keep the excluded module so that the
    // loaded tree still has it to strip.
    synth.m_exportStrip = 1;
    const std::vector<uint8_t> bytes = SaveSchematicBytes(*root);
    synth.m_exportStrip = 0;
    root.reset();
    WriteUserFile(directory + "/exported.tks", bytes);
}

// The name serves as both the root's label and the file name: "count0" becomes count0.tks. The
// synth is declared before the root, so the tree is destroyed first even when something throws.
void Write(const std::string& directory, const char* name, const Builder& build) {
    CSynth synth;
    auto root = std::make_unique<CInstCustom>(0, &synth, synth.GetTopModule(), 10, 10);
    root->SetLabel(name);
    build(*root);
    Arrange(*root);
    // Pin types settle when a tree loads; the files hold the settled tree,
    // as the editor would save it after opening.
    const std::vector<uint8_t> built = SaveSchematicBytes(*root);
    root.reset();
    root = LoadRootModuleFromBytes(built, &synth);
    const std::vector<uint8_t> bytes = SaveSchematicBytes(*root);
    root.reset();
    WriteUserFile(directory + "/" + name + ".tks", bytes);
}

const ToolDescription Tool{"make-test-schematics",
                           "usage: make-test-schematics OUTDIR\n"
                           "  writes the schematics of the round-trip tests, built with the graph API, into OUTDIR\n"};

int MakeAll(const std::vector<std::string>& arguments) {
    if (arguments.empty())
        throw ToolUsageError("no folder given");
    // For "out extra" this refuses "extra"; for "-x" alone it refuses "-x". Index 1 is read only
    // when the first argument is no option, and then there are at least two.
    if (arguments.size() != 1 || LooksLikeOption(arguments[0]))
        RefuseArgument(LooksLikeOption(arguments[0]) ? arguments[0] : arguments[1]);
    // Has to come before any tree is built, since Add depends on the registered creators.
    RegisterAllCreators();
    const std::string& directory = arguments[0];
    // Besides the empty module, the counts lie just below, at and above 255, the largest value one
    // byte holds.
    const std::pair<const char*, Builder> files[] = {
        {"count0", [](CInstCustom& root) { Count(root, 0); }},
        {"count254", [](CInstCustom& root) { Count(root, 254); }},
        {"count255", [](CInstCustom& root) { Count(root, 255); }},
        {"count300", [](CInstCustom& root) { Count(root, 300); }},
        {"nested", Nested},
        {"panels", Panels},
    };
    // Files are written one at a time, so an exception leaves the earlier ones in the folder and
    // the rest unwritten.
    for (const auto& [name, build] : files)
        Write(directory, name, build);
    // Kept out of the table because it has to set the export flag between loading and the last
    // save, which Write does not do.
    WriteExported(directory);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return RunTool(Tool, argc, argv, MakeAll);
}

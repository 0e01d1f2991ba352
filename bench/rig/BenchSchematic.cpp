/*
 * Builds small schematics in memory and writes them out as files for benchmarks to load. The
 * constructor makes an empty root module, one of the Build methods fills it through Add or by
 * creating components directly, and Write then serialises that root. BuildCode with a cutoff also
 * leaves behind the preset manager and the parameter count, which Write puts into the header; the
 * other builders leave both untouched.
 */
#include "bench/rig/BenchSchematic.h"

#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/IndexPath.h"
#include "core/ModulePorts.h"
#include "core/ZipStream.h"
#include "drawing/SchematicImageList.h"
#include "editor/InstHandle.h"
#include "editor/MultiLineEditor.h"
#include "package/PluginHeader.h"
#include "platform/mfc/File.h"
#include "platform/win/UserFile.h"

namespace {

constexpr int ModuleId = 1;
constexpr int InputPortId = 138;
constexpr int OutputPortId = 139;
constexpr int DspCodeId = 154;
constexpr int PresetFloatId = 189;

}  // namespace

BenchSchematic::BenchSchematic() {
    // The creators must be registered before the first component is made by id.
    RegisterAllCreators();
    m_root = std::make_unique<CInstCustom>(0, &m_engine, m_engine.GetTopModule(), 10, 10);
}

BenchSchematic::~BenchSchematic() = default;

// Throws MissingComponent for an id the creation table cannot make, so callers never see null. The
// root's contents take the component, and callers borrow the pointer.
CInst* BenchSchematic::Add(int id, int x, int y) {
    CInst* component = CreateInstById(static_cast<short>(id), &m_engine, m_root.get(), static_cast<short>(x),
                                      static_cast<short>(y));
    if (component == nullptr)
        throw MissingComponent("component " + std::to_string(id) + " is not in this build");
    m_root->GetContents().AddInst(component);
    return component;
}

// Both pins are set to the stream type before they are linked.
void BenchSchematic::BuildPassThrough() {
    auto* input = static_cast<CInstAllIn*>(Add(InputPortId, 2, 2));
    input->SetOutputType(0, ConnectorType::Stream);
    auto* output = static_cast<CInstAllOut*>(Add(OutputPortId, 40, 2));
    output->SetInputType(0, ConnectorType::Stream);
    m_root->LinkInsts(input, output, 0, 0);
}

void BenchSchematic::BuildCode(const std::string& text, bool cutoff) {
    auto* output = static_cast<CInstAllOut*>(Add(OutputPortId, 40, 2));
    output->SetInputType(0, ConnectorType::Stream);
    CInst* code = Add(DspCodeId, 14, 2);
    // The text arrives as an edit's final state does, and compiles.
    CMultiLineStateData state;
    state.text = CString(text.c_str());
    code->SetData(&state);
    // Output 0 is the text; a compiled text adds its declared outputs.
    if (code->GetOutputCount() < 2 || (cutoff && code->GetInputCount() < 1))
        throw std::runtime_error("the DSP code component made no pins from its text");
    m_root->LinkInsts(code, output, 1, 0);
    if (cutoff) {
        // Order of the cutoff chain: manager to preset float, then the manager is told its links
        // changed, then the float feeds the code's first input.
        m_manager = Add(PresetManagerTypeId, 2, 10);
        CInst* value = Add(PresetFloatId, 2, 16);
        m_root->LinkInsts(m_manager, value, 0, 0);
        m_manager->OnOutputLinksChanged(0);
        m_root->LinkInsts(value, code, 0, 0);
        m_parameters = 1;
    }
}

// Values come in groups of ten: slots 0 to 4 form a chain, and slots 5 to 9 all hang on slot 4.
// Slot 0 has no source. Value 1007 is slot 7 of the second module, linked from value 1004.
void BenchSchematic::BuildValues(int count) {
    // A module stores at most 32767 components: a thousand to a module.
    constexpr int PerModule = 1000;
    // Group must divide PerModule; otherwise a group would straddle two modules and be linked
    // across them.
    constexpr int Group = 10;
    constexpr int Chain = 5;
    CInstCustom* module = nullptr;
    CInst* group[Group] = {};
    for (int i = 0; i < count; ++i) {
        // True at i = 0, so module is set before its first use. Modules stand a hundred to a row,
        // 4 units apart: 2500 values make three, at x 0, 4 and 8.
        if (i % PerModule == 0)
            module = static_cast<CInstCustom*>(Add(ModuleId, i / PerModule % 100 * 4, i / PerModule / 100 * 4));
        const int slot = i % Group;
        const int inModule = i % PerModule;
        // Columns of 25: the last value of a full module, 999, lands at x 156, y 96.
        group[slot] = CreateInstById(PresetFloatId, &m_engine, module, static_cast<short>(inModule / 25 * 4),
                                     static_cast<short>(inModule % 25 * 4));
        if (group[slot] == nullptr)
            throw MissingComponent("component " + std::to_string(PresetFloatId) + " is not in this build");
        module->GetContents().AddInst(group[slot]);
        // The value input is input 1 (input 0 takes the preset manager).
        if (slot > 0 && slot < Chain)
            module->LinkInsts(group[slot - 1], group[slot], 0, 1);
        else if (slot >= Chain)
            module->LinkInsts(group[Chain - 1], group[slot], 0, 1);
    }
}

void BenchSchematic::Write(const std::string& path) {
    PluginHeader header;
    header.programs = 1;
    header.parameters = static_cast<int16_t>(m_parameters);
    header.uniqueId = "TkBn";
    header.effectName = "Tessark Bench";
    header.vendor = "Tessark";
    header.vendorVersion = 1000;
    // Without a manager the path keeps its default, matching a parameter count of zero.
    if (m_manager != nullptr)
        BuildIndexPath(m_root.get(), m_manager, header.presetManagerPath);
    CMemFile out;
    SchematicImageList images;
    ZippedSchematicStream zipped(&out, false);
    header.Write(zipped.GetArchive(), images, *m_root);
    // Closed before the buffer is read, so that its pointer and length cover everything the zipped
    // stream wrote.
    zipped.Close();
    WriteUserFile(path, out.GetBufferPtr(), static_cast<size_t>(out.GetLength()));
}
